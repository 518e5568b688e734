// Test tool: generates the program of a project folder against provider
// folders read as they are (no installation, no approval) and prints it.
//
//   gen_print [-provider SOURCE=FOLDER]... [-overlay DIR] [-spans] PROJECT
//
// -overlay DIR: when DIR/SOURCE exists, its files are laid over a copy of
// that provider's folder first (templates a test needs that the folder
// does not ship yet). The check's or the generation's status is the exit
// status; the text is printed only when generation succeeds.
//
// -spans: the program is generated a second time with location spans
// marked; the text without its markers must be the same byte for byte, and
// every span record must name its origin (status 3 otherwise).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "check/check.h"
#include "gen/gen_context.h"
#include "gen/program.h"
#include "project/context.h"
#include "project/loader.h"
#include "provider/provider.h"

namespace fs = std::filesystem;

struct provider_arg {
    std::string source;
    std::string folder;
};

static int usage() {
    fprintf(stderr, "usage: gen_print [-provider SOURCE=FOLDER]... [-overlay DIR] [-spans] PROJECT\n");
    return 2;
}

// A copy of the folder with the overlay's files over it, in scratch.
static std::string overlaid(const provider_arg &a, const std::string &overlay, const fs::path &scratch) {
    fs::path layer = fs::path(overlay) / a.source;
    if (overlay.empty() || !fs::is_directory(layer)) return a.folder;
    fs::path copy = scratch / a.source / fs::path(a.folder).filename();
    fs::create_directories(copy);
    auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(a.folder, copy, opts);
    fs::copy(layer, copy, opts);
    return copy.string();
}

// The lowest three bytes from 1 to 31, other than 9 to 13, that the text
// does not hold.
static std::string free_markers(const std::string &text) {
    std::string markers;
    for (int c = 1; c < 32 && markers.size() < 3; c++)
        if ((c < 9 || c > 13) && text.find((char)c) == std::string::npos) markers += (char)c;
    return markers;
}

// Regenerates with spans marked and compares the unmarked text. 0 or 3.
static int check_spans(project_context *ctx, const std::vector<int> &order, const std::string &plain) {
    std::string markers = free_markers(plain);
    if (markers.size() < 3) return 0;
    std::vector<gen_span> spans;
    int count = 0;
    gen_context.span_list = &spans;
    gen_context.span_count = &count;
    gen_context.span_markers = markers.c_str();
    strbuf marked;
    int rc = gen_program(ctx, ctx->providers.data(), order, &marked);
    gen_context.span_list = nullptr;
    gen_context.span_count = nullptr;
    gen_context.span_markers = nullptr;
    std::string text = marked.str(), stripped;
    size_t opened = 0, closed = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == markers[0]) {
            opened++;
            while (i < text.size() && text[i] != markers[1]) i++;
        } else if (text[i] == markers[2]) {
            closed++;
        } else {
            stripped += text[i];
        }
    }
    bool named = true;
    for (const gen_span &s : spans) named = named && (s.kind == 'n' || !s.name.empty());
    if (rc == 0 && stripped == plain && opened == spans.size() && closed == spans.size() && named) return 0;
    fprintf(stderr, "gen_print: the text with spans marked differs (%zu spans, %zu opened, %zu closed)\n",
            spans.size(), opened, closed);
    return 3;
}

static int run(const std::vector<provider_arg> &args, const std::string &overlay, const std::string &project,
               const fs::path &scratch, bool spans) {
    if (chdir(project.c_str()) != 0) {
        perror(project.c_str());
        return 2;
    }
    project_context ctx;
    std::vector<std::unique_ptr<provider>> owned;
    int rc = project_load(&ctx);
    if (rc == 0) {
        template_ext = ctx.lang == "Rust" ? "rs" : "c";
        for (const provider_arg &a : args) {
            std::string folder = overlaid(a, overlay, scratch);
            owned.push_back(std::make_unique<provider>());
            rc = provider_read(folder, a.source, fs::path(folder).filename().string(), owned.back().get());
            if (rc) break;
            ctx.providers.push_back(owned.back().get());
        }
    }
    if (rc == 0) rc = project_check_loaded(&ctx);
    if (rc == 0) {
        const std::vector<int> &order = ctx.root_run_order ? *ctx.root_run_order : ctx.run_order;
        strbuf out;
        rc = gen_program(&ctx, ctx.providers.data(), order, &out);
        if (rc == 0 && spans) rc = check_spans(&ctx, order, out.str());
        if (rc == 0) fwrite(out.c_str(), 1, out.len, stdout);
    }
    project_context_free(&ctx);
    return rc;
}

int main(int argc, char **argv) {
    std::vector<provider_arg> providers;
    std::string overlay, project;
    bool spans = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-provider") == 0 && i + 1 < argc) {
            std::string arg = argv[++i];
            size_t eq = arg.find('=');
            if (eq == std::string::npos) return usage();
            providers.push_back(provider_arg{arg.substr(0, eq), fs::absolute(arg.substr(eq + 1)).string()});
        } else if (strcmp(argv[i], "-overlay") == 0 && i + 1 < argc) {
            overlay = fs::absolute(argv[++i]).string();
        } else if (strcmp(argv[i], "-spans") == 0) {
            spans = true;
        } else if (argv[i][0] == '-' || !project.empty()) {
            return usage();
        } else {
            project = argv[i];
        }
    }
    if (project.empty()) return usage();
    std::string pattern = (fs::temp_directory_path() / "gen_print-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    int rc = run(providers, overlay, fs::absolute(project).string(), pattern, spans);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return rc;
}
