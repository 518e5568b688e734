/*
 * Compares the text of gen_rust_method_signature and gen_rust_locals with exact Rust for one
 * shared source. Each test checks that source first, then changes the checked declarations or the
 * flags in gen_context by hand to reach the branch it wants, and generates again. Those flags are
 * global to the generator, so they carry over from one call to the next within a test. Error
 * output is compared as well, since a signature can be written and still report.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/test_rust.h"

namespace {

// The functions are appended to the square fixture, which brings Square, Shape and Color and keeps
// its own line numbers that way. `h` has a struct pointer followed by an interface, so it can
// exercise both kinds of receiver; `work` has one local for each way of starting.
const std::string functions = std::string(rust_square_fixture) + R"(ability "function" "f" {}
ability "function" "g" {
  returns = Int
  return = 1
}
ability "function" "tick" { params = [{ name = "n", type = Int }] }
ability "function" "h" { params = [{ name = "p", type = Pointer, to = Square }, { name = "s", type = Shape }] }
ability "function" "work" {
  locals = [{ name = "a", type = Int }, { name = "b", type = String }, { name = "p", type = Pointer, to = Int },
            { name = "e", type = Color }]
}
ability "value" "k" {
  type = Int
  initial = 4
}
)";

class RustSignaturesTest : public RustGenTest {
protected:
    // Every call writes into a fresh buffer, so texts do not pile up, but changes to gen_context
    // remain.
    std::string signature(ability_decl *function) {
        strbuf out;
        gen_rust_method_signature(&out, &ctx, function);
        return out.str();
    }
};

TEST_F(RustSignaturesTest, ReceiversAndParameters) {
    struct Row {
        const char *function;
        int mode;  // 0 plain, 1 State function, 2 shared, 3 with a context file
        const char *text;
    } rows[] = {
        {"f", 0, "qf_f()"},
        {"g", 0, "qf_g() -> i64"},
        {"square_area", 0, "area(&mut self) -> f32"},
        {"square_grow", 0, "grow(&mut self, mut ql_by: i64, mut ql_times: i8) -> i64"},
        {"h", 0, "qf_h(&mut self, mut ql_s: &mut dyn Shape)"},
        {"tick", 0, "qf_tick(mut ql_n: i64)"},
        {"tick", 1, "qf_tick(&mut self, mut ql_n: i64)"},
        {"tick", 2, "qf_tick(self: &Rc<Self>, mut ql_n: i64)"},
        {"tick", 3, "qf_tick(&mut self, qb_ctx: &mut QbContext, mut ql_n: i64)"},
        // A State function is no method: it keeps its first parameter.
        {"h", 1, "qf_h(&mut self, mut ql_p: &mut Square, mut ql_s: &mut dyn Shape)"},
    };
    for (const Row &r : rows) {
        // The source is checked again for each row because marking changes the declaration and
        // would leak into the next row.
        ASSERT_EQ(check_rust({{"main.qb", functions}}), 0) << errors();
        ability_decl *function = ability_named(r.function);
        // Modes 1 to 3 all need both halves: `rc_mode` alone or the mark alone does not make a
        // State function.
        if (r.mode) {
            gen_context.rc_mode = 1;
            mark_state_function(function);
        }
        gen_context.shared_state = r.mode == 2;
        // The context text is printed for a function in the module set, so this row supplies the
        // text and marks the function a second time with true.
        if (r.mode == 3) {
            gen_context.context_text = "qb_ctx: &mut QbContext";
            mark_state_function(function, true);
        }
        EXPECT_EQ(signature(function), r.text) << r.function << " " << r.mode;
        EXPECT_EQ(errors(), "");
        next_case();
    }
}

TEST_F(RustSignaturesTest, InterfaceReceivers) {
    ASSERT_EQ(check_rust({{"main.qb", functions}}), 0) << errors();
    // The interface's own method must read the same as `area` of Square above, since a Rust trait
    // and its impl have to agree.
    EXPECT_EQ(signature(&ctx.interfaces[0].methods[0].function), "area(&mut self) -> f32");

    // A function of no provider whose first parameter is an interface value
    // takes it as its receiver, unless it is a State function: then it gets
    // one receiver and keeps every parameter.
    ability_decl *h = ability_named("h");
    // Dropping `p` makes the interface `s` the first parameter. `param_count` has to shrink along
    // with `locals`, and a `provider_index` of -1 opens the interface branch and also removes the
    // `mut` seen in the rows above.
    h->locals.erase(h->locals.begin());
    h->param_count--;
    h->provider_index = -1;
    EXPECT_EQ(signature(h), "qf_h(&mut self)");
    gen_context.rc_mode = 1;
    mark_state_function(h);
    EXPECT_EQ(signature(h), "qf_h(&mut self, ql_s: &mut dyn Shape)");
}

TEST_F(RustSignaturesTest, AClassMethodCannotUseFileScopeValues) {
    ASSERT_EQ(check_rust({{"main.qb", functions}}), 0) << errors();
    gen_context.rc_mode = 1;
    ability_decl *grow = ability_named("square_grow");
    mark_state_function(grow);
    // The second call is deliberate: it shows that the report is made once, however often the
    // signature is written.
    signature(grow);
    signature(grow);
    EXPECT_EQ(errors(), "main.qb 12:1 a method of class \"Square\" calling functions that use file-scope variables is "
                        "not supported in Rust output yet\n");
    EXPECT_EQ(gen_context.rust_error, 1);
}

TEST_F(RustSignaturesTest, Locals) {
    ASSERT_EQ(check_rust({{"main.qb", functions}}), 0) << errors();
    ability_decl *work = ability_named("work");
    // The test indexes `locals` directly below, so a wrong count has to stop it here.
    ASSERT_EQ(work->locals.size(), 4u);
    auto locals = [&](int from, int to) {
        strbuf out;
        gen_rust_locals(&out, &ctx, work, from, to, "    ");
        return out.str();
    };
    // All four starts in order: zero, an empty String, a reference left unset, and the enum's
    // `red`. There is no indentation before the first and no newline after the last.
    EXPECT_EQ(locals(0, 4), "let mut ql_a: i64 = 0;\n    let mut ql_b: String = String::new();\n"
                            "    let mut ql_p: &mut i64;\n    let mut ql_e: Color = Color::red;");
    EXPECT_EQ(locals(1, 2), "let mut ql_b: String = String::new();");

    // A component reference holds an entity number; a value placed in the
    // function starts at its initial value, any other local at its default.
    value_decl &b = work->locals[1];
    // The flag outranks the declared type: `ql_b` was a String and is now an i64.
    b.component_ref = 1;
    EXPECT_EQ(locals(1, 3), "let mut ql_b: i64 = 0;\n    let mut ql_p: &mut i64;");
    value_decl &a = work->locals[0];
    // With `in_function` still 0 the 4 taken from `k` is ignored and the local starts at 0;
    // setting the flag brings it in.
    a.value = value_named("k")->value;
    EXPECT_EQ(locals(0, 1), "let mut ql_a: i64 = 0;");
    a.in_function = 1;
    EXPECT_EQ(locals(0, 1), "let mut ql_a: i64 = 4;");
    EXPECT_EQ(errors(), "");
}

}  // namespace
