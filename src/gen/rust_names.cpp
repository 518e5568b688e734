// Configuration names as Rust identifiers, and the names Rust cannot take.
#include <cstring>
#include <string_view>

#include "base/diag.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "project/context.h"

// Turns configuration names into Rust identifiers and finds the ones that cannot be used.
// rust_ident writes a keyword with an r# prefix; the checks look for names that no prefix can help
// or that would hide a standard name. They walk a context, its module instances and, at the root,
// the types, and pass what they find to report. That sets gen_context.rust_error and stays silent
// while it is set, so the flag must be clear before a run, and the order of the checks decides
// which name is reported.
static const char *const rust_keywords[] = {
    "as",    "break",  "const",  "continue", "crate",    "else",  "enum",   "extern",  "false", "fn",    "for",
    "if",    "impl",   "in",     "let",      "loop",     "match", "mod",    "move",    "mut",   "pub",   "ref",
    "return", "self",  "static", "struct",   "super",    "trait", "true",   "type",    "unsafe", "use",  "where",
    "while", "async",  "await",  "dyn",      "abstract", "become", "box",   "do",      "final", "macro", "override",
    "priv",  "typeof", "unsized", "virtual", "yield",    "try",   "gen",
};
// Adjacent literals join when a comma is lost, which would drop two words unnoticed; the count
// catches that. "Self" is not in the table, so code that must refuse it tests for it separately.
static_assert(sizeof rust_keywords / sizeof rust_keywords[0] == 51);

// Words that cannot even be raw identifiers, the prelude's variant names,
// and the standard names a struct or enum would shadow.
static const char *const self_words[] = {"self", "Self", "super", "crate"};
static const char *const prelude_words[] = {"None", "Some", "Ok", "Err"};
static const char *const std_type_words[] = {"std", "Option", "Vec",  "str", "bool", "char",  "i8",
                                             "i16", "i32",    "i64",  "i128", "isize", "u8",  "u16",
                                             "u32", "u64",    "u128", "usize", "f32",  "f64"};

template <size_t N>
static bool in_words(const char *const (&words)[N], std::string_view name) {
    for (const char *w : words)
        if (name == w) return true;
    return false;
}

int rust_is_keyword(const char *name) { return in_words(rust_keywords, name); }

// The result points into name, so it must not outlive that string. Null gives an empty view, and
// so does "qb->" alone.
static std::string_view without_state_prefix(const char *name) {
    std::string_view n(name ? name : "");
    if (n.substr(0, 4) == "qb->") n.remove_prefix(4);
    return n;
}

// "self" would come out as "r#self", which Rust rejects, so rust_check_reserved_names has to run
// before the program is written.
std::string rust_ident(const char *name) {
    std::string_view n = without_state_prefix(name);
    if (in_words(rust_keywords, n)) return "r#" + std::string(n);
    return std::string(n);
}

// A type name that is a keyword (raw or not) or a standard type's name.
static bool reserved_type_name(const std::string &name) {
    // Keywords are refused even though r# exists, because the program writer puts a type's c_name
    // into text such as `impl Default for` without rust_ident.
    return name == "Self" || in_words(rust_keywords, name) || in_words(std_type_words, name);
}

static void report(const char *kind, const std::string &name, const char *file, source_loc loc) {
    if (gen_context.rust_error) return;
    gen_context.rust_error = 1;
    diag_error(file, loc, nullptr, "%s \"%s\" has a name Rust keeps for itself; choose another name to build as Rust",
               kind, name.c_str());
}

static void check_root_types(const project_context *ctx) {
    for (const struct_decl &s : ctx->structs) {
        const char *kind = s.is_class ? "class" : "struct";
        if (reserved_type_name(s.c_name)) report(kind, s.name, s.file, s.loc);
        // A field called "type" passes, since it can be written r#type; only the four words with
        // no raw form are refused.
        for (const value_decl &f : s.fields)
            if (in_words(self_words, without_state_prefix(f.c_name.c_str())))
                report("field", f.name, f.file ? f.file : s.file, f.file ? f.loc : s.loc);
    }
    // A method becomes `fn NAME(&mut self ...)`, and `r#self` is no
    // identifier Rust accepts.
    for (const ability_decl &a : ctx->abilities)
        if (a.kind == "function" && a.class_index >= 0 && in_words(self_words, a.method_name.c_str()))
            report("method", a.method_name, a.file, a.loc);
    for (const interface_decl &i : ctx->interfaces)
        for (const interface_method &m : i.methods)
            if (in_words(self_words, m.name)) report("method", m.name, m.file, m.loc);
    for (const enum_decl &e : ctx->enums) {
        if (e.from_provider) continue;
        if (reserved_type_name(e.c_prefix)) report("enum", e.name, e.file, e.loc);
        for (const value_decl &m : e.members)
            // A lone "_" is no Rust identifier, raw or not.
            if (m.name == "Self" || m.name == "_" || in_words(rust_keywords, m.name))
                report("enum value", m.name, e.file, e.loc);
    }
}

static void check_context(const project_context *ctx) {
    for (const value_decl &v : ctx->values) {
        // Other keywords are left alone here, as rust_ident makes them raw.
        if (!v.is_value_ability || v.data_block_ref) continue;
        std::string_view n = without_state_prefix(v.c_name.c_str());
        if (in_words(self_words, n) || in_words(prelude_words, n)) report("value", v.name, v.file, v.loc);
    }
    // A define becomes a const of its own name, which would take the place
    // of Some or None in every pattern of the program.
    for (const value_decl &v : ctx->values) {
        if (!v.is_constant || v.is_enum_member || v.is_provider_constant) continue;
        std::string_view n = without_state_prefix(v.c_name.c_str());
        if (in_words(self_words, n) || in_words(prelude_words, n)) report("define", v.name, v.file, v.loc);
    }
    // Types are looked up on the root context, so module instances skip this step. Values and
    // defines of the root come first and win the single report.
    if (!ctx->parent) check_root_types(ctx);
    for (const module_decl &m : ctx->modules)
        for (const auto &instance : m.instances) check_context(instance.get());
}

void rust_check_reserved_names(project_context *ctx) { check_context(ctx); }

// For names the generated program takes only in some modes: State when it writes that struct, Rc
// and RefCell with shared state. Nothing is returned; the caller learns of a clash from
// gen_context.rust_error.
void check_rust_reserved_type_name(project_context *ctx, const char *name) {
    const project_context *root = project_root(ctx);
    for (const struct_decl &s : root->structs)
        if (s.c_name == name) report(s.is_class ? "class" : "struct", s.name, s.file, s.loc);
    for (const enum_decl &e : root->enums)
        if (!e.from_provider && e.c_prefix == name) report("enum", e.name, e.file, e.loc);
}
