// Test driver: Mermaid text on standard input, the drawing on standard
// output, or "Error: MESSAGE" on standard error with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graph/flowchart/flowchart.h"

// Returns false only when the option name does not match, so that main can try the next name. A
// matching name with a bad number ends the program instead.
static bool read_number(const char *arg, const char *name, int32_t *value) {
    size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0) return false;
    char *end = nullptr;
    long v = strtol(arg + n, &end, 10);
    // Rejects an empty value, trailing characters and numbers outside 32 bits, so `-border=2x` is
    // an error and not 2.
    if (end == arg + n || *end || v < INT32_MIN || v > INT32_MAX) {
        fprintf(stderr, "Error: invalid value in option %s\n", arg);
        exit(1);
    }
    *value = (int32_t)v;
    return true;
}

int main(int argc, char **argv) {
    oom_handler_install();
    flowchart_options options = {0, 0, 0, 0};
    // A repeated option overwrites the earlier value, so the last one counts.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-ascii") == 0) {
            options.ascii = 1;
        } else if (!read_number(argv[i], "-padding-x=", &options.padding_x) &&
                   !read_number(argv[i], "-padding-y=", &options.padding_y) &&
                   !read_number(argv[i], "-border=", &options.border)) {
            fprintf(stderr, "Error: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    std::string text;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, got);

    strbuf out;
    char *error = nullptr;
    int rc = flowchart_render(text.data(), text.size(), &options, 0, &out, &error);
    // A failed call leaves `out` as it was, so the second attempt can append to the same buffer.
    if (rc && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
        free(error);
        error = nullptr;
        rc = flowchart_render(text.data(), text.size(), &options, 1, &out, &error);
    }
    if (rc) {
        fprintf(stderr, "Error: %s\n", error ? error : "the flowchart cannot be drawn");
        free(error);
        return 1;
    }
    // Written by length, with no line feed added.
    fwrite(out.c_str(), 1, out.len, stdout);
    return 0;
}
