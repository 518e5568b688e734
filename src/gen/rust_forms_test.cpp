// Statements the generator writes itself, in their Rust forms, and the
// handler functions of Rust programs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/test_support.h"
#include "gen/abilities.h"
#include "gen/gen_context.h"
#include "gen/main_body.h"
#include "gen/rust.h"
#include "gen/test_rust.h"
#include "provider/provider.h"

namespace {

// Main templates of the built-in Rust provider set for one test, restored
// at its end.
struct rust_templates {
    // The pointers lead into rust_core()->abilities, so the entries there must stay in place until
    // the destructor has run. The optional keeps a type that had no main template apart from one
    // whose template is empty.
    std::vector<std::pair<ability_type *, std::optional<std::string>>> saved;
    void set(const char *kind, const char *text) {
        // The scan goes on after a match, so each type of that name gets the text. A name that
        // matches nothing changes nothing and reports nothing.
        for (ability_type &t : rust_core()->abilities)
            if (t.name == kind) {
                // The old template has to be saved before the next line overwrites it, or the
                // destructor would put the test's own text back.
                saved.emplace_back(&t, t.main_template);
                t.main_template = text;
            }
    }
    // The provider set is shared by the whole process, so a template left behind would change what
    // later tests generate. Entries go back in the order they were saved, which is enough as long
    // as a kind is set once per object.
    ~rust_templates() {
        for (auto &s : saved) s.first->main_template = s.second;
    }
};

// The blocks nest as function g, loop l, open o, switch sw, and the switch runs the break, the
// continue and the return, so each of them leaves a different number of levels. The line breaks
// count: the expected texts carry positions such as main.qb:17:1, the line where the open block
// starts, and a line added above it shifts them all.
const char file_project[] =
    "ability \"value\" \"f\" { type = File }\n"
    "ability \"value\" \"word\" {\n  type = String\n  size = 8\n}\n"
    "ability \"value\" \"cells\" {\n  type = Block\n  of = Int\n}\n"
    "ability \"function\" \"g\" {\n  returns = Int\n  body = [ability.loop.l]\n}\n"
    "ability \"loop\" \"l\" {\n  body = [ability.open.o]\n}\n"
    "ability \"open\" \"o\" {\n  file = ability.value.f\n  path = \"/dev/null\"\n  mode = write\n"
    "  body = [ability.switch.sw]\n}\n"
    "ability \"switch\" \"sw\" {\n  value = 1\n"
    "  case = [{ value = 1, run = [ability.break.b] }, { value = 2, run = [ability.continue.c] }]\n"
    "  default = [ability.return.r]\n}\n"
    "ability \"break\" \"b\" {}\n"
    "ability \"continue\" \"c\" {}\n"
    "ability \"return\" \"r\" {\n  value = 2\n}\n"
    "ability \"set\" \"one\" {\n  target = ability.value.word[1]\n  value = \"z\"\n}\n"
    "ability \"set\" \"cell\" {\n  target = ability.value.cells[2]\n  value = 7\n}\n";

}  // namespace

class RustFormsTest : public RustGenTest {
protected:
    // Needs a project already checked into ctx, since the ability is looked up there by name. A
    // nonzero status fails the test together with the collected errors, but the text written so
    // far is still returned and compared.
    std::string code(const char *name) {
        strbuf out;
        EXPECT_EQ(emit_ability_code(&out, &ctx, ctx.providers.data(), ability_named(name)), 0) << errors();
        return out.str();
    }
};

