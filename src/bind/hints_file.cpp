// Reading a hints file (the bind block and the blocks beside it) and the
// settings of header mode.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/files.h"
#include "bind/hints.h"
#include "lang/parser.h"
#include "lang/syntax.h"
#include "project/context.h"

namespace {

// In the order "Did you mean" offers them.
const char *const bind_block_keys[] = {"header", "package", "version", "prefix", "skip",
                                       "crate",  "items",   "features", "path"};
constexpr int bind_block_key_count = (int)(sizeof bind_block_keys / sizeof *bind_block_keys);

const char header_message[] = "header must be a header name in quotes or a list of them";

// Gives 1 in every case, so callers can report and fail in a single return statement. The
// attribute lets the compiler check the arguments against fmt.
__attribute__((format(printf, 3, 4))) int report(const char *file, source_loc loc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(file, loc, nullptr, false, fmt, ap);
    va_end(ap);
    return 1;
}

// package, version, crate or path: a non-empty text in quotes that
// passes the key's rule.
int read_single_text(const syntax_attr *a, std::optional<std::string> *out) {
    // An empty text is refused along with a value that is not plain text, so a set optional never
    // holds "". crate_folder in the crate reader relies on this when it looks at the first
    // character of path.
    const expr_node *v = a->value;
    const char *text = bind_hint_text(v);
    if (!text || !*text) return report(v->file, v->loc, "%s must be text in quotes", a->name);
    // A bad version gets its own report because a text in quotes can still be unfit as a folder
    // name, for example "..". A path has no rule beyond being non-empty.
    if (strcmp(a->name, "version") == 0 && !bind_version_ok(text)) {
        bind_version_report(v->file, v->loc, text);
        return 1;
    }
    if ((strcmp(a->name, "package") == 0 && !bind_package_ok(text)) ||
        (strcmp(a->name, "crate") == 0 && !bind_crate_ok(text)))
        return report(v->file, v->loc, "%s must be text in quotes", a->name);
    *out = text;
    return 0;
}

// Stores one attribute in the field of its key. The list keys append through
// bind_hints_read_names, while the single texts replace the field's value.
int read_setting(const syntax_attr *a, bind_settings *s) {
    const char *key = a->name;
    const expr_node *v = a->value;
    if (strcmp(key, "header") == 0) {
        // Both spellings end in s->headers: "zlib.h" adds one entry and ["a.h", "b.h"] adds two.
        // An empty list is accepted here and adds nothing, so read_bind_block later treats the
        // block as having no header.
        if (v->kind == EXPR_LIST) return bind_hints_read_names(v, header_message, &s->headers, bind_header_ok);
        const char *text = bind_hint_text(v);
        if (!text || !bind_header_ok(text)) return report(v->file, v->loc, "%s", header_message);
        s->headers.push_back(text);
        return 0;
    }
    if (strcmp(key, "package") == 0) return read_single_text(a, &s->package);
    if (strcmp(key, "version") == 0) return read_single_text(a, &s->version);
    if (strcmp(key, "crate") == 0) return read_single_text(a, &s->crate);
    if (strcmp(key, "path") == 0) return read_single_text(a, &s->path);
    if (strcmp(key, "prefix") == 0)
        return bind_hints_read_names(v, "prefix must be a list of name beginnings, e.g. [\"sqlite3_\", \"SQLITE_\"]",
                                     &s->prefix);
    if (strcmp(key, "skip") == 0)
        return bind_hints_read_names(v, "skip must be a list of names, e.g. [\"sqlite3_trace\"]", &s->skip);
    if (strcmp(key, "items") == 0)
        return bind_hints_read_names(v, "items must be a list of paths, e.g. [\"Connection::open\"]", &s->items);
    if (strcmp(key, "features") == 0)
        return bind_hints_read_names(v, "features must be a list of cargo features, e.g. [\"bundled\"]",
                                     &s->features, bind_feature_ok);
    // Points at the key itself, where the branches above report at the value. The suggestion is
    // drawn from bind_block_keys, so a new key belongs in that table as well as in a branch here.
    diag_error(a->file, a->loc, did_you_mean(key, bind_block_keys, bind_block_key_count),
               "unknown hint \"%s\" in %s", key, "bind");
    return 1;
}

// Fills only the fields the bind block owns and does not reset *s, since the folder and hints from
// blocks placed earlier in the file are already there.
int read_bind_block(const syntax_block *b, bind_settings *s) {
    s->name = b->label1;
    s->file = b->file;
    s->loc = b->loc;
    // The label names the provider folder.
    if (name_check(b->label1, b->file, b->loc)) return 1;
    const syntax_body *body = b->body;
    // Stops at the first bad setting, so one run reports one error and *s may be left partly
    // filled.
    for (int i = 0; i < body->attr_count; i++)
        if (read_setting(&body->attrs[i], s)) return 1;
    const char *label = b->label1;
    if (body->block_count > 0) {
        const syntax_block *nested = &body->blocks[0];
        return report(nested->file, nested->loc, "bind \"%s\" takes settings only; write function blocks beside it",
                      label);
    }
    // Tested only after all settings are read, since header and crate may come in any order.
    // Together with the next test, exactly one source language remains: headers without a crate,
    // or a crate without headers.
    if (s->headers.empty() && !s->crate)
        return report(b->file, b->loc,
                      "bind \"%s\" needs header = \"<name>.h\" (a C library) or crate = \"<name>\" (a Rust crate)",
                      label);
    if (!s->headers.empty() && s->crate)
        return report(b->file, b->loc, "bind \"%s\" names both a header and a crate; a bind block reads one", label);
    return 0;
}

}  // namespace

