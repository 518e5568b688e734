// Benchmark helper, run by bench/plan.sh in an initialized project folder.
//
//   plan_record_bench          records the state an apply of the first plan
//                              leaves (the generated source, a stand-in
//                              program and its copies at the export paths,
//                              the state file) without building anything,
//                              so that the next plan finds no change
//   plan_record_bench -time    prints how long each step of a plan takes
//                              against the recorded state: processor
//                              milliseconds, which a busy machine disturbs
//                              less than the clock on the wall
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/digest.h"
#include "base/files.h"
#include "cli/env.h"
#include "cli/load_checked.h"
#include "cli/plan_compute.h"
#include "project/context.h"

static double cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int time_steps() {
    project_context ctx;
    tracked_state old;
    plan p;
    double start = cpu_ms();
    int rc = project_load_checked(&ctx, 0);
    double load = cpu_ms() - start;
    start = cpu_ms();
    if (rc == 0) rc = state_read(selected_env_paths.state_path, &old);
    double read = cpu_ms() - start;
    start = cpu_ms();
    if (rc == 0) rc = plan_compute(&ctx, old, nullptr, 0, &p);
    double compute = cpu_ms() - start;
    printf("load-and-check %.0f\nstate-read %.0f\nplan-compute %.0f\nchanges %zu\n", load, read, compute,
           p.changes.size());
    project_context_free(&ctx);
    return rc;
}

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "-time") == 0) return time_steps();
    project_context ctx;
    plan p;
    int rc = project_load_checked(&ctx, 0);
    if (rc == 0) rc = plan_compute(&ctx, tracked_state(), nullptr, 0, &p);
    if (rc != 0) return rc;
    const env_paths &paths = selected_env_paths;
    std::string program = "stand-in\n";
    if (mkdir_parents(paths.build_dir) != 0 ||
        write_file_atomic(paths.build_dir + (ctx.lang == "Rust" ? "/main.rs" : "/main.c"), p.source.str()) != 0 ||
        write_file_atomic(paths.app_path, program) != 0) {
        perror(paths.build_dir.c_str());
        return 2;
    }
    state_set_file(&p.new_state, paths.app_path, sha256_hex(program));
    for (state_export &x : p.new_state.exports) {
        size_t slash = x.path.rfind('/');
        if ((slash != std::string::npos && mkdir_parents(x.path.substr(0, slash)) != 0) ||
            write_file_atomic(x.path, program) != 0) {
            perror(x.path.c_str());
            return 2;
        }
        x.hash = sha256_hex(program);
    }
    rc = state_write(paths.state_path, p.new_state);
    project_context_free(&ctx);
    return rc;
}
