/*
 * Turns clang's JSON syntax dump and a preprocessor listing into one bind_c_decls.
 * bind_c_read_clang walks the root declarations in document order, keeps track of the file each
 * one is in, and hands them to read_declaration, which sorts them into functions, typedefs,
 * records and enums. The tree is then freed and read_macros goes through the listing for #define
 * lines. Both passes add to the same list of headers that the probe file includes directly. Type
 * spellings pass through bind_c_clean_type before they are stored, so later code compares
 * normalised text.
 */
#include "bind/clang_reader.h"

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "base/json_get.h"

namespace {

// clang names a location's file only when it differs from the location
// printed before it, so the walk keeps the current file in document order.
struct clang_walk {
    // Carries over from one declaration to the next; a location without a file leaves it as it is.
    std::string current;
    const std::string *probe;
    bind_c_decls *decls;
};

bool contains(const std::vector<std::string> &list, const std::string &text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

void add_unique(std::vector<std::string> *list, const std::string &text) {
    if (!contains(*list, text)) list->push_back(text);
}

// type.qualType of a declaration, or null.
const char *qual_type(const cJSON *decl) { return json_string_member(json_member(decl, "type"), "qualType"); }

// Visits a JSON value depth first, in the order of the text, because each file name holds until
// the next one printed. Changing the order or leaving out a subtree would give later declarations
// the wrong file.
void bind_c_track_location(clang_walk *w, const cJSON *value) {
    if (cJSON_IsArray(value)) {
        for (const cJSON *e = value->child; e; e = e->next) bind_c_track_location(w, e);
        return;
    }
    if (!cJSON_IsObject(value)) return;
    if (const char *file = json_string_member(value, "file")) {
        w->current = file;
        const char *from = json_string_member(json_member(value, "includedFrom"), "file");
        // Included straight from the probe, so it is one of the library's own headers; a header
        // pulled in by another header is not added.
        if (from && *w->probe == from) add_unique(&w->decls->headers, file);
    }
    for (const cJSON *m = value->child; m; m = m->next) {
        // includedFrom holds a file member too. Descending into it would make the including file
        // the current one.
        if (m->string && (strcmp(m->string, "file") == 0 || strcmp(m->string, "includedFrom") == 0)) continue;
        bind_c_track_location(w, m);
    }
}

// The name of a root-level typedef whose first inner type owns the enum
// with this id, or null.
const char *enum_typedef_name(const cJSON *root_inner, const char *enum_id) {
    // Searches from the start of the root list, since the typedef stands after the enum it names.
    // Matching by id also works for an enum without a tag.
    for (const cJSON *e = root_inner->child; e; e = e->next) {
        const char *kind = json_string_member(e, "kind");
        if (!kind || strcmp(kind, "TypedefDecl") != 0) continue;
        const cJSON *inner = json_member(e, "inner");
        const cJSON *first = cJSON_IsArray(inner) ? inner->child : nullptr;
        const char *id = json_string_member(json_member(first, "ownedTagDecl"), "id");
        if (id && strcmp(id, enum_id) == 0) return json_string_member(e, "name");
    }
    return nullptr;
}

void read_function(const cJSON *e, const char *name, bind_c_decls *d, const std::string &file) {
    const char *type = qual_type(e);
    if (!type || json_true_member(e, "isImplicit")) return;
    // The first declaration wins, so its parameter names and file are kept when a header repeats
    // the function.
    for (const bind_c_function_decl &f : d->functions)
        if (f.name == name) return;
    std::string clean = bind_c_clean_type(type);
    if (clean.empty() || clean.back() != ')') return;
    // The parameter list is the last top-level parenthesised group.
    int depth = 0;
    size_t open = std::string::npos;
    // Read from the end, so nested groups are skipped by depth: in "int (char *, void (*)(int))"
    // the count rises to 2 inside the last parameter and falls to 0 at the parenthesis after "int
    // ", which leaves "int" as the return type.
    for (size_t i = clean.size(); i-- > 0;) {
        if (clean[i] == ')') depth++;
        if (clean[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos) return;
    bind_c_function_decl f;
    f.name = name;
    f.return_type = clean.substr(0, open);
    while (!f.return_type.empty() && f.return_type.back() == ' ') f.return_type.pop_back();
    f.variadic = json_true_member(e, "variadic") ? 1 : 0;
    f.file = file;
    const cJSON *inner = json_member(e, "inner");
    for (const cJSON *p = cJSON_IsArray(inner) ? inner->child : nullptr; p; p = p->next) {
        const char *kind = json_string_member(p, "kind");
        // A function's inner list can hold other nodes too, such as its body.
        if (!kind || strcmp(kind, "ParmVarDecl") != 0) continue;
        bind_c_param param;
        const char *pname = json_string_member(p, "name");
        // A parameter without a name is still added, so positions in the list match the C call.
        if (pname && *pname) param.name = pname;
        const char *ptype = qual_type(p);
        param.type = ptype ? bind_c_clean_type(ptype) : std::string();
        f.params.push_back(std::move(param));
    }
    d->functions.push_back(std::move(f));
}

void read_record(const cJSON *e, const char *name, bind_c_decls *d) {
    if (!*name) return;
    // A record is in at most one of the two lists. Its definition moves it out of
    // declared_records, and a later plain declaration does not bring it back; bind_c_parse_type
    // relies on this to tell handles from structs.
    if (json_true_member(e, "completeDefinition")) {
        auto it = std::find(d->declared_records.begin(), d->declared_records.end(), name);
        if (it != d->declared_records.end()) {
            *it = d->declared_records.back();
            // The last entry has taken the removed one's place, so declared_records does not keep
            // document order.
            d->declared_records.pop_back();
        }
        add_unique(&d->defined_records, name);
    } else if (!contains(d->declared_records, name) && !contains(d->defined_records, name)) {
        d->declared_records.push_back(name);
    }
}

void read_enum(const cJSON *e, const cJSON *root_inner, bind_c_decls *d, const std::string &file) {
    bind_c_enum en;
    const char *id = json_string_member(e, "id");
    const char *typedef_name = id ? enum_typedef_name(root_inner, id) : nullptr;
    const char *name = json_string_member(e, "name");
    // The typedef's name is preferred to the tag, and C code can use it without "enum ". An enum
    // with neither name is dropped, because nothing could refer to it.
    if (typedef_name) {
        en.name = en.c_spelling = typedef_name;
    } else if (name && *name) {
        en.name = name;
        en.c_spelling = std::string("enum ") + name;
    } else {
        return;
    }
    const cJSON *inner = json_member(e, "inner");
    for (const cJSON *c = cJSON_IsArray(inner) ? inner->child : nullptr; c; c = c->next) {
        const char *kind = json_string_member(c, "kind");
        const char *cname = json_string_member(c, "name");
        if (kind && cname && strcmp(kind, "EnumConstantDecl") == 0) en.constants.push_back(cname);
    }
    // Without constants this is a mere forward mention; the full definition makes its own entry.
    if (en.constants.empty()) return;
    en.file = file;
    d->enums.push_back(std::move(en));
}

void read_declaration(const cJSON *e, const cJSON *root_inner, bind_c_decls *d, const std::string &file) {
    const char *kind = json_string_member(e, "kind");
    const char *name = json_string_member(e, "name");
    if (!kind) return;
    if (strcmp(kind, "FunctionDecl") == 0 && name) {
        read_function(e, name, d, file);
    } else if (strcmp(kind, "TypedefDecl") == 0 && name) {
        const char *type = qual_type(e);
        // C lets a typedef be repeated, so the first one is kept. Name and type are pushed
        // together because readers match the two lists by index.
        if (type && !json_true_member(e, "isImplicit") && !contains(d->typedef_names, name)) {
            d->typedef_names.push_back(name);
            d->typedef_types.push_back(bind_c_clean_type(type));
        }
    } else if (strcmp(kind, "RecordDecl") == 0 && name) {
        read_record(e, name, d);
    } else if (strcmp(kind, "EnumDecl") == 0) {
        // Called even without a name, since a typedef may still supply one.
        read_enum(e, root_inner, d, file);
    }
}

// A line marker's file, or none when the line is not "# DIGIT ... \"FILE\"".
bool line_marker(const std::string &line, std::string *file, bool *entering) {
    // Accepts lines like # 1 "/usr/include/zlib.h" 1 3, where the flag 1 right after the closing
    // quote means that a file is being entered.
    if (line.size() < 3 || line[0] != '#' || line[1] != ' ' || line[2] < '0' || line[2] > '9') return false;
    size_t open = line.find('"');
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) return false;
    *file = line.substr(open + 1, close - open - 1);
    *entering = line.compare(close + 1, 2, " 1") == 0;
    return true;
}

// The decimal text of a C integer literal with optional L/U suffixes, or
// none (also beyond 64 bits).
std::optional<std::string> integer_text(std::string v) {
    while (v.size() >= 2 && v.front() == '(' && v.back() == ')') v = v.substr(1, v.size() - 2);
    bool negative = !v.empty() && v[0] == '-';
    size_t first = negative ? 1 : 0;
    // strtoull would also take leading blanks and signs, so a digit is demanded here first; this
    // also rejects values that are names or casts.
    if (v.size() <= first || v[first] < '0' || v[first] > '9') return std::nullopt;
    // The conversions set errno on failure but do not clear it, so an old ERANGE would look like
    // an overflow.
    errno = 0;
    char *end = nullptr;
    std::string out;
    if (negative) {
        long long n = strtoll(v.c_str(), &end, 0);
        out = std::to_string(n);
    } else {
        // Unsigned, so that 0xFFFFFFFFFFFFFFFF fits and gives 18446744073709551615. Base 0 follows
        // C's prefixes: 0x10 gives 16 and 010 gives 8.
        unsigned long long n = strtoull(v.c_str(), &end, 0);
        out = std::to_string(n);
    }
    if (errno == ERANGE) return std::nullopt;
    // Whatever is left must be suffix letters: 10UL gives 10, while 1.5 stops at the point and is
    // refused. The loop ends before the terminator, which strchr would count as found.
    for (; *end; end++)
        if (!strchr("LlUu", *end)) return std::nullopt;
    return out;
}

void read_define(const std::string &line, const std::string &current, bind_c_decls *d) {
    size_t start = strlen("#define ");
    size_t space = line.find(' ', start);
    // A macro without a value has no second blank and is skipped.
    if (space == std::string::npos) return;
    std::string name = line.substr(start, space - start);
    // A parenthesis in the name means a macro with parameters, which has no single value.
    if (name.empty() || name.find('(') != std::string::npos) return;
    size_t a = line.find_first_not_of(' ', space);
    if (a == std::string::npos) return;
    size_t b = line.find_last_not_of(' ');
    std::string value = line.substr(a, b - a + 1);
    bind_c_define def;
    def.name = name;
    def.file = current;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string inside = value.substr(1, value.size() - 2);
        // Refusing inner quotes and backslashes leaves plain literals, so no escapes need decoding
        // and adjacent literals like "a" "b" are not mistaken for one.
        if (inside.find_first_of("\"\\") != std::string::npos) return;
        def.value = inside;
        def.is_text = 1;
    } else {
        std::optional<std::string> number = integer_text(value);
        if (!number) return;
        def.value = *number;
    }
    d->defines.push_back(std::move(def));
}

void read_macros(const std::string &listing, const std::string &probe, bind_c_decls *d) {
    std::string current = probe;
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(pos, end - pos);
        pos = end + 1;
        std::string file;
        bool entering = false;
        if (line_marker(line, &file, &entering)) {
            // Has to look at current before it changes: a file entered while the probe is current
            // is a direct include. Names in angle brackets, such as <built-in>, are no real files.
            if (entering && current == probe && file.compare(0, 1, "<") != 0) add_unique(&d->headers, file);
            current = file;
        } else if (line.compare(0, 8, "#define ") == 0) {
            read_define(line, current, d);
        }
    }
}

// Plain ASCII ranges, so the result does not depend on the locale or on whether char is signed.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Works in two passes: the first drops the qualifiers as whole words, so a name like restrict_t
// survives, and the second removes the blanks they leave behind. "char * _Nonnull" becomes "char *
// " and then "char *".
std::string bind_c_clean_type(const std::string &spelling) {
    static const char *const qualifiers[] = {"_Nonnull", "_Nullable", "_Null_unspecified", "__restrict", "restrict"};
    std::string words;
    for (size_t i = 0; i < spelling.size();) {
        if (word_char(spelling[i])) {
            size_t j = i;
            while (j < spelling.size() && word_char(spelling[j])) j++;
            std::string word = spelling.substr(i, j - i);
            bool drop = false;
            for (const char *q : qualifiers)
                if (word == q) drop = true;
            if (!drop) words += word;
            i = j;
        } else {
            words += spelling[i++];
        }
    }
    std::string out;
    for (size_t i = 0; i < words.size(); i++) {
        char c = words[i];
        if (c == ' ') {
            char next = i + 1 < words.size() ? words[i + 1] : '\0';
            if (out.empty() || out.back() == ' ' || out.back() == '(' || next == ')' || next == ',' ||
                next == ' ' || next == '\0')
                continue;
        }
        out += c;
    }
    return out;
}

// Returns 0, or 2 after reporting a dump that is null or cannot be parsed. The result is cleared
// first, so on failure it is empty.
int bind_c_read_clang(const std::string *dump, const std::string &macros, const std::string &probe_path,
                      bind_c_decls *decls) {
    *decls = bind_c_decls();
    // The length includes the string's terminating zero byte, as cJSON expects of a buffer that
    // ends in one.
    cJSON *root = dump ? cJSON_ParseWithLengthOpts(dump->c_str(), dump->size() + 1, nullptr, 0) : nullptr;
    if (!root) {
        diag_error_noloc("cannot read clang's syntax dump (not JSON)");
        return 2;
    }
    clang_walk w{probe_path, &probe_path, decls};
    const cJSON *inner = json_member(root, "inner");
    if (cJSON_IsArray(inner)) {
        for (const cJSON *e = inner->child; e; e = e->next) {
            bind_c_track_location(&w, json_member(e, "loc"));
            // Copied right after loc is read, because the declaration's other members can move
            // current to another file. They are still walked, since the next declaration may
            // depend on where they end.
            std::string file = w.current;
            for (const cJSON *m = e->child; m; m = m->next)
                if (!m->string || strcmp(m->string, "loc") != 0) bind_c_track_location(&w, m);
            read_declaration(e, inner, decls, file);
        }
    }
    // Names read from the tree point into it, so it is freed once all declarations have been
    // copied into decls.
    cJSON_Delete(root);
    read_macros(macros, probe_path, decls);
    return 0;
}
