/*
 * Feeds small source texts to check and compares the resulting ability links, or the exact error
 * text, with tables of expected rows. The link test runs one successful check and then reads ctx.
 * The refusal and case-list tests loop over rows, call next_case before each check, and compare
 * both the return code and errors(). Providers are built on the stack and passed by pointer next
 * to core(), so they have to outlive the reads that follow. Expected messages carry line and
 * column, so moving even one space in a source string changes what a row must expect.
 */
#include "check/ability_schema.h"

#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

// Builds only what the list tests vary. A max of 0 means no upper bound: on_hover has max 0 and is
// accepted with two entries, while "one" with max 1 refuses two. The handler flag also decides
// about empty lists here: on_click = [] passes, but the non-handler one = [] is refused.
attribute_decl list_attr(const char *name, int handler, int max) {
    attribute_decl d;
    d.name = name;
    d.kind = ATTR_ABILITY_LIST;
    d.handler = handler;
    d.max = max;
    return d;
}

// A widget kind with two handler lists and a group kind with bounded lists.
provider widgets() {
    // The order inside p.abilities matters because type_index is an index into it: button is 0 and
    // group is 1. Only button sets produces, which the link test reads back as produced_handle.
    provider p;
    p.source = "Test/widgets";
    p.lang = "C";
    ability_type button;
    button.name = "button";
    button.produces = "Button";
    attribute_decl label;
    label.name = "label";
    label.kind = ATTR_STRING;
    button.attrs = {label, list_attr("on_click", 1, 0), list_attr("on_hover", 1, 0)};
    ability_type group;
    group.name = "group";
    group.attrs = {list_attr("one", 0, 1), list_attr("two", 0, 2)};
    p.abilities = {button, group};
    return p;
}