// "libs/z.bind.qb" gives "libs", "/z.bind.qb" gives "/" and "z.bind.qb" gives ".". The root needs
// its own case because cutting at the first character would leave an empty text.
std::string bind_hints_folder(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? std::string("/") : std::string(path, slash - path);
}

int bind_hints_read_file(const char *path, bind_settings *s) {
    *s = bind_settings();
    // The file is read before anything else can change errno, which the message needs. An
    // unreadable file gives 2, whereas errors in its contents give 1.
    std::optional<std::string> text = read_file(path);
    if (!text) {
        diag_error_noloc("cannot read %s: %s", path, strerror(errno));
        return 2;
    }
    syntax_body *body = parse_source(path, text->c_str(), text->size());
    if (!body) return 1;
    s->folder = bind_hints_folder(path);
    // Settings belong inside the bind block, so a single attribute at the top level refuses the
    // file, whatever its blocks hold.
    if (body->attr_count > 0) {
        const syntax_attr *a = &body->attrs[0];
        diag_error(a->file, a->loc, nullptr,
                   "a hints file holds a bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks");
        return 1;
    }
    bool taken = false;
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block *b = &body->blocks[i];
        bool one_label = b->label_count == 1;
        // A second bind block fails the !taken test and lands in the final else, as does a block
        // with an unknown kind or a label count other than one. The function and struct blocks may
        // stand before or after the bind block.
        if (strcmp(b->kind, "bind") == 0 && one_label && !taken) {
            taken = true;
            if (read_bind_block(b, s)) return 1;
        } else if (strcmp(b->kind, "struct") == 0 && one_label) {
            bind_struct_pin pin;
            if (bind_hints_read_struct(b, &pin)) return 1;
            s->struct_pins.push_back(std::move(pin));
        } else if (strcmp(b->kind, "function") == 0 && one_label) {
            bind_function_hints hints;
            if (bind_hints_read_function(b, 0, &hints)) return 1;
            s->function_hints.push_back(std::move(hints));
        } else {
            diag_error(b->file, b->loc, nullptr,
                       "expected one bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks");
            return 1;
        }
    }
    // A file with only function blocks, or an empty one, ends here. No block exists to point at,
    // so the error is placed at the start of the file.
    if (!taken) {
        diag_error(path, loc_make(1, 1), nullptr, "the hints file has no bind \"<library>\" { header = \"<name>.h\" } block");
        return 1;
    }
    return 0;
}

int bind_hints_from_header(const char *header, const char *package, bind_settings *s) {
    *s = bind_settings();
    if (!bind_header_ok(header)) {
        diag_error_noloc("%s", header_message);
        return 1;
    }
    s->headers.push_back(header);
    const char *slash = strrchr(header, '/');
    // Builds the label from the last path part without its ".h": "curl/curl.h" gives "curl", while
    // "foo.hpp" keeps its ending. The size test keeps size() - 2 from wrapping around on a
    // one-letter name.
    std::string name = slash ? slash + 1 : header;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".h") == 0) name.resize(name.size() - 2);
    s->name = name;
    // The derived label must meet the same rule as a written one. There is no source file, so no
    // place is passed. A null package simply leaves the field unset.
    if (name_check(name.c_str(), nullptr, 0)) return 1;
    if (package) {
        if (!bind_package_ok(package)) {
            diag_error_noloc("package must be text in quotes");
            return 1;
        }
        s->package = package;
    }
    s->folder = ".";
    return 0;
}
