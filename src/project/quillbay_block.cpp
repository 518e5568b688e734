/*
 * Reads the quillbay block into the project context and later settles which provider each entry
 * stands for. quillbay_block_read checks the block's place and shape, passes nested export and
 * lib_provider blocks to their readers as it meets them, and reads type_app last.
 * providers_resolve then works on the language and provider list left in the context, so it has to
 * run after reading. A failed check reports through diag_error and returns 1 up the call chain,
 * and whatever was stored before it stays in the context.
 */
#include "project/quillbay_block.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "lang/syntax_util.h"
#include "project/context.h"

// A template with no parts is the empty string "" and counts as plain; a single part counts only
// if it is literal text.
static bool is_plain_text(const expr_node *e) {
    return e && e->kind == EXPR_TEMPLATE && (e->part_count == 0 || (e->part_count == 1 && !e->parts[0].is_expr));
}

// Writes *out only on success, and accepts "" as a value. The error path reads the position from
// value, so value must not be null.
int setting_plain_string(const expr_node *value, const char *what, std::string *out) {
    if (!is_plain_text(value)) {
        diag_error(value->file, value->loc, nullptr, "%s must be a plain string in quotes", what);
        return 1;
    }
    *out = value->part_count ? value->parts[0].text : "";
    return 0;
}

// Stops at the first key that is in neither slot of allowed. The object must already be known to
// be an EXPR_OBJECT, because its items are read without a check of the kind.
int setting_report_unknown(const expr_node *object, const char *const allowed[2], const char *where) {
    for (int i = 0; i < object->item_count; i++) {
        const object_item &item = object->items[i];
        if (strcmp(item.key, allowed[0]) == 0 || strcmp(item.key, allowed[1]) == 0) continue;
        diag_error(item.file, item.loc, did_you_mean(item.key, allowed, 2), "unknown setting \"%s\" in %s", item.key,
                   where);
        return 1;
    }
    return 0;
}

// Accepts exactly one slash with text on both sides: "a/b" passes, while "ab", "/b", "a/" and
// "a/b/c" do not.
bool is_provider_source(const char *text) {
    const char *slash = strchr(text, '/');
    if (!slash || slash == text || slash[1] == '\0' || strchr(slash + 1, '/')) return false;
    for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // The cast and the c < 128 test come before isalnum, which is undefined for negative
        // values and may accept high bytes in some locales. The slash can be allowed here because
        // the count was settled above.
        if (!(c < 128 && isalnum(c)) && c != '-' && c != '_' && c != '/') return false;
    }
    return true;
}

// The first column is the name a project writes; the other two are what providers_resolve puts in
// its place for C or for Rust.
static const struct {
    const char *family, *c_member, *rust_member;
} provider_families[] = {
    {"Quillbay/core", "Quillbay/c", "Quillbay/rust"},
    {"Quillbay/gui", "Quillbay/gtk3", "Quillbay/gtk-rs"},
    {"Quillbay/game", "Quillbay/curses", "Quillbay/bracket-lib"},
};

// Either out pointer may be null when the caller doesn't need that member. Both are left untouched
// when the name is not a family.
bool provider_family_members(const char *name, const char **c_member, const char **rust_member) {
    for (const auto &f : provider_families) {
        if (strcmp(name, f.family) == 0) {
            if (c_member) *c_member = f.c_member;
            if (rust_member) *rust_member = f.rust_member;
            return true;
        }
    }
    return false;
}

// Returns a pointer into path, not a copy, so it lives only as long as path does.
static const char *last_component(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// PATH's folders and name, with "." and ".." taken away; a relative path
// starts from the working folder.
static std::vector<std::string> path_parts(const std::string &path) {
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        // With a null buffer getcwd allocates the result, hence the free. If it fails, the path is
        // taken from the root, and free of null does nothing.
        char *cwd = getcwd(nullptr, 0);
        whole = std::string(cwd ? cwd : "") + "/" + path;
        free(cwd);
    }
    return path_parts_normal(whole, nullptr);
}

