/*
 * Writes the provider folder of a crate: provider.qb, a dependency line unless the crate is std,
 * and the template files. bind_rs_write_provider first turns down hints and items that match no
 * function, then passes the chosen functions one at a time to bind_rs_function, which adds to one
 * shared writer. provider_text runs after that, since it reads the handles, used enums and
 * abilities gathered there. A refused function is noted in skipped and the run goes on, while a
 * reported error ends it before the first file is written.
 */
#include "bind/rs_provider.h"

#include <cstring>
#include <set>

#include "base/diag.h"
#include "bind/library.h"
#include "bind/provider_text.h"
#include "bind/rs_function.h"
#include "bind/rs_types.h"

namespace {

bool matches_any(const bind_rs_crate *c, const std::string &hint) {
    for (const bind_rs_fn &f : c->functions)
        if (bind_rs_path_matches(c, hint, &f)) return true;
    return false;
}

void report_unknown(const bind_rs_crate *c, const bind_settings *s, const char *file, source_loc loc,
                    const std::string &name) {
    diag_error(file, loc, nullptr, "hint names item \"%s\", which %s %s does not have", name.c_str(),
               s->crate.value_or(c->crate_name).c_str(), s->version.value_or("").c_str());
}

// -?[0-9]+(\.[0-9]+)?: what a constant's value may be.
bool plain_number(const std::string &e) {
    // "-1.50" passes: digits is 1, the first loop stops at the point, frac is 3 and the second
    // loop ends at 5, the size. "1." has no digit after the point, "-" and ".5" have none before
    // it, and "0xff" stops at the x.
    size_t i = e.size() > 0 && e[0] == '-' ? 1 : 0;
    size_t digits = i;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9') i++;
    if (i == digits) return false;
    if (i == e.size()) return true;
    if (e[i] != '.') return false;
    size_t frac = ++i;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9') i++;
    return i > frac && i == e.size();
}

// An item may be the name, the full path or an end of the path that starts after a colon. For
// shop::io::MAX, io::MAX fits because character 13 - 7 - 1 = 5 is a colon; AX does not, as M
// stands before it. The strict size test keeps that index from wrapping below zero.
bool constant_listed(const bind_settings *s, const bind_rs_const &k) {
    if (s->items.empty()) return true;
    for (const std::string &e : s->items) {
        if (e == k.name || e == k.path) return true;
        if (e.size() < k.path.size() && k.path.compare(k.path.size() - e.size(), e.size(), e) == 0 &&
            k.path[k.path.size() - e.size() - 1] == ':')
            return true;
    }
    return false;
}

// A constant as provider.qb declares it, or "" when it is left out.
std::string constant_text(const bind_rs_const &k) {
    const bind_rs_type *t = k.type.get();
    if (k.expr == "\"\"") return "";
    if (t && t->kind == BIND_RS_REF && t->inner && t->inner->kind == BIND_RS_PRIMITIVE && t->inner->name == "str" &&
        !k.expr.empty() && k.expr[0] == '"') {
        // An escape or ${ would read differently in the configuration
        // language than in Rust.
        if (k.expr.size() < 2 || k.expr.back() != '"' || k.expr.find_first_of("\\$") != std::string::npos ||
            k.expr.find('"', 1) != k.expr.size() - 1)
            return "";
        // The expression still has its Rust quotes, so the format adds none.
        return strprintf("    constant \"%s\" {\n        type  = String\n        value = %s\n    }\n\n", k.name.c_str(),
                         k.expr.c_str());
    }
    // A number is kept only when its type has a language name and its expression is a plain
    // literal; `1 << 4` is left out.
    if (t && t->kind == BIND_RS_PRIMITIVE && t->name != "bool" && t->name != "char")
        if (const char *lang = bind_rs_primitive_lang(t->name))
            if (plain_number(k.expr))
                return strprintf("    constant \"%s\" {\n        type  = %s\n        value = %s\n    }\n\n",
                                 k.name.c_str(), lang, k.expr.c_str());
    return "";
}

// Paths come from the crate's JSON: escaped so none can end its string.
std::string quoted(const std::string &text) {
    strbuf sb;
    bind_append_quoted(&sb, text);
    return sb.str();
}

std::string provider_text(const bind_rs_writer &w) {
    const bind_rs_crate *c = w.crate;
    const bind_settings *s = w.settings;
    std::string out = "provider \"" + s->name + "\" {\n    lang = \"Rust\"\n\n";
    for (const bind_rs_handle &h : w.handles)
        out += h.borrowed ? "    handle \"" + h.name + "\" {\n        rs       = \"" + quoted(h.rust_type) +
                                "\"\n        borrowed = true\n    }\n\n"
                          : "    handle \"" + h.name + "\" {\n        rs = \"" + quoted(h.rust_type) + "\"\n    }\n\n";
    std::set<std::string> enum_names;
    for (size_t i = 0; i < c->items.size(); i++) {
        const bind_rs_item &e = c->items[i];
        // enum_used runs parallel to items. With no items listed, a data_free enum is written even
        // when it is not marked as used.
        if (!e.is_enum || !(w.enum_used[i] || (s->items.empty() && e.data_free))) continue;
        if (!enum_names.insert(e.lang_name).second) continue;  // a second enum of one language name
        out += "    enum \"" + e.lang_name + "\" {\n        rs     = \"" + quoted(e.path) + "\"\n        values = [";
        for (size_t v = 0; v < e.variant_names.size(); v++) out += (v ? ", " : "") + e.variant_names[v];
        out += "]\n    }\n\n";
    }
    std::set<std::string> constant_names;
    for (const bind_rs_const &k : c->constants) {
        if (!constant_listed(s, k)) continue;
        std::string text = constant_text(k);
        // Only a constant that yields text claims its name, so one left out does not block a later
        // one of the same name.
        if (!text.empty() && constant_names.insert(k.name).second) out += text;
    }
    out += w.ability_text.str() + w.data_text.str();
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    // Blocks end with a blank line; the loop above cuts the last one so that the brace follows
    // directly.
    return out + "}\n";
}

}  // namespace

