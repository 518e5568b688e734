/*
 * Runs small programs through check_rust and asks the Rust generator about the context that
 * results: the order of state values, the fields for produced handles, the spelling of a place,
 * the value a pointer names, which functions are methods and which abilities use a tracked value.
 * Control passes through the global gen_context, whose fields the tests set just before each
 * question, so the order of those assignments decides what a call sees. Answers are compared with
 * literal text or numbers, mostly from tables of rows.
 */
#include <gtest/gtest.h>

#include "check/fixture_providers.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "gen/test_rust.h"

namespace {

class RustStateTest : public RustGenTest {};

// The guarded value g and the atomic n must be missing from the list. Module first depends on
// second, so both instances of second come before first although first is declared earlier.
TEST_F(RustStateTest, StateValuesInOrder) {
    ASSERT_EQ(check_rust({{"main.qb", R"(module "first" {
  source = "./a"
  depends_on = [module.second]
}
variable "v" { type = Int }
ability "guard" "lock" {}
ability "value" "g" {
  type = Int
  guarded_by = ability.guard.lock
}
ability "value" "n" {
  type = Atomic
  of = Int
}
ability "value" "w" { type = Int }
module "second" {
  source = "./b"
  count = 2
}
)"},
                          {"a/main.qb", "ability \"value\" \"y\" { type = Int }\n"},
                          {"b/main.qb", "ability \"value\" \"x\" { type = Int }\nvariable \"z\" { type = Int default = 1 }\n"}}),
              0)
        << errors();
    std::vector<rust_state_value> list;
    collect_state_values(&ctx, *ctx.root_run_order, &list);
    std::string names;
    // The context prefix tells instances apart: count = 2 turns x into second_0_x and second_1_x,
    // while root values have no prefix.
    for (const rust_state_value &s : list) names += s.ctx->c_prefix + s.value->name + " ";
    EXPECT_EQ(names, "v w second_0_x second_0_z second_1_x second_1_z first_y ");
}

// Handles from the root and from module m get fields; the plain value n gets none. The counter
// named type needs no keyword escape, because its field is counter_type.
TEST_F(RustStateTest, ResultFieldsKeepProducedHandles) {
    provider *tally = fixture_provider("tally-rs", "rs");
    ASSERT_NE(tally, nullptr);
    ASSERT_EQ(check_rust({{"main.qb", "ability \"counter\" \"c1\" {}\nability \"value\" \"n\" { type = Int }\n"
                                      "module \"m\" { source = \"./m\" }\nability \"counter\" \"type\" {}\n"},
                          {"m/main.qb", "ability \"counter\" \"c2\" {}\n"}},
                         {tally}),
              0)
        << errors();
    const char *rc = "std::rc::Rc<std::cell::RefCell<TallyCounter>>";
    // Mode 0 expects field declarations and mode 1 their initial values, indented deeper. With
    // shared set, both gain a RefCell layer, so None becomes RefCell::new(None).
    struct Row {
        int shared, mode;
        std::string text;
    } rows[] = {
        {0, 0,
         std::string("    counter_c1: ") + rc + ",\n    counter_type: " + rc + ",\n    m_counter_c2: " + rc + ",\n"},
        {1, 0,
         std::string("    counter_c1: RefCell<") + rc + ">,\n    counter_type: RefCell<" + rc +
             ">,\n    m_counter_c2: RefCell<" + rc + ">,\n"},
        {0, 1, "        counter_c1: None,\n        counter_type: None,\n        m_counter_c2: None,\n"},
        {1, 1,
         "        counter_c1: RefCell::new(None),\n        counter_type: RefCell::new(None),\n"
         "        m_counter_c2: RefCell::new(None),\n"},
    };
    for (const Row &r : rows) {
        gen_context.shared_state = r.shared;
        strbuf out;
        gen_rust_result_fields(&out, &ctx, r.mode);
        EXPECT_EQ(out.str(), r.text) << r.shared << r.mode;
    }
}

// With rc_mode off the qb-> prefix is dropped; with it on the prefix becomes state., and
// shared_state adds a mutable borrow and a dereference. The name type is a Rust keyword, hence
// r#type. A name without the prefix passes unchanged.
TEST_F(RustStateTest, PlacesAsMainWritesThem) {
    struct Row {
        int rc_mode, shared;
        const char *name, *text;
    } rows[] = {
        {0, 0, "qb->count", "count"},
        {1, 0, "qb->count", "state.count"},
        {1, 1, "qb->count", "*state.count.borrow_mut()"},
        {1, 0, "qb->type", "state.r#type"},
        {0, 0, "qv_limit", "qv_limit"},
    };
    for (const Row &r : rows) {
        gen_context.rc_mode = r.rc_mode;
        gen_context.shared_state = r.shared;
        strbuf out;
        gen_rust_state_access(&out, r.name);
        EXPECT_EQ(out.str(), r.text) << r.name;
    }
}

