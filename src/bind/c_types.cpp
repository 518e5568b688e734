/*
 * Works out what a C type spelling means to the binder, names handle types and decides which
 * declarations get bound. bind_c_parse_type peels pointers and qualifiers off a spelling, tries
 * size_t, enums, records and base words in that order, and otherwise replaces a typedef by its
 * target and goes round again. It reads the lists in bind_c_decls and keeps no state between
 * calls. bind_c_handle_name does keep state: it searches and extends the registry in
 * bind_c_writer, so its answer depends on the names registered before.
 */
#include "bind/c_types.h"

#include <cctype>
#include <cstring>

#include "bind/hints.h"
#include "bind/provider_text.h"
#include "lang/types.h"

namespace {

// compare() clamps the length to what text has, so a text shorter than the prefix just compares
// unequal.
bool starts_with(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

bool contains(const std::vector<std::string> &list, const std::string &text) {
    for (const std::string &s : list)
        if (s == text) return true;
    return false;
}

void set_number(bind_c_type *t, int code, int row) {
    t->cls = BIND_C_NUMBER;
    t->code = code;
    t->row = row;
}

// Cuts blanks, "*"s (counted) and a trailing const (after a blank or "*")
// from the end, repeatedly.
void strip_pointers(std::string *text, int *depth) {
    // Cutting one piece can expose another, so the checks restart each time: "char *const" loses
    // const, then "*" (depth 1), then the blank, and leaves "char".
    for (;;) {
        size_t n = text->size();
        if (n > 0 && (*text)[n - 1] == ' ') {
            text->pop_back();
        } else if (n > 0 && (*text)[n - 1] == '*') {
            text->pop_back();
            (*depth)++;
        } else if (n > 5 && text->compare(n - 5, 5, "const") == 0 && ((*text)[n - 6] == ' ' || (*text)[n - 6] == '*')) {
            // The character before const was checked above, so a name that merely ends in these
            // letters, like my_const, stays whole.
            text->resize(n - 5);
        } else {
            return;
        }
    }
}

enum base_result { BASE_DONE, BASE_TYPEDEF };

// The base words of C (unsigned, int, long, ...). BASE_DONE when they
// decide the class; BASE_TYPEDEF when the text is no such combination (or
// is long double) and a typedef may resolve it.
base_result classify_words(bind_c_type *t, const std::string &text, const std::string &last_typedef) {
    // Counting the words makes their order irrelevant: "long unsigned int" and "unsigned long"
    // give the same result.
    int n_unsigned = 0, n_signed = 0, n_char = 0, n_short = 0, n_int = 0, n_long = 0, n_float = 0, n_double = 0,
        n_bool = 0, n_void = 0, words = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string w = text.substr(pos, end - pos);
        pos = end + 1;
        if (w.empty()) continue;
        words++;
        if (w == "unsigned") n_unsigned++;
        else if (w == "signed") n_signed++;
        else if (w == "char") n_char++;
        else if (w == "short") n_short++;
        else if (w == "int") n_int++;
        else if (w == "long") n_long++;
        else if (w == "float") n_float++;
        else if (w == "double") n_double++;
        else if (w == "_Bool" || w == "bool") n_bool++;
        else if (w == "void") n_void++;
        else return BASE_TYPEDEF;
    }
    if (words == 0) return BASE_TYPEDEF;
    // The more specific words are tested first. "unsigned short int" also counts an int, so it has
    // to meet the short branch before the final 32-bit one.
    if (n_bool) {
        t->cls = BIND_C_BOOL;
    } else if (n_void) {
        // A typedef that ends in void, such as CURL, is a handle named after the typedef nearest
        // to void. void spelled directly stays void.
        t->cls = last_typedef.empty() ? BIND_C_VOID : BIND_C_HANDLE;
        if (!last_typedef.empty()) t->name = last_typedef;
    } else if (n_char) {
        if (n_unsigned) set_number(t, TYPE_INT, ROW_UINT8);
        else if (n_signed) set_number(t, TYPE_INT, ROW_INT8);
        else t->cls = BIND_C_CHAR;
    } else if (n_double && n_long) {
        // The row tells the caller about long double while cls stays unknown. No typedef can bear
        // this two-word name, so the lookup that follows ends the parse.
        t->row = -2;
        return BASE_TYPEDEF;
    } else if (n_double) {
        set_number(t, TYPE_FLOAT, ROW_FLOAT64);
    } else if (n_float) {
        set_number(t, TYPE_FLOAT, -1);
    } else if (n_short) {
        set_number(t, TYPE_INT, n_unsigned ? ROW_UINT16 : ROW_INT16);
    } else if (n_long) {
        set_number(t, TYPE_INT, n_unsigned ? ROW_UINT64 : -1);
    } else {
        set_number(t, TYPE_INT, n_unsigned ? ROW_UINT32 : ROW_INT32);
    }
    return BASE_DONE;
}

}  // namespace

