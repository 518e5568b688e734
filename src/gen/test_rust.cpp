/*
 * Prepares the global generator record for Rust tests and checks their projects against one shared
 * Rust provider. The record is reset before each test, again before each check, and once more at
 * teardown, where the Rust flag is also cleared. State marks can be set only after a check has
 * filled ctx.
 */
#include "gen/test_rust.h"

#include "gen/gen_context.h"
#include "provider/provider.h"

// Read once per process and shared by the tests; a failed read is remembered too, as null.
provider *rust_core() {
    static provider *p = [] {
        auto *read = new provider();
        std::string saved = template_ext;
        template_ext = "rs";
        int rc = provider_read(std::string(QB_SOURCE_DIR) + "/providers/Quillbay/rust/2.3.0", "Quillbay/rust", "2.3.0",
                               read);
        template_ext = saved;
        return rc == 0 ? read : nullptr;
    }();
    return p;
}

static void rust_record_reset() {
    gen_context = gen_context_record();
    gen_context.is_rust = 1;
}

void RustGenTest::SetUp() {
    GenTest::SetUp();
    rust_record_reset();
}

void RustGenTest::TearDown() {
    rust_record_reset();
    gen_context.is_rust = 0;
    GenTest::TearDown();
}

int RustGenTest::check_rust(const std::map<std::string, std::string> &files, const std::vector<provider *> &extra) {
    std::map<std::string, std::string> all = files;
    // emplace keeps an intent.qb the caller supplied, so this one is only a default.
    all.emplace("intent.qb", "quillbay {\n  type_app { exec = { lang = \"Rust\", standard = \"2021\" } }\n}\n");
    rust_record_reset();
    std::vector<provider *> providers{rust_core()};
    providers.insert(providers.end(), extra.begin(), extra.end());
    int rc = check(all, providers);
    // Set after the check because the pointer refers to ctx's own provider list.
    gen_context.providers = ctx.providers.data();
    gen_context.provider_count = (int)ctx.providers.size();
    return rc;
}

value_decl *RustGenTest::local_named(ability_decl *function, const char *name) {
    for (value_decl &v : function->locals)
        if (v.name == name) return &v;
    ADD_FAILURE() << "no local " << name;
    return nullptr;
}

// The function must point into ctx.abilities, since its mark's position comes from pointer
// subtraction. The record's index is stored as 1 although it sits at position 0.
void RustGenTest::mark_state_function(ability_decl *function, bool context) {
    if (!gen_needs_state_of(&ctx)) {
        gen_context.needs_state_records.assign(1, needs_state_record());
        gen_context.needs_state_records[0].ctx = &ctx;
        ctx.needs_state_index = 1;
    }
    needs_state_record *r = gen_needs_state_of(&ctx);
    std::vector<unsigned char> &marks = context ? r->rust_context_marks : r->rust_state_marks;
    marks.resize(ctx.abilities.size());
    marks[(size_t)(function - ctx.abilities.data())] = 1;
}
