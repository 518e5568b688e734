// Interfaces, classes and methods; component bindings and values inside
// functions.
#include <gtest/gtest.h>

#include "check/test_check.h"

namespace {

// Adds nothing to CheckTest; it only gives the tests here a suite name of their own.
class ClassesTest : public CheckTest {};

const char *const shape = R"(ability "interface" "Shape" {
  methods = [{ name = "area", returns = Float }]
}
ability "class" "Square" {
  fields = [{ name = "side", type = Float }]
  implements = [ability.interface.Shape]
  methods = [METHODS]
}
)";

// Fills the placeholder and appends the extra declarations. The search is case-sensitive, so it
// passes over the lower-case methods attributes and finds only the placeholder. The extra text
// goes to the end, which keeps the line numbers of the class unchanged for each row.
std::string with_methods(const char *methods, const char *extra) {
    std::string text = shape;
    text.replace(text.find("METHODS"), 7, methods);
    return text + extra;
}

// Each row pairs a method list with the functions it refers to and the full error text wanted; an
// empty string means that no error may appear. The rows cover a missing method, a match, a wrong
// return type, extra parameters and a wrong name prefix. Square_area gets past the prefix rule
// despite its capital, so its row fails on the return type instead.
TEST_F(ClassesTest, ClassesProvideTheirInterfacesMethods) {
    struct Row {
        const char *methods;
        const char *functions;
        const char *want;
    } rows[] = {
        {"", "", "main.qb 6:17 class \"Square\" implements \"Shape\" but has no method \"area\"\n"},
        {"ability.function.square_area",
         "ability \"function\" \"square_area\" {\n  returns = Float\n  return = 1.5\n}\n", ""},
        {"ability.function.Square_area",
         "ability \"function\" \"Square_area\" {\n  returns = Int\n  return = 1\n}\n",
         "main.qb 6:17 method \"area\" of class \"Square\" returns Int; Shape.area returns Float\n"},
        {"ability.function.square_area",
         "ability \"function\" \"square_area\" {\n  params = [{ name = \"n\", type = Int8 }]\n  returns = Float\n"
         "  return = 1.5\n}\n",
         "main.qb 6:17 method \"area\" of class \"Square\" takes (Int8); Shape.area takes ()\n"},
        {"ability.function.area", "ability \"function\" \"area\" {\n  returns = Float\n  return = 1.5\n}\n",
         "main.qb 7:14 function \"area\" is listed by class \"Square\", so its name must start with square_ (e.g. "
         "square_area)\n"},
    };
    for (const Row &r : rows) {
        next_case();
        check({{"main.qb", with_methods(r.methods, r.functions)}}, {core()});
        EXPECT_EQ(errors(), r.want) << r.methods;
    }
}

// Position 7:31 is the second entry in the list of class A_f, so the error points at the later
// claim on a_f and names both owners. The whole error text is compared, so neither the value v in
// that list nor class B, which claims a_f again without brackets, may add a message.
TEST_F(ClassesTest, AFunctionBelongsToOneClass) {
    check({{"main.qb", "ability \"class\" \"A\" {\n  fields = [{ name = \"x\", type = Int }]\n"
                       "  methods = [ability.function.a_f]\n}\n"
                       "ability \"class\" \"A_f\" {\n  fields = [{ name = \"x\", type = Int }]\n"
                       "  methods = [ability.value.v, ability.function.a_f]\n}\n"
                       "ability \"class\" \"B\" {\n  fields = [{ name = \"x\", type = Int }]\n"
                       "  methods = ability.function.a_f\n}\n"
                       "ability \"value\" \"v\" { type = Int }\n"
                       "ability \"function\" \"a_f\" {}\n"}},
          {core()});
    EXPECT_EQ(errors(), "main.qb 7:31 function \"a_f\" is a method of class \"A\" and class \"A_f\"\n");
}

