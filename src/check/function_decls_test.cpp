#include "check/function_decls.h"

#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

// The declarations some rows name: a struct, an interface, a class.
const char declarations[] =
    "ability \"struct\" \"P\" { fields = [{ name = \"x\", type = Int }] }\n"
    "ability \"interface\" \"Shape\" { methods = [{ name = \"area\", returns = Int }] }\n";

// One function whose body is line 2 of main.qb: the row's attribute.
struct function_row {
    // The attribute alone; run_rows adds the two-space indent and the function around it.
    const char *line;
    // Counted from 1 with the indent included, so the p of params stands at column 3.
    int column;  // 0 accepts
    const char *error;
};

class FunctionDeclsTest : public CheckTest {
protected:
    // Taking the array by reference keeps its length, so a table can grow without a count to
    // update.
    template <size_t N>
    void run_rows(const function_row (&rows)[N]) {
        for (const function_row &r : rows) {
            next_case();
            std::string text = std::string("ability \"function\" \"f\" {\n  ") + r.line + "\n}\n" + declarations;
            EXPECT_EQ(check({{"main.qb", text}}, {tally(), core()}), r.column ? 1 : 0) << r.line;
            // The full output is compared, so a second message fails the row, and an accepted row
            // must print nothing.
            std::string want = r.column ? "main.qb 2:" + std::to_string(r.column) + " " + r.error + "\n" : "";
            EXPECT_EQ(errors(), want) << r.line;
        }
    }
};

// Several types appear in both lists because the answer differs: Counter and Shape are accepted in
// params and refused in locals, while P is accepted in locals and refused in params.
TEST_F(FunctionDeclsTest, ParameterAndLocalMessages) {
    // The columns recur because the rows share one form. The list opens at 12, its first entry at
    // 13, the name's value is at 22 and, after a one-letter name, the type's value is at 34. An
    // unknown key after "Int, " is then at 39. Each error points at the part at fault, so a
    // missing key is reported at the entry, 13.
    function_row rows[] = {
        {"params = [{ name = \"a\", type = Int }, { name = \"c\", type = Counter }]", 0, ""},
        {"params = [{ name = \"p\", type = Pointer, to = Bool }, { name = \"s\", type = Shape }]", 0, ""},
        {"locals = [{ name = \"buf\", type = String, size = 8 }, { name = \"q\", type = P }]", 0, ""},
        {"params = []", 0, ""},
        {"params = { name = \"a\", type = Int }", 12,
         "attribute \"params\" must be a list of { name = \"a\", type = Int }"},
        {"params = [5]", 13, "each entry of \"params\" must be { name = \"a\", type = Int }"},
        {"params = [{}]", 13, "each entry of \"params\" needs name and type"},
        {"locals = [{ name = \"a\" }]", 13, "each entry of \"locals\" needs name and type"},
        {"locals = [{ name = \"a\", type = Int, bad = 1 }]", 39,
         "unknown setting \"bad\" in locals; use name, type, size and to"},
        {"params = [{ name = \"a\", type = String, size = 8 }]", 42,
         "unknown setting \"size\" in params; use name, type and to"},
        {"params = [{ name = a, type = Int }]", 22, "name in params must be a word in quotes"},
        {"params = [{ name = \"1a\", type = Int }]", 22, "name in params must be a word in quotes"},
        {"params = [{ name = \"\", type = Int }]", 22, "name in params must be a word in quotes"},
        {"params = [{ name = \"${var.x}\", type = Int }]", 22, "name in params must be a word in quotes"},
        {"params = [{ name = \"a-b\", type = Int }]", 22, "name \"a-b\" in params may only use letters, digits and _"},
        {"params = [{ name = \"a\", type = Nope }]", 34,
         "type of \"a\" in params must be String, Char, Int, Float, Bool, Pointer or an enum"},
        {"locals = [{ name = \"c\", type = Counter }]", 34,
         "type of \"c\" in locals must be String, Char, Int, Float, Bool, Pointer or an enum"},
        {"params = [{ name = \"a\", type = \"Int\" }]", 34,
         "type of \"a\" in params must be String, Char, Int, Float, Bool, Pointer or an enum"},
        {"locals = [{ name = \"s\", type = Shape }]", 34, "Shape can only be the type of a function parameter"},
        {"params = [{ name = \"a\", type = Array }]", 34, "arrays are not supported in params or locals"},
        {"locals = [{ name = \"a\", type = File }]", 34, "params cannot be File"},
        {"params = [{ name = \"a\", type = Bytes }]", 34, "Bytes cannot be in params or locals; keep it in a value"},
        {"locals = [{ name = \"a\", type = Block }]", 34,
         "a Block cannot be a parameter or function local in this version; declare it as a file-level value"},
        {"params = [{ name = \"a\", type = P }]", 34, "pass a Pointer to P; structs are not copied into functions"},
        {"params = [{ name = \"a\", type = Pointer }]", 13, "\"a\" in params is a Pointer but has no to"},
        {"params = [{ name = \"a\", type = Pointer, to = Nope }]", 48,
         "unknown type in to for \"a\"; use Int, Float, Char, String or Void"},
        {"params = [{ name = \"a\", type = Pointer, to = File }]", 48,
         "unknown type in to for \"a\"; use Int, Float, Char, String or Void"},
        {"params = [{ name = \"a\", type = Int, to = Int }]", 44, "to is only allowed on a Pointer"},
        {"locals = [{ name = \"a\", type = Int, size = 2 }]", 46,
         "size in locals is for a String buffer: a whole number of at least 1"},
        {"locals = [{ name = \"a\", type = String, size = 0 }]", 49,
         "size in locals is for a String buffer: a whole number of at least 1"},
        {"locals = [{ name = \"a\", type = String, size = 2.5 }]", 49,
         "size in locals is for a String buffer: a whole number of at least 1"},
        {"params = [{ name = \"a\", type = Int }, { name = \"a\", type = Int }]", 50,
         "\"a\" is listed twice in ability.function.f"},
    };
    run_rows(rows);
}

