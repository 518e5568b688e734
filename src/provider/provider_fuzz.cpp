// Fuzzes the reading of provider.qb (needs prescan, provider settings,
// handles, enums, constants, data kinds, attribute declarations) and the
// schema writers on whatever reads successfully.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "lang/syntax.h"
#include "provider/provider.h"
#include "provider/schema.h"

// Made on the first input and reused; later inputs overwrite provider.qb in it.
static std::string folder;

// The file goes first, since rmdir removes only an empty folder.
static void remove_folder() {
    unlink((folder + "/provider.qb").c_str());
    rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (folder.empty()) {
        char pattern[] = "/tmp/qb-provider-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) abort();
        folder = pattern;
        atexit(remove_folder);
    }
    FILE *f = fopen((folder + "/provider.qb").c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    json_mode = true;
    // The records borrow from the syntax arena, so the mark is released only after both passes
    // have destroyed theirs.
    size_t mark = syntax_arena_mark();
    // Each input is read as a Rust and as a C project, since template_ext changes which files and
    // declarations are read.
    for (const char *ext : {"rs", "c"}) {
        template_ext = ext;
        provider p;
        if (provider_read(folder, "Fuzz/p", "1.0.0", &p) == 0) {
            cJSON *j = schema_provider_json(&p, nullptr);
            strbuf out;
            schema_write_text(j, &out);
            cJSON_Delete(j);
        }
        diag_reset();
    }
    // Puts back the default, so the next input starts from the same state.
    template_ext = "c";
    syntax_arena_release(mark);
    return 0;
}
