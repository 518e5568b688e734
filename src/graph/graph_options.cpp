/*
 * Works out how a drawing is made from the caller's arguments, the environment and the project.
 * The locale check and the terminal check settle characters and colour, and each run-order item
 * gets an annotation slot taken from its ability's provider. The caller's struct is reset first,
 * so anything set in it by hand, such as the propagate callback, must be set after the fill.
 */
#include "graph/graph_options.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "project/context.h"
#include "provider/provider.h"

int locale_is_utf8() {
    static const char *const vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *var : vars) {
        const char *value = getenv(var);
        if (!value || !*value) continue;
        const char *dot = strchr(value, '.');
        // Without a dot the whole value is compared, so "UTF-8" alone matches. The part from '@'
        // on is cut, so "de_DE.utf8@euro" is compared as "utf8".
        const char *codeset = dot ? dot + 1 : value;
        std::string name(codeset, strcspn(codeset, "@"));
        return strcasecmp(name.c_str(), "UTF8") == 0 || strcasecmp(name.c_str(), "UTF-8") == 0;
    }
    return 0;
}

static int colour_wanted() {
    if (!isatty(1)) return 0;
    const char *no_colour = getenv("NO_COLOR");
    if (no_colour && *no_colour) return 0;
    const char *term = getenv("TERM");
    return term && *term && strcmp(term, "dumb") != 0;
}

// "library NAME" for a bound library's ability, "file" for the built-in
// open; none otherwise.
static std::optional<std::string> annotation_of(const project_context *root, const ability_decl &a) {
    if (a.provider_index < 0 || a.provider_index >= (int)root->providers.size()) return std::nullopt;
    const provider *p = root->providers[(size_t)a.provider_index];
    if (!p) return std::nullopt;
    const std::string &s = p->source;
    if (s.compare(0, 2, "C/") == 0) return "library " + s.substr(2);
    if (s.compare(0, 6, "Crate/") == 0) return "library " + s.substr(6);
    if (a.kind == "open" && (s == "Quillbay/c" || s == "Quillbay/rust")) return std::string("file");
    return std::nullopt;
}

void graph_options_fill(const project_context *root, const std::vector<int> &run_order, int depth, int ascii,
                        graph_options *out) {
    *out = graph_options();
    out->depth = depth < 1 ? 0 : depth;
    out->ascii = ascii ? 1 : !locale_is_utf8();
    out->colour = colour_wanted();
    int A = (int)root->abilities.size();
    for (int item : run_order) {
        // An item outside the abilities still pushes an empty slot, because annotations are
        // matched to items by run position.
        if (item >= 0 && item < A) out->annotations.push_back(annotation_of(root, root->abilities[(size_t)item]));
        else out->annotations.push_back(std::nullopt);
    }
}
