// Benchmark program, run by bench/gen.sh: loads, checks and generates a
// project folder against provider folders read as they are, prints the
// time of each step in milliseconds and writes the program to OUT.
//
//   gen_bench PROJECT OUT SOURCE=FOLDER...
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/mem.h"
#include "check/check.h"
#include "gen/program.h"
#include "project/context.h"
#include "project/loader.h"
#include "provider/provider.h"

// The steady clock never goes backwards, so a change of the system time cannot distort a
// measurement.
static double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gen_bench PROJECT OUT SOURCE=FOLDER...\n");
        return 2;
    }
    // Must come before chdir, or a relative OUT would be resolved inside the project folder.
    std::string out_path = std::filesystem::absolute(argv[2]).string();
    if (chdir(argv[1]) != 0) {
        perror(argv[1]);
        return 2;
    }
    project_context ctx;
    // Owns the providers while ctx holds bare pointers to them. Each sits in its own allocation,
    // so growing this vector does not move them.
    std::vector<std::unique_ptr<provider>> owned;
    auto start = std::chrono::steady_clock::now();
    int rc = project_load(&ctx);
    template_ext = ctx.lang == "Rust" ? "rs" : "c";
    for (int i = 3; rc == 0 && i < argc; i++) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        owned.push_back(std::make_unique<provider>());
        std::string folder = arg.substr(eq + 1);
        // The text before the first equals sign is the source, and the last path component is the
        // name: a/b=/x/foo gives a/b and foo. Without a slash, npos + 1 wraps to 0 and the whole
        // folder is the name.
        rc = provider_read(folder, arg.substr(0, eq), folder.substr(folder.rfind('/') + 1), owned.back().get());
        ctx.providers.push_back(owned.back().get());
    }
    double load = ms_since(start);
    start = std::chrono::steady_clock::now();
    // After a failure the later steps are skipped, yet all three times are still printed.
    if (rc == 0) rc = project_check_loaded(&ctx);
    double check = ms_since(start);
    strbuf text;
    start = std::chrono::steady_clock::now();
    if (rc == 0) rc = gen_program(&ctx, ctx.providers.data(), *ctx.root_run_order, &text);
    double generate = ms_since(start);
    // Writing happens after the last measurement, so disk time is not part of generate.
    if (rc == 0 && write_file_atomic(out_path, text.str()) != 0) rc = 2;
    printf("load %.0f\ncheck %.0f\ngenerate %.0f\n", load, check, generate);
    project_context_free(&ctx);
    return rc;
}