static bool ends_with(const std::string &text, const char *end) {
    size_t n = strlen(end);
    // The size test has to come first: for a shorter text the subtraction would wrap around and
    // compare would throw.
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// An export must not replace what the project is made of: a file it loads,
// or anything under .quillbay, which the tool keeps for itself.
static int export_path_check(const char *name, const std::string &path, const expr_node *v) {
    // Compares whole components rather than text. With /w as the working folder, ".quillbay/x"
    // gives w, .quillbay, x and is inside; ".quillbay2/x" differs in the second component and is
    // not; "dist/../.quillbay" is inside, since the folder itself counts too.
    std::vector<std::string> parts = path_parts(path), quillbay = path_parts(".quillbay");
    bool inside = parts.size() >= quillbay.size();
    for (size_t i = 0; inside && i < quillbay.size(); i++) inside = parts[i] == quillbay[i];
    if (inside) {
        diag_error(v->file, v->loc, nullptr,
                   "export \"%s\" cannot write %s: it is inside .quillbay, which quillbay keeps for itself; choose "
                   "another path",
                   name, path.c_str());
        return 1;
    }
    // Only the last component decides. A path that reduces to the root has no components, so
    // back() needs the empty test before it.
    if (!parts.empty() && (ends_with(parts.back(), ".qb") || ends_with(parts.back(), ".qbvars"))) {
        diag_error(v->file, v->loc, nullptr,
                   "export \"%s\" cannot write %s: a .qb or .qbvars file is configuration; choose another path",
                   name, path.c_str());
        return 1;
    }
    return 0;
}

static int read_export(project_context *ctx, const syntax_block *b) {
    if (b->label_count != 1) {
        diag_error(b->file, b->loc, nullptr, "export takes one name, e.g. export \"dist\" { path = \"dist/app\" }");
        return 1;
    }
    for (const export_decl &e : ctx->exports) {
        if (e.name == b->label1) {
            diag_error(b->file, b->loc, nullptr, "duplicate export \"%s\"", b->label1);
            return 1;
        }
    }
    // A missing path is reported before any stray attribute, so a misspelled "path" is answered
    // with what the block needs.
    const syntax_attr *path = body_find_attr(b->body, "path");
    if (!path) {
        diag_error(b->file, b->loc, nullptr, "export \"%s\" needs path = \"...\"", b->label1);
        return 1;
    }
    for (int i = 0; i < b->body->attr_count; i++) {
        const syntax_attr &a = b->body->attrs[i];
        if (strcmp(a.name, "path") != 0) {
            diag_error(a.file, a.loc, nullptr, "unexpected attribute \"%s\" in export; only path", a.name);
            return 1;
        }
    }
    const expr_node *v = path->value;
    // Stricter than setting_plain_string: an empty path is refused as well.
    if (!(v->kind == EXPR_TEMPLATE && v->part_count == 1 && !v->parts[0].is_expr && v->parts[0].text[0])) {
        diag_error(v->file, v->loc, nullptr, "export path must be plain text, e.g. \"dist/app\"");
        return 1;
    }
    if (export_path_check(b->label1, v->parts[0].text, v)) return 1;
    export_decl e;
    e.name = b->label1;
    e.path = v->parts[0].text;
    e.file = b->file;
    e.loc = b->loc;
    // Stored only after every check has passed, with the path kept as written; the normalized form
    // served only for the comparison.
    ctx->exports.push_back(std::move(e));
    return 0;
}

// The attribute's name, such as C_lang, is used only in messages. An entry is identified by its
// source, given either as one string or as an object holding a C and a Rust address.
static int read_provider_entry(project_context *ctx, const syntax_attr &a) {
    static const char *const entry_keys[2] = {"source", "version"};
    static const char *const pair_keys[2] = {"C", "Rust"};
    const expr_node *v = a.value;
    if (v->kind != EXPR_OBJECT) {
        diag_error(v->file, v->loc, nullptr, "lib_provider %s must be { source = \"...\", version = \"...\" }", a.name);
        return 1;
    }
    if (setting_report_unknown(v, entry_keys, "lib_provider")) return 1;
    const object_item *source = object_find_item(v, "source");
    const object_item *version = object_find_item(v, "version");
    if (!source || !version) {
        diag_error(a.file, a.loc, nullptr, "lib_provider %s needs both source and version", a.name);
        return 1;
    }
    lib_provider_entry entry;
    const expr_node *source_value = source->value;
    const expr_node *rust_value = nullptr;
    if (source_value->kind == EXPR_OBJECT) {
        if (setting_report_unknown(source_value, pair_keys, "provider source")) return 1;
        const object_item *c = object_find_item(source_value, "C");
        const object_item *rust = object_find_item(source_value, "Rust");
        if (!c || !rust) {
            diag_error(source_value->file, source_value->loc, nullptr,
                       "paired source needs both C and Rust provider addresses");
            return 1;
        }
        // The Rust address is stored on its own, then source_value is pointed at the C item, so
        // the checks below treat the paired and the single form alike.
        if (setting_plain_string(rust->value, "Rust provider source", &entry.rust_source)) return 1;
        rust_value = rust->value;
        source_value = c->value;
    }
    if (setting_plain_string(source_value, "source", &entry.source)) return 1;
    if (setting_plain_string(version->value, "version", &entry.version)) return 1;
    if (!is_provider_source(entry.source.c_str())) {
        diag_error(source_value->file, source_value->loc, nullptr,
                   "provider source must look like \"Namespace/name\" (letters, digits, '_' and '-')");
        return 1;
    }
    // Tests the node rather than the string: a written Rust = "" must be refused here, because
    // providers_resolve takes an empty rust_source to mean that the entry is not paired.
    if (rust_value && !is_provider_source(entry.rust_source.c_str())) {
        diag_error(rust_value->file, rust_value->loc, nullptr,
                   "provider source must look like \"Namespace/name\" (letters, digits, '_' and '-')");
        return 1;
    }
    // The numbers are thrown away; parsing only proves the form, and the version is kept as text.
    // "@latest" skips the parse.
    int parts[3];
    if (entry.version != "@latest" && version_parse(entry.version.c_str(), parts) != 0) {
        diag_error(version->value->file, version->value->loc, nullptr,
                   "version must be \"@latest\" or a version like \"1.0.0\"");
        return 1;
    }
    // Only source is compared, which for a pair is the C address. Two pairs with the same Rust
    // address get past this and are caught in providers_resolve when the target is Rust.
    for (const lib_provider_entry &e : ctx->lib_providers) {
        if (e.source == entry.source) {
            diag_error(a.file, a.loc, nullptr, "provider \"%s\" is listed twice", entry.source.c_str());
            return 1;
        }
    }
    // The position is kept because providers_resolve reports its own errors against the entry long
    // after the syntax was read.
    entry.file = a.file;
    entry.loc = a.loc;
    ctx->lib_providers.push_back(std::move(entry));
    return 0;
}

// Each attribute is one provider entry. An empty block is accepted and adds nothing, which leaves
// the default to providers_resolve.
static int read_lib_provider(project_context *ctx, const syntax_block *b) {
    if (b->label_count != 0 || b->body->block_count != 0) {
        diag_error(b->file, b->loc, nullptr,
                   "lib_provider takes entries like C_lang = { source = \"...\", version = \"...\" }");
        return 1;
    }
    for (int i = 0; i < b->body->attr_count; i++)
        if (read_provider_entry(ctx, b->body->attrs[i])) return 1;
    return 0;
}

static int read_type_app(project_context *ctx, const syntax_block *b) {
    const syntax_body *body = b->body;
    // The count is tested first so that attrs[0] is read only when it exists.
    if (body->attr_count != 1 || strcmp(body->attrs[0].name, "exec") != 0 || body->attrs[0].value->kind != EXPR_OBJECT ||
        body->block_count != 0) {
        diag_error(b->file, b->loc, nullptr, "type_app must contain only exec = { lang = \"C\", standard = \"c11\" }");
        return 1;
    }
    static const char *const exec_keys[2] = {"lang", "standard"};
    const syntax_attr &exec = body->attrs[0];
    if (setting_report_unknown(exec.value, exec_keys, "exec")) return 1;
    const object_item *lang = object_find_item(exec.value, "lang");
    if (!lang) {
        diag_error(exec.file, exec.loc, nullptr, "exec needs lang");
        return 1;
    }
    // lang and standard go straight into the context before they are judged, so after a failure
    // they may hold unsupported text.
    if (setting_plain_string(lang->value, "lang", &ctx->lang)) return 1;
    // The default has to be set before the optional standard overwrites it. Any language but Rust
    // gets c11 here, even one that is refused at the end.
    ctx->standard = ctx->lang == "Rust" ? "2021" : "c11";
    const object_item *standard = object_find_item(exec.value, "standard");
    if (standard && setting_plain_string(standard->value, "standard", &ctx->standard)) return 1;

    static const char *const editions[3] = {"2018", "2021", "2024"};
    static const char *const c_standards[4] = {"c99", "c11", "c17", "c23"};
    const char *std_text = ctx->standard.c_str();
    // Without a written standard there is no node to point at, so exec's position stands in. The
    // defaults 2021 and c11 are both in the lists, so only a written standard can be reported as
    // unsupported.
    const char *std_file = standard ? standard->value->file : exec.file;
    source_loc std_loc = standard ? standard->value->loc : exec.loc;
    if (ctx->lang == "Rust") {
        for (const char *e : editions)
            if (strcmp(std_text, e) == 0) return 0;
        diag_error(std_file, std_loc, did_you_mean(std_text, editions, 3),
                   "unsupported Rust edition \"%s\"; use 2018, 2021 or 2024", std_text);
        return 1;
    }
    if (ctx->lang == "C") {
        for (const char *s : c_standards)
            if (strcmp(std_text, s) == 0) return 0;
        diag_error(std_file, std_loc, did_you_mean(std_text, c_standards, 4),
                   "unsupported C standard \"%s\"; use c99, c11, c17 or c23", std_text);
        return 1;
    }
    // Reached by any other spelling, including "c" and "rust", since the comparisons are
    // case-sensitive.
    diag_error(lang->value->file, lang->value->loc, nullptr, "unsupported language \"%s\"; use \"C\" or \"Rust\"",
               ctx->lang.c_str());
    return 1;
}

// quillbay_file doubles as the mark that a block was already read, so a second one is refused
// whichever file it is in. The context keeps the pointer, not a copy of the name, so the name must
// outlive it.
int quillbay_block_read(project_context *ctx, const syntax_block *block) {
    if (ctx->quillbay_file) {
        diag_error(block->file, block->loc, nullptr, "duplicate quillbay block; the first is on %s line %d",
                   ctx->quillbay_file, (int)loc_line(ctx->quillbay_loc));
        return 1;
    }
    if (strcmp(last_component(block->file), "intent.qb") != 0) {
        diag_error(block->file, block->loc, nullptr,
                   "the quillbay block selects the build target and belongs in intent.qb");
        return 1;
    }
    // Set after the file name check but before the contents are judged: a block in the wrong file
    // leaves no mark, while one with bad contents still counts as the first.
    ctx->quillbay_file = block->file;
    ctx->quillbay_loc = block->loc;
    const syntax_body *body = block->body;
    if (block->label_count != 0) {
        diag_error(block->file, block->loc, nullptr, "the quillbay block takes no name");
        return 1;
    }
    if (body->attr_count != 0) {
        diag_error(body->attrs[0].file, body->attrs[0].loc, nullptr, "unexpected attribute \"%s\" in quillbay block",
                   body->attrs[0].name);
        return 1;
    }
    if (body->block_count == 0) {
        diag_error(block->file, block->loc, nullptr, "the quillbay block needs a type_app block");
        return 1;
    }
    const syntax_block *type_app = nullptr;
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block *b = &body->blocks[i];
        if (strcmp(b->kind, "type_app") == 0) {
            if (type_app) {
                diag_error(b->file, b->loc, nullptr, "duplicate type_app block");
                return 1;
            }
            // Only remembered here and read after the loop, so type_app may stand anywhere in the
            // block, and errors in exports or providers are reported ahead of its own.
            type_app = b;
        } else if (strcmp(b->kind, "export") == 0) {
            if (read_export(ctx, b)) return 1;
        } else if (strcmp(b->kind, "lib_provider") == 0) {
            if (read_lib_provider(ctx, b)) return 1;
        } else {
            static const char *const kinds[3] = {"type_app", "lib_provider", "export"};
            diag_error(b->file, b->loc, did_you_mean(b->kind, kinds, 3), "unknown block \"%s\" in quillbay block",
                       b->kind);
            return 1;
        }
    }
    if (!type_app) {
        diag_error(block->file, block->loc, nullptr, "the quillbay block needs a type_app block");
        return 1;
    }
    return read_type_app(ctx, type_app);
}