// Returns 0 on success, 1 after a reported name, or else the code of the file write that failed.
// ability_count is set before the writes, so it is left alone only when a name was reported.
int bind_rs_write_provider(const bind_rs_crate *crate, const bind_settings *s, const std::string &folder,
                           strbuf *skipped, int *ability_count) {
    for (const bind_function_hints &h : s->function_hints)
        if (!matches_any(crate, h.name)) {
            report_unknown(crate, s, h.file, h.loc, h.name);
            return 1;
        }
    for (const std::string &item : s->items)
        if (!matches_any(crate, item)) {
            report_unknown(crate, s, s->file, s->loc, item);
            return 1;
        }
    bind_rs_writer w;
    bind_rs_writer_init(&w, crate, s, folder, skipped);
    for (const bind_rs_fn &f : crate->functions) {
        const bind_function_hints *hint = nullptr;
        // The first hint that matches wins; later ones for the same function have no effect.
        for (const bind_function_hints &h : s->function_hints)
            if (bind_rs_path_matches(crate, h.name, &f)) {
                hint = &h;
                break;
            }
        bool listed = false;
        if (!hint)
            for (const std::string &item : s->items) listed = listed || bind_rs_path_matches(crate, item, &f);
        // A hint binds a function even when items does not list it. With neither hints nor items,
        // trait methods are still passed over: they have to be asked for by name.
        if (!hint && !listed && (!s->items.empty() || f.trait_name)) continue;
        std::string reason;
        if (hint && !hint->variants.empty()) {
            for (const bind_function_hints &v : hint->variants) {
                if (bind_rs_function(&w, &f, hint, &v, &reason)) return 1;
                // Variants bound before the refusal stay; those after it are not tried.
                if (!reason.empty()) break;
            }
        } else if (bind_rs_function(&w, &f, hint, nullptr, &reason)) {
            return 1;
        }
        if (!reason.empty())
            strbuf_appendf(skipped, "Skipped %s::%s: %s\n",
                           f.owner_name.value_or(f.module_path.value_or("")).c_str(), f.name.c_str(), reason.c_str());
    }
    *ability_count = w.ability_count;
    if (int rc = bind_provider_file(folder, "provider.qb", provider_text(w))) return rc;
    // std comes with the Rust toolchain and needs no dependency line.
    if (s->crate.value_or(crate->crate_name) != "std")
        if (int rc = bind_provider_file(folder, "dependencies.toml", bind_rs_dependency_line(s))) return rc;
    for (const auto &[name, text] : w.files)
        if (int rc = bind_provider_file(folder, name, text)) return rc;
    return 0;
}