TEST_F(RustFormsTest, LeavingOpeningAndStoring) {
    // Each template is a bare statement, so whatever else stands in the expected texts, such as
    // closes, braces and temporaries, is written by the generator itself.
    rust_templates t;
    t.set("break", "break;\n");
    t.set("continue", "continue 'qb_loop;\n");
    t.set("return", "return {{value}};\n");
    t.set("open", "{{file}} = Some(qb_open({{path}}));\n");
    t.set("set", "{{target}} = {{value}};\n");
    ASSERT_EQ(check_rust({{"main.qb", file_project}}), 0) << errors();
    // The break leaves the switch only, the continue the open inside the
    // loop, the return everything up to its function.
    EXPECT_EQ(code("b"), "// ability.break.b\nbreak;\n");
    EXPECT_EQ(code("c"), "// ability.continue.c\nqb_file_close(&mut f, \"main.qb:17:1\");\ncontinue 'qb_loop;\n");
    // The value goes into qb_return before the file is closed, so an expression that reads from
    // the file would still find it open. The braces keep the temporary out of the surrounding
    // scope.
    EXPECT_EQ(code("r"), "// ability.return.r\n{\nlet qb_return = 2;\nqb_file_close(&mut f, \"main.qb:17:1\");\n"
                         "return qb_return;\n}\n");
    // The open template has no slot for a body, so the nested switch does not show here. The
    // qb_file_empty call stands before the assignment, while f still holds its old value.
    EXPECT_EQ(code("o"), "// ability.open.o\nqb_file_empty(&f, \"main.qb:17:1\");\nf = Some(qb_open(\"/dev/null\"));\n");
    // Storing into one character of a String goes through qb_ascii_set instead of the template's
    // plain assignment, and the text "z" becomes the char 'z'. Value and index are put in locals
    // first, so neither is evaluated while word is mutably borrowed.
    EXPECT_EQ(code("one"), "// ability.set.one\n{\nlet qb_ascii_value = 'z';\nlet qb_ascii_index = (1) as i64;\n"
                           "qb_ascii_set(&mut word, qb_ascii_index, qb_ascii_value, \"main.qb:33:1\");\n}\n");
    EXPECT_EQ(code("cell"), "// ability.set.cell\n{\nlet qb_bi = ((2) as i128);\nlet qb_bv = 7;\n"
                            "cells.put(qb_bi, qb_bv, \"main.qb:38:12\", \"ability.value.cells\");\n}\n");
}