// Call it once per context, after the block is read. It overwrites each source with the chosen
// member, so on a second call "Quillbay/core" would already be "Quillbay/c", no longer match a
// family and lose its portable status; other_language would also switch back.
int providers_resolve(project_context *ctx, int other_language) {
    // A project that lists no providers gets the core family, placed at the quillbay block for
    // messages. As a family it resolves for both languages, so such a project is portable.
    if (ctx->lib_providers.empty()) {
        lib_provider_entry core;
        core.source = "Quillbay/core";
        core.version = "@latest";
        core.file = ctx->quillbay_file;
        core.loc = ctx->quillbay_loc;
        ctx->lib_providers.push_back(std::move(core));
    }
    // Switching takes the other language's default standard; a standard written in type_app
    // belongs to the first language and can't carry over.
    if (other_language) {
        if (ctx->lang == "Rust") {
            ctx->lang = "C";
            ctx->standard = "c11";
        } else {
            ctx->lang = "Rust";
            ctx->standard = "2021";
        }
    }
    bool rust = ctx->lang == "Rust";
    size_t resolved = 0;
    for (size_t i = 0; i < ctx->lib_providers.size(); i++) {
        lib_provider_entry &e = ctx->lib_providers[i];
        const char *c_member, *rust_member;
        if (!e.rust_source.empty()) {
            // Checked before source is overwritten, while both addresses can still be compared.
            if (e.rust_source == e.source) {
                diag_error(e.file, e.loc, nullptr,
                           "paired provider addresses must identify distinct C and Rust implementations");
                return 1;
            }
            if (rust) e.source = e.rust_source;
            // Counts entries that have an implementation for each language, by pair or by family.
            // Any other entry keeps its source and is not counted.
            resolved++;
        } else if (provider_family_members(e.source.c_str(), &c_member, &rust_member)) {
            e.source = rust ? rust_member : c_member;
            resolved++;
        }
        // Compares the final names, as earlier entries are already replaced. "Quillbay/core" next
        // to "Quillbay/c" passes the check at reading, but for C both become "Quillbay/c" and are
        // reported here.
        for (size_t j = 0; j < i; j++) {
            if (ctx->lib_providers[j].source == e.source) {
                diag_error(e.file, e.loc, nullptr, "provider \"%s\" is listed twice for %s", e.source.c_str(),
                           ctx->lang.c_str());
                return 1;
            }
        }
    }
    // All or none: with two entries, 0 or 2 resolved is accepted and 1 is an error, because the
    // project could then switch language only in part.
    if (resolved > 0 && resolved < ctx->lib_providers.size()) {
        diag_error(ctx->quillbay_file, ctx->quillbay_loc, nullptr,
                   "portable projects require paired providers for every entry; use a built-in family or provide C "
                   "and Rust source addresses");
        return 1;
    }
    // The list is never empty at this point, so equal counts mean that every entry resolved, not
    // that 0 equals 0.
    ctx->portable = resolved == ctx->lib_providers.size();
    return 0;
}