// A class Point whose method point_grow reads file-scope state itself or
// through the functions it calls.
const char *const point = R"(variable "scale" { type = Int }
ability "value" "total" { type = Int }
ability "class" "Point" {
  fields = [{ name = "x", type = Int }]
  methods = [ability.function.point_grow]
}
ability "function" "point_grow" {
  params = [{ name = "by", type = Int }]
  returns = Int
  body = [ability.call.c]
  return = RETURN
}
ability "call" "c" {
  function = CALLED
}
ability "function" "helper" {
  returns = Int
  return = deeper()
}
ability "function" "deeper" {
  returns = Int
  return = DEEPER
}
ability "function" "pure" {
  returns = Int
  return = 2
}
)";

// A direct use is reported at the return expression, 11:12. A use reached through another function
// is reported at the call ability, 13:1, or at the method itself, 7:1, when the call stands in the
// return expression. The state is read in deeper, two calls away from point_grow, so these rows
// need the search to follow calls of calls. In the first row deeper reads var.scale too, but
// point_grow never reaches it and no error is wanted.
TEST_F(ClassesTest, MethodsUseOnlySelfParametersAndLocals) {
    struct Row {
        const char *ret, *called, *deeper, *want;
    } rows[] = {
        {"by + self.x", "ability.function.pure", "var.scale", ""},
        {"var.scale", "ability.function.pure", "1",
         "main.qb 11:12 methods of class \"Point\" use only self, their parameters and locals; var.scale is a "
         "file-scope variable\n"},
        {"data.value.d.current", "ability.function.pure", "1",
         "main.qb 11:12 a method cannot use data.value.d.current; pass it in as a parameter or update it at the call "
         "site\n"},
        {"by", "ability.function.helper", "var.scale",
         "main.qb 13:1 methods of class \"Point\" use only self, their parameters and locals; point_grow calls "
         "helper, which uses file-scope variables or values\n"},
        {"helper()", "ability.function.pure", "param.p",
         "main.qb 7:1 methods of class \"Point\" use only self, their parameters and locals; point_grow calls "
         "helper, which uses file-scope variables or values\n"},
    };
    for (const Row &r : rows) {
        next_case();
        std::string text = point;
        text.replace(text.find("RETURN"), 6, r.ret);
        text.replace(text.find("CALLED"), 6, r.called);
        text.replace(text.find("DEEPER"), 6, r.deeper);
        // Gives data.value.d and param.p something to refer to. Being appended last, the two
        // declarations leave the line numbers in the wanted messages alone.
        text += "data \"value\" \"d\" { of = ability.value.total }\nparameter \"p\" { type = Int default = 1 }\n";
        check({{"main.qb", text}}, {core()});
        EXPECT_EQ(errors(), r.want) << r.ret << " / " << r.deeper;
    }
}

// A query binding components, inside function f (or at file level).
const char *const query = R"(ability "component" "Pos" { fields = [{ name = "x", type = Int }] }
ability "component" "Vel" { fields = [{ name = "dx", type = Int }] }
ability "component" "Tag" {}
ability "function" "f" {
  params = [{ name = "p", type = Int }]
  body = [BODY]
}
ability "query" "q" {
  with = [Pos]
  bind = BIND
  body = [ability.print.x]
}
ability "query" "q2" {
  with = [Pos]
  bind = { pos = Pos }
  body = [ability.print.y]
}
ability "print" "x" { message = "x" }
ability "print" "y" { message = "y" }
)";