TEST_F(RustFormsTest, SpawnRecordsItsSiteAndSpansMarkRustStatements) {
    rust_templates t;
    t.set("spawn", "qb_spawn();\n");
    ASSERT_EQ(check_rust({{"main.qb", "ability \"spawn\" \"s\" {}\n"}}), 0) << errors();
    EXPECT_EQ(code("s"), "// ability.spawn.s\nQB_HERE.with(|h| h.set(\"main.qb:1:1\"));\nqb_spawn();\n");
    std::vector<gen_span> list;
    int count = 0;
    gen_context.span_list = &list;
    gen_context.span_count = &count;
    // The three characters open a span, end its tag and close it: the expected text has \1a0\2
    // before the code and \3 after it, ahead of the final newline.
    gen_context.span_markers = "\1\2\3";
    std::string marked = code("s");
    // gen_context is global and list and count are locals of this test, so the pointers must be
    // cleared before they dangle.
    gen_context.span_list = nullptr;
    gen_context.span_count = nullptr;
    gen_context.span_markers = nullptr;
    EXPECT_EQ(marked, "\1a0\2// ability.spawn.s\nQB_HERE.with(|h| h.set(\"main.qb:1:1\"));\nqb_spawn();\3\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "ability.spawn.s");
}

// A Rust provider of a button whose click is a handler.
static provider *button_provider(std::vector<std::unique_ptr<provider>> *owned, std::string *root) {
    // The directory is made on the first call only; a root that is already set is used again.
    if (root->empty()) *root = test_temp_dir_make("qb-gen-providers");
    std::string folder = *root + "/Test/rh/1.0.0";
    EXPECT_EQ(mkdir_parents(folder), 0);
    std::map<std::string, std::string> files = {
        {"provider.qb", "provider \"Test/rh\" {\n  lang = \"Rust\"\n"
                        "  ability \"button\" {\n    attribute \"on_click\" { type = AbilityList  handler = true }\n  }\n"
                        "  ability \"tick\" { }\n}\n"},
        {"handler.rs.tmpl", "fn {{name}}({{receiver}}) -> bool {\n    {{body}}\n    {{result}}\n}\n"},
        {"button.rs.tmpl", ""},
        {"tick.rs.tmpl", "tick();\n"}};
    for (const auto &f : files) EXPECT_EQ(write_file_atomic(folder + "/" + f.first, f.second), 0);
    std::string saved = template_ext;
    // The template files written above end in .rs.tmpl, so the global extension is switched to rs
    // for this one read and put back right after it, before anything else can depend on it.
    template_ext = "rs";
    // The vector owns the provider through a unique_ptr, so the raw pointer returned stays valid
    // even when the vector grows.
    owned->push_back(std::make_unique<provider>());
    int rc = provider_read(folder, "Test/rh", "1.0.0", owned->back().get());
    template_ext = saved;
    EXPECT_EQ(rc, 0);
    return owned->back().get();
}

TEST_F(RustFormsTest, HandlerFunctionsTakeTheReceiverAndDeclareTheirLocals) {
    provider *p = button_provider(&owned_providers, &provider_root);
    ASSERT_EQ(check_rust({{"main.qb", "ability \"button\" \"b\" {\n  on_click = [ability.tick.a]\n}\n"
                                      "ability \"tick\" \"a\" {}\n"}},
                         {p}),
              0)
        << errors();
    // A local of the click list, as the checker attaches it.
    ability_decl *b = ability_named("b");
    value_decl n;
    n.name = n.c_name = "n";
    n.code = TYPE_INT;
    n.handler_scope = 1;
    b->locals.push_back(n);
    auto handlers = [&] {
        // One flag per ability, made anew for each call, so the second call starts with nothing
        // marked as done and writes the handler again.
        std::vector<unsigned char> done(ctx.abilities.size());
        strbuf out;
        EXPECT_EQ(gen_emit_handlers(&out, &ctx, ctx.providers.data(), (int)(b - ctx.abilities.data()), &done), 0)
            << errors();
        return out.str();
    };
    // Every section is dropped in Rust, whatever its name.
    p->handler_template = "fn {{name}}({{receiver}}) -> bool {\n{{#state}}\n    let _ = qb;\n{{/state}}\n{{#any}}x{{/any}}"
                          "    {{body}}\n    {{result}}\n}\n";
    EXPECT_EQ(handlers(), "\nfn qb_b_on_click(&mut self) -> bool {\n    let mut n: i64 = 0;\n    // ability.tick.a\n"
                          "    tick();\n    false\n}\n");
    // Shared state changes the receiver from &mut self to self: &Rc<Self>; the local, the body and
    // the result stay as they were.
    gen_context.shared_state = 1;
    EXPECT_EQ(handlers(), "\nfn qb_b_on_click(self: &Rc<Self>) -> bool {\n    let mut n: i64 = 0;\n"
                          "    // ability.tick.a\n    tick();\n    false\n}\n");
}

TEST_F(RustFormsTest, ModuleInputsAreAssignedInMain) {
    rust_templates t;
    // With an empty value template the values x and t add no lines of their own, which leaves just
    // the module's assignments in the body.
    t.set("value", "");
    // Both module variables have defaults, yet the expected body assigns x and t to them, because
    // the module block gives the inputs.
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"x\" { type = Int }\nability \"value\" \"t\" { type = String }\n"
                                      "data \"value\" \"x\" { of = ability.value.x }\n"
                                      "data \"value\" \"t\" { of = ability.value.t }\n"
                                      "module \"m\" {\n  source = \"./m\"\n  n = data.value.x.current\n"
                                      "  s = data.value.t.current\n}\n"},
                          {"m/main.qb", "variable \"n\" {\n  type = Int\n  default = 1\n}\n"
                                        "variable \"s\" {\n  type = String\n  default = \"a\"\n}\n"}}),
              0)
        << errors();
    strbuf body;
    ASSERT_EQ(gen_main_body(&body, &ctx, ctx.providers.data(), ctx.run_order), 0) << errors();
    // A copied type is assigned, any other is cloned.
    EXPECT_EQ(body.str(), "    // module.m\n    qv_m_n = x;\n    qv_m_s = t.clone();\n");
}