// A pointer to Int is found by its own address and through the data source that reads it. A
// pointer to a struct, a non-pointer value, the local pointer q and an unknown name all give no
// target.
TEST_F(RustStateTest, PointerTargets) {
    ASSERT_EQ(check_rust({{"main.qb", R"(ability "struct" "P" { fields = [{ name = "x", type = Int }] }
ability "value" "p" { type = Pointer to = Int }
ability "value" "ps" { type = Pointer to = P }
ability "value" "n" { type = Int }
data "value" "pv" { of = ability.value.p }
data "value" "nv" { of = ability.value.n }
ability "function" "f" { locals = [{ name = "q", type = Pointer, to = Int }] }
)"}}),
              0)
        << errors();
    // The function is passed as scope, so q can be looked up as one of its locals.
    ability_decl *f = ability_named("f");
    struct Row {
        const char *ref;
        const char *target;  // the value's name, or "" for none
    } rows[] = {
        {"ability.value.p", "p"},  {"data.value.pv.current", "p"}, {"ability.value.ps", ""},
        {"ability.value.n", ""},   {"data.value.nv.current", ""},
        {"q", ""},                 {"var.none", ""},
    };
    for (const Row &r : rows) {
        expr_node *ref = expr_new(EXPR_REF, "main.qb", 0);
        ref->ref_name = r.ref;
        value_decl *v = rust_pointer_target(&ctx, f, ref);
        // A null result is mapped to the empty string, which lets one comparison cover both
        // outcomes.
        EXPECT_EQ(v ? v->name : "", r.target) << r.ref;
    }
    // An expression that is no reference gives null as well.
    EXPECT_EQ(rust_pointer_target(&ctx, f, expr_new(EXPR_NUMBER, "main.qb", 0)), nullptr);
}

TEST_F(RustStateTest, WhichFunctionsAreMethods) {
    ASSERT_EQ(check_rust({{"main.qb", R"(ability "class" "Square" {
  fields = [{ name = "side", type = Int }]
  methods = [ability.function.square_grow]
}
ability "function" "square_grow" { params = [{ name = "by", type = Int }] }
ability "function" "h" { params = [{ name = "p", type = Pointer, to = Square }] }
ability "function" "k" { params = [{ name = "n", type = Int }, { name = "p", type = Pointer, to = Square }] }
ability "function" "none" {}
)"}}),
              0)
        << errors();
    // square_grow counts because Square lists it as a method, h because its first parameter is a
    // Square pointer. In k the pointer comes second, which does not count.
    ability_decl *grow = ability_named("square_grow"), *h = ability_named("h");
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, grow), 1);
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, h), 1);
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, ability_named("k")), 0);
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, ability_named("none")), 0);
    // A function that uses the program's values becomes a method of State
    // instead, but only in State mode.
    mark_state_function(h);
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, h), 1);
    gen_context.rc_mode = 1;
    // The mark on h takes effect once rc_mode is on; grow carries no mark and stays a method.
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, h), 0);
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, grow), 1);
    // C output has no methods.
    gen_context.is_rust = 0;
    EXPECT_EQ(rust_function_takes_struct_pointer(&ctx, grow), 0);
}

TEST_F(RustStateTest, AbilitiesThatUseTheProgramsValues) {
    ASSERT_EQ(check_rust({{"main.qb", R"(ability "struct" "Pt" { fields = [{ name = "x", type = Int }] }
ability "value" "pt" { type = Pt }
ability "function" "reads" { body = [ability.set.s] }
ability "set" "s" {
  target = ability.value.pt.x
  value = 1
}
ability "function" "caller" { body = [ability.call.c1] }
ability "call" "c1" { function = ability.function.reads }
ability "function" "again" { body = [ability.call.c2, ability.call.c5] }
ability "call" "c2" { function = ability.function.again }
ability "call" "c5" { function = ability.function.pure }
ability "function" "pure" {}
ability "function" "ping" { body = [ability.call.c3] }
ability "call" "c3" { function = ability.function.pong }
ability "function" "pong" { body = [ability.call.c4] }
ability "call" "c4" { function = ability.function.ping }
)"}}),
              0)
        << errors();
    // The set ability targets ability.value.pt.x, so this tracked name has to match a member of
    // the value, not just the whole value.
    gen_context.tracked_name = "ability.value.pt";
    // The depth is where the walk starts. Since depths above 32 answer 1 at once, pure gives 1 at
    // 33 though it uses nothing, and ping started at 30 gives up after three more calls.
    struct Row {
        const char *function;
        int depth, uses;
    } rows[] = {
        {"reads", 0, 1}, {"caller", 0, 1}, {"pure", 0, 0}, {"pure", 33, 1},
        // Calling itself does not count; a ring of two calls is followed
        // until the depth runs out.
        {"again", 0, 0},  {"ping", 0, 1},   {"ping", 30, 1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ability_uses_state(&ctx, ability_named(r.function), r.depth), r.uses) << r.function << r.depth;
    // Members of another value do not count.
    gen_context.tracked_name = "ability.value.other";
    EXPECT_EQ(ability_uses_state(&ctx, ability_named("caller"), 0), 0);
    // Only abilities of the context are walked, and the walk leaves the
    // state it found.
    gen_context.tracked_name = "ability.value.pt";
    // The copy has the same contents but lies outside the context's ability list. Membership is
    // decided by address, so the answer is 0.
    ability_decl stranger = *ability_named("reads");
    EXPECT_EQ(ability_uses_state(&ctx, &stranger, 0), 0);
    // Values the walk would not leave behind by itself, so the checks below show that the old ones
    // were put back.
    gen_context.use_depth = 7;
    gen_context.use_ctx = nullptr;
    EXPECT_EQ(ability_uses_state(&ctx, ability_named("caller"), 0), 1);
    EXPECT_EQ(gen_context.use_depth, 7);
    EXPECT_EQ(gen_context.use_ctx, nullptr);
}

}  // namespace