TEST_F(FunctionDeclsTest, ReturnsMessages) {
    // Shared by two different mistakes: a quoted "Int", which is not a bare word, and Nope, which
    // is one but names no type. Pointer, P, Shape and Block do name types, so they get past the
    // lookup and meet the narrower messages.
    const char *not_type = "attribute \"returns\" must be a type: Int, Float, Char, String, Bool, an enum or Void";
    function_row rows[] = {
        {"returns = Void", 0, ""},
        {"returns = Int32", 0, ""},
        {"returns = Direction", 0, ""},
        {"returns = \"Int\"", 13, not_type},
        {"returns = Nope", 13, not_type},
        {"returns = Pointer", 13, "returns cannot be Pointer, Array, File, Bytes or a struct"},
        {"returns = P", 13, "returns cannot be Pointer, Array, File, Bytes or a struct"},
        {"returns = Shape", 13, "Shape can only be the type of a function parameter"},
        {"returns = Block", 13, "a function cannot return a Block"},
    };
    run_rows(rows);
}

// A local that repeats a parameter is reported at the local; the records
// hold parameters first, then locals, each with its type and C name.
TEST_F(FunctionDeclsTest, ParametersThenLocals) {
    // The source lists locals before params on purpose for this test: the records must come out
    // with parameters first whatever the written order.
    ASSERT_EQ(check({{"main.qb",
                      "ability \"function\" \"f\" {\n"
                      "  locals  = [{ name = \"buf\", type = String, size = 8 }, { name = \"p\", type = Pointer, to = P }]\n"
                      "  params  = [{ name = \"n\", type = Int16 }, { name = \"c\", type = Counter }]\n"
                      "  returns = Float64\n"
                      "}\n" + std::string(declarations)}},
                    {tally(), core()}),
              0)
        << errors();
    const ability_decl *f = ability_named("f");
    ASSERT_EQ(f->locals.size(), 4u);
    EXPECT_EQ(f->param_count, 2);
    struct row {
        const char *name, *c_name;
        // Code, target and index, in that order. Int16 is TYPE_INT with its row as the index, and
        // a Pointer to P has TYPE_STRUCT as its target and 0 as the index of P. A type that is not
        // a Pointer has -1 as its target.
        expr_type type;
        // Only buf sets a size; the others show that it is 0 when not written.
        int64_t size;
    } rows[] = {
        {"n", "ql_n", {TYPE_INT, -1, ROW_INT16}, 0},
        {"c", "ql_c", {TYPE_HANDLE, -1, 0}, 0},
        {"buf", "ql_buf", {TYPE_STRING, -1, -1}, 8},
        {"p", "ql_p", {TYPE_POINTER, TYPE_STRUCT, 0}, 0},
    };
    // Indexing up to 3 relies on the assertion above that there are four records.
    for (size_t i = 0; i < 4; i++) {
        const value_decl &v = f->locals[i];
        EXPECT_EQ(v.name, rows[i].name);
        EXPECT_EQ(v.c_name, rows[i].c_name);
        EXPECT_EQ(type_text(value_type(v)), type_text(rows[i].type)) << v.name;
        EXPECT_EQ(v.size, rows[i].size) << v.name;
    }
    EXPECT_EQ(f->locals[1].handle_type, "struct tally_counter *");
    // The index of a handle leads to its name in ctx.type_names, while the C type is kept as text
    // in the record itself.
    EXPECT_EQ(ctx.type_names[(size_t)f->locals[1].index], std::string("Counter"));
    EXPECT_EQ(f->return_code, TYPE_FLOAT);
    EXPECT_EQ(f->return_index, ROW_FLOAT64);
    // Functions get the prefix qf_ and locals ql_, so a function and a local of the same name stay
    // apart in C.
    EXPECT_EQ(f->function_ident, "qf_f");

    next_case();
    EXPECT_EQ(check({{"main.qb",
                      "ability \"function\" \"f\" {\n"
                      "  params = [{ name = \"a\", type = Int }]\n"
                      "  locals = [{ name = \"a\", type = Int }]\n"
                      "}\n"}},
                    {core()}),
              1);
    EXPECT_EQ(errors(), "main.qb 3:22 \"a\" is listed twice in ability.function.f\n");
}

