// Fuzzes loading and checking a project: the input is main.qb (and, after
// its first NUL byte, variables.qbvars) beside a fixed intent.qb and a
// module folder ./m, checked against the fixture providers (and the
// built-in ones once they ship), read once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/files.h"
#include "check/check.h"
#include "check/expr_check.h"
#include "check/fixture_providers.h"
#include "check/run_order.h"
#include "lang/syntax.h"
#include "project/context.h"
#include "project/loader.h"

namespace {

const char intent_text[] =
    "quillbay {\n"
    "  type_app { exec = { lang = \"C\", standard = \"c11\" } }\n"
    "  lib_provider {\n"
    "    tally = { source = \"Fixture/tally\", version = \"1.0.0\" }\n"
    "  }\n"
    "}\n";

const char module_text[] =
    "variable \"limit\" {\n"
    "  type    = Int\n"
    "  default = 3\n"
    "}\n"
    "constant \"scale\" {\n"
    "  type    = Float\n"
    "  default = 1.5\n"
    "}\n"
    "ability \"value\" \"count\" {\n"
    "  type = Int\n"
    "}\n"
    "ability \"counter\" \"c\" {\n"
    "  start = var.limit\n"
    "}\n"
    "output \"limit\" {\n"
    "  value = var.limit\n"
    "}\n";

std::string folder;
std::vector<provider *> providers;

void write_or_die(const std::string &path, const char *bytes, size_t size) {
    if (write_file_atomic(path, std::string(bytes, size)) != 0) abort();
}

void remove_folder() {
    if (chdir("/") != 0) return;
    for (const char *name : {"/main.qb", "/variables.qbvars", "/intent.qb", "/m/main.qb"})
        unlink((folder + name).c_str());
    rmdir((folder + "/m").c_str());
    rmdir(folder.c_str());
}

void set_up() {
    char pattern[] = "/tmp/qb-check-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    folder = pattern;
    atexit(remove_folder);
    if (chdir(folder.c_str()) != 0 || mkdir("m", 0700) != 0) abort();
    write_or_die("intent.qb", intent_text, sizeof intent_text - 1);
    write_or_die("m/main.qb", module_text, sizeof module_text - 1);
    provider *tally = fixture_provider("tally", "c");
    if (!tally) abort();
    providers.push_back(tally);
    if (provider *c = builtin_provider("Quillbay/c")) providers.push_back(c);
    diag_reset();
}

// Types every attribute expression of the bodies, nested blocks included,
// as no scope sees them: whatever the check left, typing must not crash.
void type_attributes(project_context *ctx, const syntax_body *body) {
    std::vector<const syntax_body *> pending{body};
    while (!pending.empty()) {
        const syntax_body *b = pending.back();
        pending.pop_back();
        for (int i = 0; i < b->attr_count; i++) expr_check(ctx, nullptr, b->attrs[i].value, 0);
        for (int i = 0; i < b->block_count; i++) pending.push_back(b->blocks[i].body);
    }
}

void type_every_attribute(project_context *ctx) {
    for (ability_decl &a : ctx->abilities) type_attributes(ctx, a.body);
    for (ability_decl &d : ctx->data_blocks) type_attributes(ctx, d.body);
    for (value_decl &v : ctx->values)
        if (v.value) expr_check(ctx, nullptr, v.value, 0);
    for (output_decl &o : ctx->outputs) expr_check(ctx, nullptr, o.value, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (folder.empty()) set_up();
    const char *text = (const char *)data;
    const char *nul = (const char *)memchr(text, 0, size);
    size_t main_size = nul ? (size_t)(nul - text) : size;
    write_or_die("main.qb", text, main_size);
    if (nul)
        write_or_die("variables.qbvars", nul + 1, size - main_size - 1);
    else
        unlink("variables.qbvars");

    json_mode = true;
    size_t mark = syntax_arena_mark();
    {
        project_context ctx;
        if (project_load(&ctx) == 0) {
            ctx.providers = providers;
            // A failed check leaves dependencies half collected: ordering
            // them must still end (in a cycle report or an order).
            if (project_check_loaded(&ctx) != 0) run_order_compute(&ctx);
            type_every_attribute(&ctx);
            for (module_decl &m : ctx.modules)
                for (auto &instance : m.instances) type_every_attribute(instance.get());
        }
        project_context_free(&ctx);
    }
    diag_reset();
    syntax_arena_release(mark);
    return 0;
}
