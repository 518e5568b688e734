/*
 * Turns the parsed C declarations and the user's hints into the text of provider.qb. Functions are
 * bound first, and that work collects ability text, data text, handles and enum marks in one
 * shared bind_c_writer. Only then are the header, handles, enums, constants, abilities and data
 * joined, because the handle and enum blocks depend on what binding recorded. Nonzero codes from
 * binding or writing go straight back to the caller.
 */
#include "bind/c_provider.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/diag.h"
#include "bind/c_function.h"
#include "bind/c_types.h"
#include "bind/hints.h"
#include "bind/provider_text.h"
#include "lang/lexer.h"

namespace {

// The first hint with the name wins; null when there is none. The pointer leads into
// s->function_hints, so that vector must not change while it is in use.
const bind_function_hints *hint_for(const bind_settings *s, const std::string &name) {
    for (const bind_function_hints &h : s->function_hints)
        if (h.name == name) return &h;
    return nullptr;
}

// Binds every hinted or wanted function in declaration order. 0, 1 or 2.
int bind_functions(bind_c_writer *w, strbuf *skipped) {
    const bind_c_decls *d = w->decls;
    const bind_settings *s = w->settings;
    for (const bind_c_function_decl &f : d->functions) {
        const bind_function_hints *hint = hint_for(s, f.name);
        std::optional<std::string> reason;
        // A hint is enough to bind a function that the wanted test would leave out.
        if (!hint && !bind_c_decl_wanted(d, s, f.name, f.file)) continue;
        if (f.variadic && (!hint || hint->variants.empty())) {
            reason = "is variadic; add variant hints";
        } else if (f.variadic) {
            // Each variant makes its own ability. The first one skipped ends the loop, giving one
            // "Skipped" line for the function, while abilities from earlier variants stay in the
            // writer.
            for (const bind_function_hints &v : hint->variants) {
                if (int rc = bind_c_function(w, &f, hint, &v, &reason)) return rc;
                if (reason) break;
            }
        } else if (int rc = bind_c_function(w, &f, hint, nullptr, &reason)) {
            return rc;
        }
        if (reason) strbuf_appendf(skipped, "Skipped %s: %s\n", f.name.c_str(), reason->c_str());
    }
    return 0;
}

// Being plain is required even of an enum that a bound function uses, as its names go into
// provider.qb unquoted. With a prefix set, the first constant may also qualify an enum whose own
// name does not.
bool enum_written(const bind_c_writer *w, size_t i) {
    const bind_c_enum &e = w->decls->enums[i];
    if (!bind_c_enum_plain(e)) return false;
    if (w->enum_used[i] || bind_c_decl_wanted(w->decls, w->settings, e.name, e.file)) return true;
    return !w->settings->prefix.empty() && !e.constants.empty() &&
           bind_c_decl_wanted(w->decls, w->settings, e.constants[0], e.file);
}

bool valid_utf8(const std::string &text) {
    // The encoding check is borrowed from the lexer, which would report bad text as an error; here
    // it only means leaving the constant out. diag_muted is a counter, so it must be lowered again
    // on the way out.
    diag_muted++;
    bool ok = source_check_encoding("", text.data(), text.size()) == 0;
    diag_muted--;
    return ok;
}

// The constant's type word: Int32 when the value fits in 32 bits, UInt64
// from 2 to the 63rd up, Int otherwise.
const char *constant_type(const std::string &value) {
    // Non-negative values are read unsigned so the upper half of the 64-bit range survives:
    // 2147483647 gives Int32, 2147483648 gives Int and 9223372036854775808 gives UInt64.
    if (value[0] != '-') {
        unsigned long long u = strtoull(value.c_str(), nullptr, 10);
        if (u >= (1ull << 63)) return "UInt64";
        return u <= INT32_MAX ? "Int32" : "Int";
    }
    // Here -2147483648 is still Int32 and -2147483649 becomes Int.
    long long v = strtoll(value.c_str(), nullptr, 10);
    return v >= INT32_MIN ? "Int32" : "Int";
}

void write_constants(const bind_c_writer *w, strbuf *sb) {
    const std::vector<bind_c_define> &defines = w->decls->defines;
    for (size_t i = 0; i < defines.size(); i++) {
        const bind_c_define &m = defines[i];
        // Only the definition in force after the headers: the last one.
        bool redefined = false;
        // A later definition counts even when it is not wanted itself; the name then gets no
        // constant at all.
        for (size_t k = i + 1; k < defines.size() && !redefined; k++) redefined = defines[k].name == m.name;
        if (redefined || !bind_c_decl_wanted(w->decls, w->settings, m.name, m.file)) continue;
        if (!bind_identifier_ok(m.name.c_str())) continue;  // no constant label can hold it
        if (m.is_text) {
            if (!valid_utf8(m.value)) continue;
            strbuf_appendf(sb, "    constant \"%s\" {\n        type  = String\n        value = \"", m.name.c_str());
            bind_append_quoted(sb, m.value);
            strbuf_append_str(sb, "\"\n    }\n\n");
        } else {
            strbuf_appendf(sb, "    constant \"%s\" {\n        type  = %s\n        value = %s\n    }\n\n", m.name.c_str(),
                           constant_type(m.value), m.value.c_str());
        }
    }
}

// provider.qb's header lines: label, language, includes, package and the
// include folder when a header lies beside the hints file.
void write_header(const bind_settings *s, strbuf *sb) {
    strbuf_append_str(sb, "provider \"");
    bind_append_quoted(sb, s->name);
    strbuf_append_str(sb, "\" {\n    lang     = \"C\"\n    includes = [");
    for (const std::string &h : s->headers) {
        strbuf_append_char(sb, '"');
        bind_append_quoted(sb, h);
        strbuf_append_str(sb, "\", ");
    }
    // Every header above was followed by a comma, so these fixed entries close the list correctly,
    // even when there are no headers.
    strbuf_append_str(sb, "\"stdarg.h\", \"stdio.h\", \"stdlib.h\", \"string.h\"]\n");
    if (s->package) {
        strbuf_append_str(sb, "    packages = [\"");
        bind_append_quoted(sb, *s->package);
        strbuf_append_str(sb, "\"]\n");
    }
    bool local = false;
    for (const std::string &h : s->headers) {
        struct stat st;
        local = local || (stat((s->folder + "/" + h).c_str(), &st) == 0 && S_ISREG(st.st_mode));
    }
    if (local) {
        // An absolute path keeps the flag valid from any working directory. realpath allocates the
        // result, hence the free; on failure it is null, the folder is written as given, and free
        // does nothing.
        char *real = realpath(s->folder.c_str(), nullptr);
        strbuf_append_str(sb, "    cflags   = [\"-I");
        bind_append_quoted(sb, real ? real : s->folder);
        strbuf_append_str(sb, "\"]\n");
        free(real);
    }
    strbuf_append_str(sb, "\n");
}

}  // namespace