// One source covers a handler list with two entries, a list nested inside one of those entries,
// and abilities that are in no list. The abilities are declared after the lists that name them, so
// the links must also work for forward references.
TEST_F(CheckTest, SchemaLinksAbilitiesAndLists) {
    provider w = widgets();
    // The provider order fixes the expected provider_index values: core() is 0 and w is 1. The
    // check must return 0 before the links mean anything, hence the ASSERT, which stops the test
    // and prints the errors.
    ASSERT_EQ(check({{"main.qb",
                      "ability \"button\" \"go\" {\n"
                      "  label    = \"Go\"\n"
                      "  on_click = []\n"
                      "  on_hover = [ability.print.hover, ability.if.check]\n"
                      "}\n"
                      "ability \"print\" \"hover\" { message = \"h\" }\n"
                      "ability \"if\" \"check\" {\n"
                      "  condition = true\n"
                      "  then      = [ability.print.yes]\n"
                      "}\n"
                      "ability \"print\" \"yes\" { message = \"y\" }\n"
                      "ability \"define\" \"max-size\" { value = 3 }\n"
                      "ability \"function\" \"sum-up\" {}\n"}},
                    {core(), &w}),
              0)
        << errors();
    // Both entries of on_hover share handler scope 3, because the scope belongs to the list and
    // not to the entry. The ability "yes" has scope 0 although it sits below a handler: its own
    // list, then, is not a handler list.
    struct row {
        const char *name;
        int provider_index;
        const char *type;
        const char *parent;  // null: none
        const char *list;    // the attribute whose list holds it
        int handler_scope;
    } rows[] = {
        {"go", 1, "button", nullptr, nullptr, 0},
        {"hover", 0, "print", "go", "on_hover", 3},
        {"check", 0, "if", "go", "on_hover", 3},
        {"yes", 0, "print", "check", "then", 0},
        {"max-size", 0, "define", nullptr, nullptr, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const ability_decl *a = ability_named(r.name);
        EXPECT_EQ(a->provider_index, r.provider_index);
        // type_index counts within the provider chosen by provider_index, so the two are only
        // meaningful as a pair.
        EXPECT_EQ(ctx.providers[(size_t)a->provider_index]->abilities[(size_t)a->type_index].name, r.type);
        // A negative parent means no parent and must not be used as an index; both sides then
        // become the empty string.
        EXPECT_EQ(a->parent >= 0 ? ctx.abilities[(size_t)a->parent].name : "", r.parent ? r.parent : "");
        const syntax_attr *list = r.parent ? body_find_attr(ability_named(r.parent)->body, r.list) : nullptr;
        // Compares node addresses, not contents: list_expr has to be the very value node of the
        // parent's attribute, so a copy with equal entries would fail.
        EXPECT_EQ(a->list_expr, list ? list->value : nullptr);
        EXPECT_EQ(a->handler_scope, r.handler_scope);
    }
    EXPECT_EQ(ability_named("go")->produced_handle, "Button");
    // A define keeps its name with the dash turned into an underscore, while a function also gets
    // the qf_ prefix: max-size gives max_size, sum-up gives qf_sum_up.
    EXPECT_EQ(ability_named("max-size")->function_ident, "max_size");
    EXPECT_EQ(ability_named("sum-up")->function_ident, "qf_sum_up");
    // Shows the walk up the parents. "yes" has scope 0 itself, its parent "check" has 3, so the
    // answer is 3. "go" has neither a scope nor a parent and gives 0.
    EXPECT_EQ(enclosing_list_flag(&ctx, ability_named("yes")), 3);
    EXPECT_EQ(enclosing_list_flag(&ctx, ability_named("go")), 0);
}

// Each row breaks one rule, apart from the first, which fills both lists exactly to their bounds
// (1 and 2) and must pass.
TEST_F(CheckTest, SchemaRefusals) {
    provider w = widgets();
    // A second provider that also declares the kind "print", to make that kind ambiguous next to
    // core(). An empty attribute list is enough, since the clash is expected before any body is
    // looked at.
    provider second_print;
    second_print.source = "Test/second";
    second_print.abilities.resize(1);
    second_print.abilities[0].name = "print";
    // Three targets for the list entries. They are appended after the row's text, so they never
    // shift the positions a row expects: in "  one = [", the bracket stays at 2:9 and the first
    // entry at 2:10.
    const char *child = "ability \"print\" \"a\" { message = \"a\" }\nability \"print\" \"b\" { message = \"b\" }\n"
                        "ability \"print\" \"c\" { message = \"c\" }\n";
    struct row {
        std::string text;  // before the three print abilities
        bool second;       // with Test/second too
        const char *error;
    } rows[] = {
        {"ability \"group\" \"g\" { one = [ability.print.a] two = [ability.print.b, ability.print.c] }\n", false, ""},
        {"ability \"group\" \"g\" {\n  one = [ability.print.a, ability.print.b]\n}\n", false,
         "main.qb 2:9 group \"g\" takes at most 1 ability in one, but lists 2"},
        {"ability \"group\" \"g\" {\n  two = [ability.print.a, ability.print.b, ability.print.c]\n}\n", false,
         "main.qb 2:9 group \"g\" takes at most 2 abilities in two, but lists 3"},
        {"ability \"group\" \"g\" {\n  one = []\n}\n", false, "main.qb 2:9 attribute \"one\" needs at least one ability"},
        {"ability \"group\" \"g\" {\n  one = ability.print.a\n}\n", false,
         "main.qb 2:9 attribute \"one\" must be a list, e.g. [ability.print.Show]"},
        {"ability \"group\" \"g\" {\n  one = [\"a\"]\n}\n", false,
         "main.qb 2:10 attribute \"one\" entries must look like ability.<type>.<name>"},
        {"ability \"group\" \"g\" {\n  one = [var.a]\n}\n", false,
         "main.qb 2:10 attribute \"one\" entries must look like ability.<type>.<name>"},
        {"ability \"group\" \"g\" {\n  one = [module.m.x]\n}\n", false,
         "main.qb 2:10 ability list entries must be in the same module"},
        {"ability \"group\" \"g\" {\n  one = [ability.print.d]\n}\n", false,
         "main.qb 2:10 unknown ability \"ability.print.d\" [ability.print.a]"},
        {"ability \"group\" \"g\" {\n  one = [ability.print.a]\n  two = [ability.print.a]\n}\n", false,
         "main.qb 3:10 ability.print.a is already inside ability.group.g; an ability can be in only one list"},
        {"ability \"group\" \"g\" {\n  twoo = []\n}\n", false,
         "main.qb 2:3 unknown attribute \"twoo\" in ability.group.g [two]"},
        {"ability \"group\" \"g\" {\n  inner {}\n}\n", false, "main.qb 2:3 blocks are not allowed inside an ability"},
        {"ability \"print\" \"p\" { message = \"p\" }\n", true,
         "main.qb 1:1 ability type \"print\" is defined by both Quillbay/c and Test/second; keep one of them"},
        {"variable \"total\" { type = Int }\nability \"function\" \"total\" {}\n", false,
         "main.qb 2:1 function \"total\" has the same name as a variable"},
        {"ability \"function\" \"f\" {\n  depends_on = [ability.print.a]\n}\n", false,
         "main.qb 1:1 depends_on is not allowed on a function"},
    };
    for (const row &r : rows) {
        next_case();
        std::vector<provider *> providers{core(), &w};
        // Added only on request, because the appended a, b and c are print abilities too and would
        // make every other row fail with the same clash.
        if (r.second) providers.push_back(&second_print);
        EXPECT_EQ(check({{"main.qb", r.text + child}}, providers), *r.error ? 1 : 0) << r.text;
        // The whole error text is compared, so a second message also fails the row. In the clash
        // row four abilities have the ambiguous kind, yet one message at 1:1 is expected.
        EXPECT_EQ(errors(), *r.error ? std::string(r.error) + "\n" : "") << r.text;
    }
}

// Covers the shape of a case list, the agreement of each case value with the switched value, and
// the run lists, which claim their abilities just as ordinary ability lists do.
TEST_F(CheckTest, CaseLists) {
    const char *declarations =
        "ability \"enum\" \"Color\" { values = [red, green] }\n"
        "ability \"enum\" \"Shade\" { values = [small] }\n"
        "variable \"n\" { type = Int default = 1 }\n"
        "variable \"ch\" { type = Char default = \"x\" }\n"
        "variable \"color\" { type = Color default = Color.red }\n"
        "variable \"f\" { type = Float default = 1 }\n"
        "ability \"print\" \"a\" { message = \"a\" }\n"
        "ability \"print\" \"b\" { message = \"b\" }\n";
    struct row {
        const char *value;  // the switch's value line, "" for none
        const char *cases;  // on line 3 from column 11
        int column;         // 0 accepts; negative: on line 2 at the value
        const char *error;
    } rows[] = {
        {"value = var.n", "[{ value = 1, run = [ability.print.a] }, { value = 2, run = [ability.print.b], fallthrough = true }]", 0, ""},
        {"value = var.ch", "[{ value = \"a\", run = [ability.print.a] }]", 0, ""},
        {"value = var.color", "[{ value = Color.green, run = [ability.print.a] }]", 0, ""},
        {"value = var.n", "[]", 1, "attribute \"case\" must be a list of { value = ..., run = [...] }"},
        {"value = var.n", "{ value = 1, run = [ability.print.a] }", 1,
         "attribute \"case\" must be a list of { value = ..., run = [...] }"},
        {"value = var.f", "[{ value = 1, run = [ability.print.a] }]", -11, "value must be Int, Char or an enum, got Float"},
        {"value = ability.value.v", "[{ value = 1, run = [ability.print.a] }]", -11,
         "read a value through a data block: data.value.v.current"},
        {"value = var.n", "[5]", 2, "each case must be { value = ..., run = [...] }"},
        {"value = var.n", "[{ value = 1, runs = [ability.print.a] }]", 15, "unknown setting \"runs\" in case [run]"},
        {"value = var.n", "[{ value = 1 }]", 2, "each case needs value and run"},
        {"value = var.n", "[{ value = 1.5, run = [ability.print.a] }]", 12,
         "case value must be a whole number, one character in quotes or an enum value"},
        {"value = var.n", "[{ value = var.n, run = [ability.print.a] }]", 12,
         "case value must be a whole number, one character in quotes or an enum value"},
        {"value = var.n", "[{ value = \"a\", run = [ability.print.a] }]", 12, "value is Int but this case is a character"},
        {"value = var.n", "[{ value = Color.red, run = [ability.print.a] }]", 12,
         "value is Int but this case is an enum value"},
        {"value = var.ch", "[{ value = 65, run = [ability.print.a] }]", 12, "value is Char but this case is a number"},
        {"value = var.ch", "[{ value = Color.red, run = [ability.print.a] }]", 12,
         "value is Char but this case is an enum value"},
        {"value = var.color", "[{ value = 1, run = [ability.print.a] }]", 12, "value is Color but this case is a number"},
        {"value = var.color", "[{ value = Shade.small, run = [ability.print.a] }]", 12, "case is Shade but value is Color"},
        {"value = var.n", "[{ value = 1, run = [ability.print.a], fallthrough = 1 }]", 54, "fallthrough must be true or false"},
        {"value = var.n", "[{ value = 1, run = [] }]", 21, "run needs at least one ability"},
        {"value = var.n", "[{ value = 1, run = [ability.print.a] }, { value = 2, run = [ability.print.a] }]", 62,
         "ability.print.a is already inside ability.switch.s; an ability can be in only one list"},
    };
    for (const row &r : rows) {
        next_case();
        std::string text = std::string("ability \"switch\" \"s\" {\n  ") + r.value + "\n  case = " + r.cases + "\n}\n" +
                           declarations + "ability \"value\" \"v\" { type = Int }\n";
        EXPECT_EQ(check({{"main.qb", text}}, {core()}), r.column ? 1 : 0) << r.cases;
        std::string want;
        // The text "  case = " takes nine characters, so column 1 of cases is column 10 of the
        // line. For the bad fallthrough, 54 becomes 3:63.
        if (r.column > 0) want = "main.qb 3:" + std::to_string(r.column + 9) + " " + r.error + "\n";
        // Negative columns are absolute and only lose their sign: "  value = " takes ten
        // characters, so the value starts at column 11 and -11 becomes 2:11. Column 0 matches
        // neither branch and leaves want empty, which is the accepted case.
        if (r.column < 0) want = "main.qb 2:" + std::to_string(-r.column) + " " + r.error + "\n";
        EXPECT_EQ(errors(), want) << r.cases;
    }
    // Without a switched value any well-formed case values pass.
    next_case();
    // This kind declares nothing but a case list, so there is no switched type for the case values
    // to agree with.
    provider choose;
    choose.source = "Test/choose";
    choose.abilities.resize(1);
    choose.abilities[0].name = "choose";
    choose.abilities[0].attrs.resize(1);
    choose.abilities[0].attrs[0].name = "case";
    choose.abilities[0].attrs[0].kind = ATTR_CASE_LIST;
    // Mixes a character, an enum value and a number in one list, which a switch on any single type
    // above would refuse. Each case runs a different ability because one ability cannot be in two
    // lists; that is why a third print, "c", is added.
    EXPECT_EQ(check({{"main.qb", std::string("ability \"choose\" \"s\" {\n  case = [{ value = \"a\", run = [ability.print.a] }, "
                                             "{ value = Color.red, run = [ability.print.b] }, { value = 7, run = [ability.print.c] }]\n}\n") +
                                     declarations + "ability \"print\" \"c\" { message = \"c\" }\n"}},
                    {core(), &choose}),
              0)
        << errors();
}

}  // namespace