void bind_c_parse_type(bind_c_type *out, const bind_c_decls *decls, const std::string &spelling) {
    *out = bind_c_type();
    std::string text = spelling;
    std::string last_typedef;
    // Shared by all rounds, so stars add up across typedefs: "pp *" counts 1, and its target "int
    // **" adds 2, which gives 3.
    int depth = 0;
    // The limit also ends a chain of typedefs that leads back to itself; cls is then still
    // BIND_C_UNKNOWN.
    for (int round = 0; round < 32; round++) {
        // Tested in each round because a typedef can lead to a function pointer. Stars counted on
        // the way are dropped.
        if (text.find("(*)") != std::string::npos) {
            out->cls = BIND_C_FUNCTION_POINTER;
            out->fn_text = text;
            out->pointer_depth = 0;
            return;
        }
        strip_pointers(&text, &depth);
        if (!text.empty()) out->pointer_depth = depth;
        // A const on the pointer itself was already cut by strip_pointers, so this one belongs to
        // the base type: "const char *" sets the flag, "char *const" does not.
        if (starts_with(text, "const ")) {
            out->is_const = 1;
            text.erase(0, 6);
        }
        if (starts_with(text, "volatile ")) text.erase(0, 9);
        if (round == 0) out->base = text;
        // Has to come before the typedef lookup, which would follow size_t to its base words and
        // lose ROW_SIZE.
        if (text == "size_t") {
            set_number(out, TYPE_INT, ROW_SIZE);
            return;
        }
        std::string tag = starts_with(text, "enum ") ? text.substr(5) : text;
        for (size_t i = 0; i < decls->enums.size(); i++) {
            if (tag == decls->enums[i].name || tag == decls->enums[i].c_spelling) {
                out->cls = BIND_C_ENUM;
                out->enum_index = (int)i;
                return;
            }
        }
        if (starts_with(text, "struct ") || starts_with(text, "union ")) {
            std::string record = text.substr(text.find(' ') + 1);
            // A record that is in neither list counts as a struct, not as a handle: being opaque
            // takes a declaration that was seen without a definition.
            bool opaque = contains(decls->declared_records, record) && !contains(decls->defined_records, record);
            out->cls = opaque ? BIND_C_HANDLE : BIND_C_STRUCT;
            out->name = last_typedef.empty() ? text : last_typedef;
            return;
        }
        if (classify_words(out, text, last_typedef) == BASE_DONE) return;
        size_t i = 0;
        while (i < decls->typedef_names.size() && decls->typedef_names[i] != text) i++;
        if (i == decls->typedef_names.size()) return;
        last_typedef = text;
        text = (out->is_const ? "const " : "") + decls->typedef_types[i];
    }
}

std::string bind_c_handle_name(bind_c_writer *w, const std::string &c_name, std::string *clash) {
    for (size_t i = 0; i < w->handle_c_names.size(); i++)
        if (w->handle_c_names[i] == c_name) return w->handle_names[i];
    std::string rest = starts_with(c_name, "struct ") ? c_name.substr(7) : c_name;
    std::string name;
    size_t pos = 0;
    while (pos <= rest.size()) {
        // Each part between underscores gets a capital, and a part without lower-case letters is
        // lowered after it: XML_PARSER_ctx becomes Xml, Parser and Ctx, while GtkWidget keeps its
        // inner capital.
        size_t end = rest.find('_', pos);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        bool has_lower = false;
        for (char c : part)
            if (c >= 'a' && c <= 'z') has_lower = true;
        part[0] = (char)toupper((unsigned char)part[0]);
        if (!has_lower)
            for (size_t k = 1; k < part.size(); k++) part[k] = (char)tolower((unsigned char)part[k]);
        name += part;
    }
    if (name.empty()) name = "Handle";
    if (!bind_identifier_ok(name.c_str())) {
        if (clash) *clash = "type " + c_name + " gives the handle name " + name + ", which cannot be a type name";
        return "";
    }
    // Refused names are not registered, so asking again for the same C name gives the same clash
    // while the first owner holds the language name.
    for (size_t i = 0; i < w->handle_names.size(); i++) {
        if (w->handle_names[i] != name) continue;
        if (clash)
            *clash = "type " + c_name + " gives the handle name " + name + ", already used for " + w->handle_c_names[i];
        return "";
    }
    // The two lists are matched by index, so they must grow together.
    w->handle_c_names.push_back(c_name);
    w->handle_names.push_back(name);
    return w->handle_names.back();
}

int bind_c_decl_wanted(const bind_c_decls *decls, const bind_settings *s, const std::string &name,
                       const std::string &file) {
    // skip wins over everything else. When prefixes are set, they decide alone and the declaring
    // file is not looked at.
    if (contains(s->skip, name)) return 0;
    if (!s->prefix.empty()) {
        for (const std::string &p : s->prefix)
            if (starts_with(name, p.c_str())) return 1;
        return 0;
    }
    if (contains(decls->headers, file)) return 1;
    bool folders = false;
    // One configured header with a folder in its name opens the folders of all headers in decls,
    // also of those configured without one.
    for (const std::string &h : s->headers)
        if (h.find('/') != std::string::npos) folders = true;
    if (!folders) return 0;
    for (const std::string &h : decls->headers) {
        size_t slash = h.rfind('/');
        if (slash == std::string::npos) continue;
        // The file must lie directly in the header's folder: next to /opt/x/include/lib/main.h,
        // lib/extra.h passes, while lib/sub/deep.h has a further slash and does not.
        if (file.size() > slash + 1 && file.compare(0, slash + 1, h, 0, slash + 1) == 0 &&
            file.find('/', slash + 1) == std::string::npos)
            return 1;
    }
    return 0;
}