int bind_c_write_provider(const bind_c_decls *decls, const bind_settings *s, const std::string &folder,
                          strbuf *skipped, int *ability_count) {
    // Hints are checked before any binding, so a misspelled function name stops the run before
    // ability files are written.
    for (const bind_function_hints &h : s->function_hints) {
        bool declared = false;
        for (const bind_c_function_decl &f : decls->functions) declared = declared || f.name == h.name;
        if (!declared) {
            diag_error(h.file, h.loc, nullptr, "hint names function \"%s\", which %s does not declare", h.name.c_str(),
                       s->headers.empty() ? "the library" : s->headers[0].c_str());
            return 1;
        }
    }
    bind_c_writer w;
    w.decls = decls;
    w.settings = s;
    w.folder = folder;
    // One mark per enum, at the same index as decls->enums; it must have its size before binding
    // starts, and enum_written reads it afterwards.
    w.enum_used.assign(decls->enums.size(), 0);
    if (int rc = bind_functions(&w, skipped)) return rc;

    strbuf sb;
    write_header(s, &sb);
    // handle_names and handle_c_names run in parallel. The C name is stored without its pointer,
    // so "struct db" is written as "struct db *".
    for (size_t i = 0; i < w.handle_names.size(); i++) {
        strbuf_appendf(&sb, "    handle \"%s\" {\n        c = \"", w.handle_names[i].c_str());
        bind_append_quoted(&sb, w.handle_c_names[i]);
        strbuf_append_str(&sb, " *\"\n    }\n\n");
    }
    for (size_t i = 0; i < decls->enums.size(); i++) {
        if (!enum_written(&w, i)) continue;
        const bind_c_enum &e = decls->enums[i];
        strbuf_appendf(&sb, "    enum \"%s\" {\n        c      = \"", e.name.c_str());
        bind_append_quoted(&sb, e.c_spelling);
        strbuf_append_str(&sb, "\"\n        values = [");
        for (size_t k = 0; k < e.constants.size(); k++)
            strbuf_appendf(&sb, "%s%s", k ? ", " : "", e.constants[k].c_str());
        strbuf_append_str(&sb, "]\n    }\n\n");
    }
    write_constants(&w, &sb);
    strbuf_append_str(&sb, w.ability_text.c_str());
    strbuf_append_str(&sb, w.data_text.c_str());
    // Blocks end with a blank line; the loop drops newlines until one is left, so the provider's
    // closing brace follows the last block directly.
    std::string text = sb.str();
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    text += "}\n";
    // Written after everything else has succeeded; *ability_count is left untouched on failure.
    if (int rc = bind_provider_file(folder, "provider.qb", text)) return rc;
    *ability_count = w.ability_count;
    return 0;
}