TEST_F(ClassesTest, ComponentBindingsBecomeLocalsOfTheirFunction) {
    struct Row {
        const char *body, *bind, *want;
    } rows[] = {
        {"ability.query.q, ability.query.q2", "{ pos = Pos, vel = Vel }", ""},
        {"ability.query.q2", "{ pos = Pos }", "main.qb 10:3 ability.query.q binds components, so it must be inside a function\n"},
        {"ability.query.q", "{}", "main.qb 10:10 attribute \"bind\" must be { name = Component, ... }, e.g. { pos = Point }\n"},
        {"ability.query.q", "[Pos]", "main.qb 10:10 attribute \"bind\" must be { name = Component, ... }, e.g. { pos = Point }\n"},
        {"ability.query.q", "{ pos = a.Pos }", "main.qb 10:18 attribute \"bind\" must be { name = Component, ... }, e.g. { pos = Point }\n"},
        {"ability.query.q", "{ t = Tag }", "main.qb 10:16 Tag is a tag without fields; list it in with instead\n"},
        {"ability.query.q", "{ p = Pos }", "main.qb 10:12 \"p\" is already a parameter in ability.function.f\n"},
        {"ability.query.q, ability.query.q2", "{ pos = Vel }", "main.qb 15:12 \"pos\" is already a local in ability.function.f\n"},
    };
    for (const Row &r : rows) {
        next_case();
        std::string text = query;
        text.replace(text.find("BODY"), 4, r.body);
        text.replace(text.find("BIND"), 4, r.bind);
        check({{"main.qb", text}}, {core()});
        EXPECT_EQ(errors(), r.want) << r.body << " / " << r.bind;
    }
    // The bindings of the first row: Pointers to the components' structs,
    // added once.
    next_case();
    // Builds the first row's program again, because the loop ended on a row that fails and the
    // locals are wanted from one that passes.
    std::string text = query;
    text.replace(text.find("BODY"), 4, "ability.query.q, ability.query.q2");
    text.replace(text.find("BIND"), 4, "{ pos = Pos, vel = Vel }");
    ASSERT_EQ(check({{"main.qb", text}}, {core()}), 0) << errors();
    const ability_decl *f = ability_named("f");
    // Three locals: the parameter p at index 0, then pos and vel from q. The pos of q2 names the
    // same component and adds no fourth.
    ASSERT_EQ(f->locals.size(), 3u);
    const value_decl &vel = f->locals[2];
    EXPECT_EQ(vel.name, "vel");
    EXPECT_EQ(vel.c_name, "ql_vel");
    // Vel is the second component declared, hence index 1 here, while component_ref holds that
    // index plus one, which gives the 2 below.
    EXPECT_EQ(type_text(value_type(vel)), type_text(expr_type{TYPE_POINTER, TYPE_STRUCT, ctx.components[1].struct_index}));
    EXPECT_EQ(vel.component_ref, 2);
}

// The value is listed in the then branch of an if, not in the body of f directly, so the rows also
// show that nesting does not stop it from becoming a local of f.
TEST_F(ClassesTest, ValueAbilitiesInsideFunctionsBecomeLocals) {
    const char *const program = R"(ability "function" "f" {
  params = [{ name = "n", type = Int }]
  body = [ability.if.i]
}
ability "if" "i" {
  condition = true
  then = [ability.value.VALUE]
}
)";
    struct Row {
        const char *value, *decl, *want;
    } rows[] = {
        {"count", "type = Int", ""},
        {"n", "type = Int", "main.qb 9:1 \"n\" is already a parameter in ability.function.f\n"},
        {"blk", "type = Block of = Int",
         "main.qb 9:1 a Block value inside a function or a handler list comes with a later Quillbay version; declare "
         "it at file level\n"},
        {"n", "type = Atomic of = Int", "main.qb 9:1 declare Atomic at file level\n"},
    };
    for (const Row &r : rows) {
        next_case();
        std::string text = program;
        text.replace(text.find("VALUE"), 5, r.value);
        text += std::string("ability \"value\" \"") + r.value + "\" { " + r.decl + " }\n";
        check({{"main.qb", text}}, {core()});
        EXPECT_EQ(errors(), r.want) << r.value;
    }
    next_case();
    std::string text = program;
    text.replace(text.find("VALUE"), 5, "count");
    text += "ability \"value\" \"count\" { type = Int }\n";
    ASSERT_EQ(check({{"main.qb", text}}, {core()}), 0) << errors();
    // The entry in the file's own list stays and is only marked as being in a function. The
    // function works with a separate copy.
    const value_decl *file_level = value_named("count");
    EXPECT_EQ(file_level->in_function, 1);
    // The copy is pushed after the parameter n, so it is the last local. It must no longer count
    // as a value ability and must have an empty state_field.
    const value_decl &local = ability_named("f")->locals.back();
    EXPECT_EQ(local.name, "count");
    EXPECT_EQ(local.c_name, "ql_count");
    EXPECT_EQ(local.is_value_ability, 0);
    EXPECT_EQ(local.in_function, 1);
    EXPECT_EQ(local.state_field, "");
}

}  // namespace
