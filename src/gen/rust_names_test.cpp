/*
 * Checks the naming rules for Rust output: how names become identifiers, and which configurations
 * are refused with which message. The configuration tests load a small main.qb through check_rust,
 * call one of the checks directly on the resulting ctx, and compare the collected diagnostics as
 * one whole string. Because report speaks only while gen_context.rust_error is 0, both that flag
 * and the diagnostics have to be cleared between cases; otherwise an earlier hit would hide a
 * later one.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/test_rust.h"

namespace {

class RustNamesTest : public RustGenTest {};

// Builds the full expected diagnostic, final newline included. place is "line:column", so
// kept("field", "self", "2:44") starts with: main.qb 2:44 field "self".
std::string kept(const char *kind, const char *name, const char *place) {
    return std::string("main.qb ") + place + " " + kind + " \"" + name +
           "\" has a name Rust keeps for itself; choose another name to build as Rust\n";
}

// Covers the edges of the lookup: "Self" stays as it is because the keyword table lacks it,
// "types" shows that only whole words match, "qb_match" that only "qb->" is stripped, and a bare
// "qb->" leaves an empty name.
TEST_F(RustNamesTest, KeywordsBecomeRawIdentifiers) {
    struct Row {
        const char *name, *ident;
    } rows[] = {
        {"qb->type", "r#type"}, {"match", "r#match"}, {"qb->gen", "r#gen"}, {"as", "r#as"},
        {"try", "r#try"},       {"Self", "Self"},     {"qb->x", "x"},       {"types", "types"},
        {"qb->", ""},           {"qb_match", "qb_match"},
    };
    for (const Row &r : rows) EXPECT_EQ(rust_ident(r.name), r.ident) << r.name;
}

// An empty want means the configuration must pass with the flag still 0. Positions show what a
// report points at: 2:44 is the opening brace of the second field, 5:1 is the function ability
// behind the method rather than its class, and a bad enum value is reported at 1:1, where its enum
// starts.
TEST_F(RustNamesTest, NamesRustCannotTakeAreReportedOncePerRun) {
    struct Row {
        std::string text, want;
    } rows[] = {
        {"ability \"value\" \"type\" { type = Int }\nability \"value\" \"match\" { type = Int }\n", ""},
        {"ability \"value\" \"self\" { type = Int }\n", kept("value", "self", "1:1")},
        {"ability \"value\" \"x\" { type = Int }\nability \"value\" \"Self\" { type = Int }\n",
         kept("value", "Self", "2:1")},
        {"ability \"value\" \"super\" { type = Int }\n", kept("value", "super", "1:1")},
        {"ability \"value\" \"crate\" { type = Int }\n", kept("value", "crate", "1:1")},
        {"ability \"value\" \"None\" { type = Int }\n", kept("value", "None", "1:1")},
        {"ability \"value\" \"Some\" { type = Int }\n", kept("value", "Some", "1:1")},
        {"ability \"value\" \"Ok\" { type = Int }\n", kept("value", "Ok", "1:1")},
        {"ability \"value\" \"Err\" { type = Int }\n", kept("value", "Err", "1:1")},
        // A variable is no value ability: its Rust name carries a prefix.
        {"variable \"None\" { type = Int }\n", ""},
        {"ability \"struct\" \"Vec\" { fields = [{ name = \"x\", type = Int }] }\n", kept("struct", "Vec", "1:1")},
        {"ability \"struct\" \"Option\" { fields = [{ name = \"x\", type = Int }] }\n",
         kept("struct", "Option", "1:1")},
        {"ability \"struct\" \"i64\" { fields = [{ name = \"x\", type = Int }] }\n", kept("struct", "i64", "1:1")},
        {"ability \"struct\" \"match\" { fields = [{ name = \"x\", type = Int }] }\n",
         kept("struct", "match", "1:1")},
        {"ability \"class\" \"Self\" { fields = [{ name = \"x\", type = Int }] }\n", kept("class", "Self", "1:1")},
        {"ability \"struct\" \"P\" {\n  fields = [{ name = \"type\", type = Int }, { name = \"self\", type = Int }]\n}\n",
         kept("field", "self", "2:44")},
        {"ability \"enum\" \"Mode\" { values = [None, match] }\n", kept("enum value", "match", "1:1")},
        {"ability \"enum\" \"Mode\" { values = [None, Some] }\n", ""},
        {"ability \"enum\" \"Mode\" { values = [a, _] }\n", kept("enum value", "_", "1:1")},
        // A define is a const that would stand for Some or None in patterns.
        {"ability \"define\" \"Some\" { value = 1 }\n", kept("define", "Some", "1:1")},
        // self is also a member of the C program: the define becomes qv_self.
        {"ability \"define\" \"self\" { value = 1 }\n", ""},
        {"ability \"define\" \"size\" { value = 1 }\nability \"define\" \"match\" { value = 1 }\n", ""},
        {"ability \"enum\" \"Option\" { values = [a] }\n", kept("enum", "Option", "1:1")},
        {"ability \"class\" \"P\" {\n  fields = [{ name = \"x\", type = Int }]\n  methods = [ability.function.p_self]\n}\n"
         "ability \"function\" \"p_self\" {}\n",
         kept("method", "self", "5:1")},
        {"ability \"interface\" \"Shape\" {\n  methods = [{ name = \"crate\", returns = Int }]\n}\n",
         kept("method", "crate", "2:14")},
        // The first of two is the one reported.
        {"ability \"value\" \"Ok\" { type = Int }\nability \"struct\" \"Vec\" { fields = [{ name = \"x\", type = Int }] }\n",
         kept("value", "Ok", "1:1")},
        // State, Rc and RefCell matter only in the modes that use them.
        {"ability \"struct\" \"State\" { fields = [{ name = \"x\", type = Int }] }\n"
         "ability \"struct\" \"Rc\" { fields = [{ name = \"x\", type = Int }] }\n"
         "ability \"enum\" \"RefCell\" { values = [a] }\n",
         ""},
    };
    for (const Row &r : rows) {
        next_case();
        // The configuration itself must be valid, so that the text compared below can only come
        // from the name check. ASSERT ends the test here, since a ctx that failed to load is no
        // use to the later rows.
        ASSERT_EQ(check_rust({{"main.qb", r.text}}), 0) << r.text << errors();
        rust_check_reserved_names(&ctx);
        // Comparing the whole text also proves that no second report follows the first, as in the
        // row with both "Ok" and "Vec".
        EXPECT_EQ(errors(), r.want) << r.text;
        EXPECT_EQ(gen_context.rust_error, r.want.empty() ? 0 : 1) << r.text;
    }
}

TEST_F(RustNamesTest, TypeNamesOfTheGeneratedProgram) {
    // These three names pass the general check, as the last row of the test above shows; here the
    // same types are asked about by name. One loaded ctx serves all the rows.
    ASSERT_EQ(check_rust({{"main.qb", "ability \"struct\" \"State\" { fields = [{ name = \"x\", type = Int }] }\n"
                                      "ability \"class\" \"Rc\" { fields = [{ name = \"x\", type = Int }] }\n"
                                      "ability \"enum\" \"RefCell\" { values = [a] }\n"}}),
              0)
        << errors();
    // "Rc" is declared as a class so that the kind word in the message is tested too. "Cell"
    // matches nothing, although "RefCell" ends in it.
    struct Row {
        const char *name;
        std::string want;
    } rows[] = {
        {"State", kept("struct", "State", "1:1")},
        {"Rc", kept("class", "Rc", "2:1")},
        {"RefCell", kept("enum", "RefCell", "3:1")},
        {"Cell", ""},
    };
    for (const Row &r : rows) {
        diag_list.clear();
        // Emptying diag_list alone is not enough: with the flag left at 1 from "State", the call
        // for "Rc" would add nothing and its row would fail.
        gen_context.rust_error = 0;
        check_rust_reserved_type_name(&ctx, r.name);
        EXPECT_EQ(errors(), r.want) << r.name;
    }
    // One report per run: the second name finds the flag set.
    diag_list.clear();
    gen_context.rust_error = 0;
    check_rust_reserved_type_name(&ctx, "State");
    check_rust_reserved_type_name(&ctx, "Rc");
    EXPECT_EQ(errors(), kept("struct", "State", "1:1"));
}

}  // namespace