TEST_F(FunctionDeclsTest, SelfIsTheMethodsObject) {
    // Loaded without the check, so that the test itself makes the first read of params. Had self
    // been recorded already, that read would report a duplicate and not return 0.
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"function\" \"m\" {\n  params = [{ name = \"self\", type = Int }]\n}\n"}},
                             {}),
              0);
    ability_decl *m = ability_named("m");
    const syntax_attr *params = body_find_attr(m->body, "params");
    EXPECT_EQ(decl_read_params_locals(&ctx, m, params, 1), 0) << "self is a plain name outside methods";
    // Undoes the first read, so that the second starts from the same empty state and differs only
    // in class_index.
    m->locals.clear();
    m->param_count = 0;
    // Turns m into a method as far as read_entry can see: it tests only for 0 or more, so the
    // project needs no class.
    m->class_index = 0;
    EXPECT_EQ(decl_read_params_locals(&ctx, m, params, 1), 1);
    EXPECT_EQ(errors(), "main.qb 2:22 self is the object of a method; choose another name\n");
}

TEST_F(FunctionDeclsTest, SignatureText) {
    // Both f and one declare a parameter named self without being methods, while box_grow becomes
    // one through the class Box and declares only by.
    ASSERT_EQ(check({{"main.qb",
                      "ability \"function\" \"f\" {\n"
                      "  params = [{ name = \"self\", type = Int }, { name = \"n\", type = Int8 },\n"
                      "            { name = \"p\", type = Pointer, to = Char }, { name = \"d\", type = Direction }]\n"
                      "}\n"
                      "ability \"function\" \"one\" {\n  params = [{ name = \"self\", type = Int }]\n}\n"
                      "ability \"class\" \"Box\" {\n  fields = [{ name = \"w\", type = Int }]\n"
                      "  methods = [ability.function.box_grow]\n}\n"
                      "ability \"function\" \"box_grow\" {\n  params = [{ name = \"by\", type = Int8 }]\n}\n"}},
                    {tally(), core()}),
              0)
        << errors();
    // Outside a method a parameter named self is an ordinary one.
    EXPECT_EQ(function_signature_text(&ctx, ability_named("f")), "(Int, Int8, Pointer to Char, Direction)");
    // A lone self outside a class is still printed, so the rule goes by the ability's method marks
    // and not by the parameter's name.
    EXPECT_EQ(function_signature_text(&ctx, ability_named("one")), "(Int)");
    // For a method the text starts at the second parameter, so seeing the Int8 of by here also
    // shows that the check put a self in front of it.
    EXPECT_EQ(function_signature_text(&ctx, ability_named("box_grow")), "(Int8)");
}

}  // namespace
