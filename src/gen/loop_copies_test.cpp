/*
 * Checks which expressions and statements permit loop copies and which values they collect, then
 * the text and names the write-back leaves behind. The fixture checks a small program holding
 * values of the kinds the rules tell apart, and the tests look its declarations up by name.
 * Expression trees are put together by hand from the small node builders, so a row can hold an
 * expression that appears nowhere in the program. The last test fills in the copies itself before
 * it calls the write-back.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/loop_copies.h"
#include "gen/test_gen.h"

class LoopCopiesTest : public GenTest {
protected:
    void SetUp() override {
        GenTest::SetUp();
        // The program has scalars of four types beside a String, arrays of Int and of String, an
        // atomic and a guarded value. The set named up reads count through the data block c, and
        // the loop l holds a print, which does not allow copies. If the check fails, ASSERT_EQ
        // leaves SetUp and the test body does not run.
        ASSERT_EQ(check({{"main.qb", "ability \"enum\" \"Mode\" { values = [on, off] }\n"
                                     "ability \"value\" \"count\" { type = Int }\n"
                                     "ability \"value\" \"rate\" { type = Float }\n"
                                     "ability \"value\" \"flag\" { type = Bool }\n"
                                     "ability \"value\" \"mode\" { type = Mode }\n"
                                     "ability \"value\" \"name\" {\n  type = String\n  size = 8\n}\n"
                                     "ability \"value\" \"xs\" {\n  type = Array\n  of = Int\n  size = 4\n}\n"
                                     "ability \"value\" \"words\" {\n  type = Array\n  of = String\n  size = 2\n}\n"
                                     "ability \"value\" \"total\" {\n  type = Atomic\n  of = Int\n}\n"
                                     "ability \"guard\" \"lock\" {}\n"
                                     "ability \"value\" \"hits\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
                                     "variable \"limit\" {\n  type    = Int\n  default = 3\n}\n"
                                     "data \"value\" \"c\" { of = ability.value.count }\n"
                                     "ability \"function\" \"f\" {\n  params = [{ name = \"i\", type = Int }]\n"
                                     "  body = [ability.loop.l]\n}\n"
                                     "ability \"loop\" \"l\" { body = [ability.set.up, ability.print.p] }\n"
                                     "ability \"set\" \"up\" {\n  target = ability.value.count\n"
                                     "  value = data.value.c.current + 1\n}\n"
                                     "ability \"print\" \"p\" { message = \"n\" }\n"}},
                        {core()}),
                  0)
            << errors();
        // The scope for lookups: "i" resolves because it is a parameter of f.
        function = ability_named("f");
    }

    static expr_node *node(expr_kind kind) { return expr_new(kind, "main.qb", 0); }
    static expr_node *ref(const char *name) {
        expr_node *e = node(EXPR_REF);
        // Keeps the pointer and not a copy of the text; the tests pass string literals, which
        // outlive the nodes.
        e->ref_name = name;
        return e;
    }
    static expr_node *number(int64_t v) {
        expr_node *e = node(EXPR_NUMBER);
        e->int_value = v;
        return e;
    }
    static expr_node *binary(expr_node *l, expr_node *r) {
        expr_node *e = node(EXPR_BINARY);
        // Any operator would do, because the code under test does not look at op.
        e->op = OP_ADD;
        e->left = l;
        e->right = r;
        return e;
    }
    static expr_node *index(expr_node *base, expr_node *at) {
        expr_node *e = node(EXPR_INDEX);
        e->left = base;
        e->right = at;
        return e;
    }
    static expr_node *call(const char *name, std::vector<expr_node *> args) {
        expr_node *e = node(EXPR_CALL);
        e->call_name = name;
        e->arg_count = (int)args.size();
        // The pointers move to storage of their own, as the args vector is gone once this function
        // returns.
        e->args = (expr_node **)syntax_alloc(sizeof(expr_node *) * args.size());
        for (size_t i = 0; i < args.size(); i++) e->args[i] = args[i];
        return e;
    }
    // A template with a single text part and type Char, the one form of template besides an empty
    // one that allows copies.
    static expr_node *character(const char *text) {
        expr_node *e = node(EXPR_TEMPLATE);
        e->type.code = TYPE_CHAR;
        e->part_count = 1;
        e->parts = (template_part *)syntax_alloc(sizeof(template_part));
        e->parts[0].text = text;
        return e;
    }
    // Puts a space after each name and keeps the order of copies, so the expected strings end in a
    // space and list values in the order they were first read.
    static std::string names(const std::vector<gen_loop_copy> &copies) {
        std::string out;
        for (const gen_loop_copy &c : copies) out += c.value->name + " ";
        return out;
    }

    const ability_decl *function = nullptr;
};

TEST_F(LoopCopiesTest, ExpressionsThatAllowCopies) {
    struct row {
        const char *what;
        expr_node *expr;
        int allowed;
        // Compared in allowed rows alone, since a refused expression may have added values before
        // reaching the part that stops it.
        const char *copied;
    } rows[] = {
        {"an Int field", ref("ability.value.count"), 1, "count "},
        {"a field named twice", binary(ref("ability.value.count"), ref("ability.value.count")), 1, "count "},
        {"Float, Bool and enum fields",
         binary(ref("ability.value.rate"), binary(ref("ability.value.flag"), ref("ability.value.mode"))), 1,
         "rate flag mode "},
        {"through a value data block", ref("data.value.c.current"), 1, "count "},
        {"a variable and a parameter", binary(ref("var.limit"), ref("i")), 1, ""},
        {"a character and a number", binary(character("x"), number(2)), 1, ""},
        {"an indexed Int array", index(ref("ability.value.xs"), ref("i")), 1, ""},
        {"length of an Int array", call("length", {ref("ability.value.xs")}), 1, ""},
        {"a whole array", ref("ability.value.xs"), 0, ""},
        {"an indexed String array", index(ref("ability.value.words"), number(0)), 0, ""},
        {"a String field", ref("ability.value.name"), 0, ""},
        {"an atomic value", ref("ability.value.total"), 0, ""},
        {"a guarded value", ref("ability.value.hits"), 0, ""},
        {"a call other than length", call("max", {ref("ability.value.count"), number(1)}), 0, ""},
        {"an unknown name", ref("nothing"), 0, ""},
        {"a module output", ref("module.m.out"), 0, ""},
    };
    for (const row &r : rows) {
        // Fresh for each row; a shared list would carry one row's values into the next.
        std::vector<gen_loop_copy> copies;
        EXPECT_EQ(gen_expr_reads_scalar_fields(&ctx, function, r.expr, 0, &copies), r.allowed) << r.what;
        if (r.allowed) {
            EXPECT_EQ(names(copies), r.copied) << r.what;
        }
    }
}

TEST_F(LoopCopiesTest, StatementsThatAllowCopies) {
    // Shared by the three calls, so values gather across statements the way they would for one
    // loop.
    std::vector<gen_loop_copy> copies;
    // Returns 1 although the body of l contains p, because lists of abilities are not descended
    // into.
    EXPECT_EQ(gen_loop_cache_fields(&ctx, ctx.providers.data(), function, ability_named("l"), &copies), 1);
    EXPECT_EQ(gen_loop_cache_fields(&ctx, ctx.providers.data(), function, ability_named("up"), &copies), 1);
    // up names count as its target and again through data.value.c.current, yet count is listed
    // once.
    EXPECT_EQ(names(copies), "count ");
    // Refused for its kind, before its message is looked at.
    EXPECT_EQ(gen_loop_cache_fields(&ctx, ctx.providers.data(), function, ability_named("p"), &copies), 0);
}

TEST_F(LoopCopiesTest, WriteBackRestoresTheNames) {
    value_decl *count = value_named("count");
    value_decl *rate = value_named("rate");
    // The texts expected below rest on the state names starting with "qb->".
    ASSERT_EQ(count->c_name, "qb->count");
    std::vector<gen_loop_copy> copies(2);
    copies[0].value = count;
    copies[1].value = rate;
    // Does by hand what opening the copies does to the names: the state name is saved, and c_name
    // becomes the local's, such as qb_c_count.
    for (gen_loop_copy &c : copies) {
        c.saved_c_name = c.value->c_name;
        c.value->c_name = "qb_c_" + c.value->state_field;
    }
    gen_context.loop_copies_open = 1;
    strbuf out;
    // Left without a final newline on purpose, so that the write-back has to add one before its
    // assignments.
    strbuf_append_str(&out, "while (1) { qb_c_count = qb_c_count + 1; }");
    gen_loop_copies_write_back(&out, &copies, 1);
    // The assignments follow the order of copies, and the brace comes after the last of them.
    EXPECT_EQ(out.str(), "while (1) { qb_c_count = qb_c_count + 1; }\nqb->count = qb_c_count; qb->rate = qb_c_rate; }\n");
    EXPECT_EQ(count->c_name, "qb->count");
    EXPECT_EQ(rate->c_name, "qb->rate");
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(gen_context.loop_copies_open, 0);

    // After a failed statement only the names come back.
    copies.resize(1);
    // The first write-back emptied the vector, so the entry is filled in anew, with the name again
    // changed to the local's.
    copies[0].value = count;
    copies[0].saved_c_name = "qb->count";
    count->c_name = "qb_c_count";
    strbuf failed;
    gen_loop_copies_write_back(&failed, &copies, 0);
    // Without write there is no newline and no closing brace either.
    EXPECT_EQ(failed.str(), "");
    EXPECT_EQ(count->c_name, "qb->count");
}
