// Template test helpers: expansions of one ability of the checked project.
#pragma once

#include <string>

#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/templates.h"
#include "gen/test_gen.h"

// Holds copies of the text and messages, so results of several expansions can be compared side by
// side.
struct expansion {
    int status = 0;
    std::string text;
    std::string errors;
};

// Both public helpers go through run, which finds the ability's type and owning provider in ctx. A
// project must therefore be checked first.
class TemplateTest : public GenTest {
protected:
    // The generator record is global, so it is emptied before and after each test to keep one
    // test's settings out of the next.
    void SetUp() override {
        GenTest::SetUp();
        gen_context = gen_context_record();
    }
    void TearDown() override {
        gen_context = gen_context_record();
        GenTest::TearDown();
    }
    // The template expanded for the named ability of ctx.
    expansion expand(const char *ability, const std::string &text) {
        return run(ability, text.c_str(), "", false);
    }
    // One placeholder of the named ability, written after `before` (the
    // start of its line).
    expansion place(const char *ability, const char *placeholder, const char *before = "") {
        return run(ability, placeholder, before, true);
    }

private:
    expansion run(const char *name, const char *text, const char *before, bool one) {
        expansion e;
        ability_decl *a = ability_named(name);
        if (!a) return e;
        const ability_type *type = gen_ability_type(&ctx, ctx.providers.data(), a);
        EXPECT_NE(type, nullptr) << name;
        if (!type) return e;
        const provider *owner = ctx.providers[(size_t)a->provider_index];
        // Set on each run, because ctx's provider list may have been refilled since the last one.
        gen_context.providers = ctx.providers.data();
        gen_context.provider_count = (int)ctx.providers.size();
        strbuf out;
        strbuf_append_str(&out, before);
        e.status = one ? gen_placeholder(&out, &ctx, ctx.providers.data(), a, type, owner, text)
                       : gen_expand_template(&out, &ctx, ctx.providers.data(), a, type, owner, text);
        // Drops the text that was put in front, leaving just what the placeholder wrote: with "  "
        // before it, the result starts at offset 2.
        e.text = out.str().substr(strlen(before));
        e.errors = errors();
        // Cleared after the messages are copied, so the next expansion in the same test reports
        // only its own.
        diag_list.clear();
        return e;
    }
};
