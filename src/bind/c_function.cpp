/*
 * Turns one C function declaration into an ability: its attribute blocks and a C call template,
 * with support code and callback handlers where needed. bind_c_function drives the work over a
 * list of slots, one for each parameter plus the variadic value of a variant. Slots are named and
 * typed, then array hints, length pairing, classify and bind_c_callbacks settle their kinds in
 * that order. call_template and write_ability turn the kinds into text. A function that cannot be
 * bound gives a reason, and its marks on the shared writer are undone.
 */
#include "bind/c_function.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "base/diag.h"
#include "bind/hints.h"
#include "bind/provider_text.h"
#include "lang/types.h"

namespace {

// Generated helper that formats into memory the caller frees. The first vsnprintf only measures
// and uses up ap, so the second pass writes from the copy made beforehand. A negative length
// counts as 0.
const char text_format_helper[] =
    "#ifndef QB_TEXT_FORMAT\n#define QB_TEXT_FORMAT\nstatic char *qb_text_format(const char *fmt, ...) {\n"
    "    va_list ap, again;\n    va_start(ap, fmt);\n    va_copy(again, ap);\n"
    "    int n = vsnprintf(NULL, 0, fmt, ap);\n    va_end(ap);\n"
    "    char *t = malloc((size_t)(n < 0 ? 0 : n) + 1);\n    if (!t) abort();\n"
    "    vsnprintf(t, (size_t)(n < 0 ? 0 : n) + 1, fmt, again);\n    va_end(again);\n    return t;\n}\n#endif\n";

// Attribute names the configuration gives a meaning of its own.
bool reserved_name(const std::string &n) {
    for (const char *r : {"depends_on", "enabled", "result", "count", "for_each", "target"})
        if (n == r) return true;
    return false;
}

// with_value false leaves out the variant's value slot, which is no parameter of the C function.
// The first match wins; -1 means none.
int slot_index(const std::vector<bind_c_param_binding> &slots, const std::string &name, bool with_value) {
    for (size_t i = 0; i < slots.size(); i++)
        if ((with_value || !slots[i].is_value) && slots[i].name == name) return (int)i;
    return -1;
}

std::vector<std::string> slot_names(const std::vector<bind_c_param_binding> &slots, bool with_value) {
    std::vector<std::string> names;
    for (const bind_c_param_binding &s : slots)
        if (with_value || !s.is_value) names.push_back(s.name);
    return names;
}

// The binding names of the function's parameters (step "names" of binding).
void name_parameters(const bind_c_function_decl *f, const bind_function_hints *hint, bool variant,
                     std::vector<bind_c_param_binding> *slots) {
    for (size_t i = 0; i < f->params.size(); i++) {
        bind_c_param_binding b;
        b.c_type = f->params[i].type;
        // Hinted names go by position and are taken as written; an empty entry falls back to the C
        // name. Duplicates among them are caught later by name_clash.
        if (hint && i < hint->names.size() && !hint->names[i].empty()) {
            b.name = hint->names[i];
        } else {
            std::string n = f->params[i].name.value_or("");
            // Leading underscores go: __fd becomes fd, and a name made only of underscores becomes
            // empty and then argN, counted from 1.
            n.erase(0, n.find_first_not_of('_') == std::string::npos ? n.size() : n.find_first_not_of('_'));
            if (n.empty()) n = strprintf("arg%zu", i + 1);
            if (reserved_name(n)) n += "_arg";
            // A variant's own slot named value is added after this loop, so that name is kept free
            // for it here.
            auto taken = [&](const std::string &c) { return slot_index(*slots, c, true) >= 0 || (variant && c == "value"); };
            if (taken(n)) {
                // Numbering starts at 2: parameters _fd and fd become fd and fd_2.
                int k = 2;
                while (taken(strprintf("%s_%d", n.c_str(), k))) k++;
                n = strprintf("%s_%d", n.c_str(), k);
            }
            b.name = n;
        }
        slots->push_back(std::move(b));
    }
}

// The variant's value slot for a plain value type.
void value_slot_type(int code, int row, bind_c_param_binding *b) {
    b->kind = BIND_PASS_VALUE;
    if (code == TYPE_STRING) b->lang_type = "String";
    else if (code == TYPE_CHAR) b->lang_type = "Char";
    else if (code == TYPE_BOOL) b->lang_type = "Bool";
    else b->lang_type = bind_c_number_name(code, row);
    // A String gets the number class too; call_template goes by lang_type for it and does not
    // reach value_cast.
    b->type.cls = code == TYPE_CHAR ? BIND_C_CHAR : code == TYPE_BOOL ? BIND_C_BOOL : BIND_C_NUMBER;
    b->type.code = code;
    b->type.row = row;
}

// The cast of a variadic value: what the callee's va_arg reads.
std::string value_cast(const bind_c_param_binding &b) {
    // Bool and Char values reach a variadic function promoted to int, so int is what it reads.
    if (b.type.cls == BIND_C_BOOL || b.type.cls == BIND_C_CHAR) return "int";
    if (b.type.row >= 0) return fixed_width_types[b.type.row].c_type;
    // A float argument is widened to double by the call itself.
    return b.type.code == TYPE_FLOAT ? "float" : "long";
}

// Every parameter name a hint gives must be a binding name.
int check_hint_names(const bind_c_function_decl *f, const std::string &ability, const bind_function_hints *hint,
                     const bind_function_hints *callback_hints, const std::vector<bind_c_param_binding> &slots) {
    // These names refer to parameters of the C function, so the variant's value slot does not
    // count as a match; empty names are passed over.
    if (hint) {
        std::vector<const std::string *> named;
        for (const bind_out_text &o : hint->out_text) named.push_back(&o.parameter);
        for (const std::string &o : hint->out) named.push_back(&o);
        for (const bind_buffer_hint &b : hint->bytes) {
            named.push_back(&b.data);
            if (b.length) named.push_back(&*b.length);
        }
        for (const bind_array_hint &a : hint->array) {
            named.push_back(&a.data);
            named.push_back(&a.count);
            named.push_back(&a.size);
        }
        for (const std::string *n : named) {
            if (!n->empty() && slot_index(slots, *n, false) < 0) {
                bind_c_report_unknown_parameter(hint, f->name, *n, slot_names(slots, false));
                return 1;
            }
        }
    }
    if (callback_hints) {
        for (const bind_callback_names &c : callback_hints->arg_names) {
            // Here the value slot counts, since a variant's callback is passed in that slot.
            if (slot_index(slots, c.callback, true) < 0) {
                bind_c_report_unknown_parameter(callback_hints, ability, c.callback, slot_names(slots, true));
                return 1;
            }
        }
    }
    return 0;
}

// Types that may hold raw bytes: void *, int8 and uint8 pointers, const or not, and writable char
// *.
bool is_data_pointer(const bind_c_type &t) {
    if (t.pointer_depth != 1) return false;
    if (t.cls == BIND_C_CHAR && t.is_const) return false;  // const char * is text
    return t.cls == BIND_C_CHAR || t.cls == BIND_C_VOID ||
           (t.cls == BIND_C_NUMBER && (t.row == ROW_INT8 || t.row == ROW_UINT8));
}

// A length given by a bytes hint or by the name rule, when its type fits.
void pair_lengths(const bind_function_hints *hint, std::vector<bind_c_param_binding> *slots) {
    std::vector<bind_c_param_binding> &s = *slots;
    for (size_t i = 0; i < s.size(); i++) {
        // Array hints were applied first, so their slots are already decided and stay as they are.
        if (s[i].kind != BIND_PASS_UNDECIDED || s[i].is_value) continue;
        int len = -1;
        bool hinted = false;
        // A length named by a bytes hint may stand anywhere and turns the name rule off for this
        // buffer.
        if (hint)
            for (const bind_buffer_hint &b : hint->bytes)
                if (b.data == s[i].name && b.length) {
                    len = slot_index(s, *b.length, false);
                    hinted = true;
                }
        // Without a hinted length only the very next parameter can be the length. For a buffer buf
        // the names n, size, buflen and buf_len all match, whatever their letter case.
        if (!hinted && is_data_pointer(s[i].type) && i + 1 < s.size() && !s[i + 1].is_value) {
            const std::string &next = s[i + 1].name;
            bool named = false;
            for (const char *n : {"len", "length", "size", "n", "nbytes", "nbyte"})
                named = named || strcasecmp(next.c_str(), n) == 0;
            for (const char *suffix : {"len", "_len", "length", "_length"})
                named = named || strcasecmp(next.c_str(), (s[i].name + suffix).c_str()) == 0;
            if (named) len = (int)i + 1;
        }
        // No length, the buffer itself, or a length already used by another buffer or array leaves
        // the slot for classify.
        if (len < 0 || len == (int)i || s[len].kind != BIND_PASS_UNDECIDED) continue;
        const bind_c_type &lt = s[len].type;
        bool integer = lt.cls == BIND_C_NUMBER && lt.code == TYPE_INT;
        // Data that is read takes its length by value; data that is written needs a length
        // pointer, through which the callee reports how much it wrote. So (void *buf, size_t n) is
        // not paired and buf stays a plain void *.
        if (s[i].type.is_const) {
            if (!integer || lt.pointer_depth != 0) continue;
            s[i].kind = BIND_PASS_BYTES_IN;
        } else {
            if (!integer || lt.pointer_depth != 1 || lt.is_const) continue;
            s[i].kind = BIND_PASS_BYTES_OUT;
        }
        s[i].lang_type = "Bytes";
        s[len].kind = BIND_PASS_LENGTH;
        // An index rather than a name, so it still holds when the buffer is renamed to target
        // later.
        s[len].link = (int)i;
    }
}

// The language type of a number, Bool, Char or enum (marking the enum used).
std::string scalar_name(bind_c_writer *w, const bind_c_type &t) {
    switch (t.cls) {
    case BIND_C_BOOL: return "Bool";
    case BIND_C_CHAR: return "Char";
    case BIND_C_ENUM:
        w->enum_used[t.enum_index] = 1;
        return w->decls->enums[t.enum_index].name;
    default: return bind_c_number_name(t.code, t.row);
    }
}

// Looks at the class alone; callers check the pointer depth themselves.
bool scalar(const bind_c_type &t) {
    return t.cls == BIND_C_NUMBER || t.cls == BIND_C_BOOL || t.cls == BIND_C_CHAR || t.cls == BIND_C_ENUM;
}

// Decides a parameter by its pointer depth and class; a reason when it
// cannot be passed.
std::optional<std::string> classify(bind_c_writer *w, const bind_function_hints *hint, bind_c_param_binding *b) {
    const bind_c_type &t = b->type;
    const char *n = b->name.c_str();
    const char *spelling = b->c_type.c_str();
    std::string handle_clash;
    auto handle = [&]() {
        b->lang_type = bind_c_handle_name(w, t.name, &handle_clash);
        return handle_clash.empty();
    };
    // Tested first, at any depth, so that the reason speaks of hints instead of only repeating the
    // type.
    if (t.cls == BIND_C_STRUCT)
        return strprintf("parameter %s %s %s; structs need hints", n, t.pointer_depth == 0 ? "is" : "points to",
                         t.base.c_str());
    switch (t.pointer_depth) {
    case 0:
        if (scalar(t)) {
            b->kind = BIND_PASS_VALUE;
            b->lang_type = scalar_name(w, t);
            return std::nullopt;
        }
        if (t.cls == BIND_C_FUNCTION_POINTER) {
            b->kind = BIND_PASS_CALLBACK;
            return std::nullopt;
        }
        break;
    case 1:
        if (t.cls == BIND_C_CHAR && t.is_const) {
            b->kind = BIND_PASS_VALUE;
            b->lang_type = "String";
            return std::nullopt;
        }
        if (t.cls == BIND_C_HANDLE) {
            if (!handle()) return handle_clash;
            b->kind = BIND_PASS_HANDLE;
            return std::nullopt;
        }
        // A writable char * does not say how much room it has, and a const pointer cannot be an
        // output; only length pairing or an array hint could have settled them earlier.
        if (t.is_const || t.cls == BIND_C_CHAR) break;
        if (t.cls == BIND_C_VOID) {
            // Provisional: a callback with user data may claim this slot for the program state;
            // bind_c_function refuses any left over.
            b->kind = BIND_PASS_VOID_POINTER;
            return std::nullopt;
        }
        if (t.cls == BIND_C_NUMBER || t.cls == BIND_C_BOOL || t.cls == BIND_C_ENUM) {
            b->kind = BIND_PASS_OUT_VALUE;
            b->lang_type = scalar_name(w, t);
            return std::nullopt;
        }
        break;
    case 2:
        if (t.is_const) break;
        if (t.cls == BIND_C_HANDLE) {
            if (!handle()) return handle_clash;
            b->kind = BIND_PASS_OUT_HANDLE;
            return std::nullopt;
        }
        if (t.cls == BIND_C_CHAR) {
            // The hint must name a freer because the library allocates the text; "library" as
            // freer means the call template does not free it.
            if (hint)
                for (const bind_out_text &o : hint->out_text)
                    if (o.parameter == b->name) {
                        b->kind = BIND_PASS_OUT_TEXT;
                        b->lang_type = "String";
                        b->freer = o.freer;
                        return std::nullopt;
                    }
            return strprintf("parameter %s is char ** (text the library allocates); add out_text = { %s = "
                             "\"<freeing function>\" }",
                             n, n);
        }
        break;
    default: break;
    }
    return strprintf("parameter %s is %s", n, spelling);
}

// The C type of a local that stands for what a pointer parameter points to.
std::string pointee_type(const std::string &c_type) {
    // Only the last star goes: "unsigned int *" gives "unsigned int".
    std::string t = c_type.substr(0, c_type.rfind('*'));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// text marks a result copied into a buffer rather than assigned; text_const keeps the C type's
// const for the local that holds the pointer.
struct result_info {
    bool has = false;
    bool text = false;
    bool text_const = false;
    std::string lang_type;
};

// The result: 0 (maybe with a reason), or 1 after reporting a returns_text
// that does not fit.
int bind_result(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hint, result_info *r,
                std::optional<std::string> *reason) {
    bind_c_type t;
    bind_c_parse_type(&t, w->decls, f->return_type);
    const bool returns_text = hint && hint->returns_text;
    std::string clash;
    if (t.pointer_depth == 0 && t.cls == BIND_C_VOID) {
        // no result
    } else if (t.pointer_depth == 0 && scalar(t)) {
        r->has = true;
        r->lang_type = scalar_name(w, t);
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_HANDLE) {
        r->lang_type = bind_c_handle_name(w, t.name, &clash);
        if (!clash.empty()) {
            *reason = clash;
            return 0;
        }
        r->has = true;
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_CHAR && (t.is_const || returns_text)) {
        // A const char * counts as text without a hint; a plain char * needs returns_text to say
        // who frees it.
        r->has = r->text = true;
        r->text_const = t.is_const;
        r->lang_type = "String";
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_CHAR) {
        *reason = "returns char * (text the caller frees); add returns_text = \"<freeing function>\" or \"library\"";
        return 0;
    } else if (!returns_text) {
        *reason = strprintf("returns %s", f->return_type.c_str());
        return 0;
    }
    // A returns_text hint on a void, number, handle or other result lands here and is an error in
    // the hints, not a reason to skip the function.
    if (returns_text && !r->text) {
        diag_error(hint->file, hint->loc, nullptr, "returns_text: %s does not return text", f->name.c_str());
        return 1;
    }
    return 0;
}

bool contains(const std::vector<std::string> &list, const std::string &name) {
    for (const std::string &n : list)
        if (n == name) return true;
    return false;
}

// Names the provider would hold twice (hinted names, a callback's _result
// attribute, a variant label or data kind already bound): the reader
// refuses such a provider, and a second ability would overwrite the first
// one's templates.
std::optional<std::string> name_clash(const bind_c_writer *w, const bind_c_function_out &out, const result_info &r) {
    if (contains(w->ability_names, out.ability_name))
        return strprintf("the ability name %s is already used", out.ability_name.c_str());
    for (const std::string &d : out.data_kinds)
        if (contains(w->data_kind_names, d)) return strprintf("the data kind %s is already used", d.c_str());
    std::vector<std::string> names;
    for (const bind_c_param_binding &b : out.slots) {
        // Lengths, array counts and sizes are worked out from other attributes, and undecided by
        // now means user data, so none of these has an attribute name that could clash. A
        // callback's names come from attribute_names.
        bool attribute = b.kind != BIND_PASS_UNDECIDED && b.kind != BIND_PASS_LENGTH && b.kind != BIND_PASS_CALLBACK &&
                         b.kind != BIND_PASS_ARRAY_COUNT && b.kind != BIND_PASS_ARRAY_SIZE;
        if (attribute) names.push_back(b.name);
    }
    names.insert(names.end(), out.attribute_names.begin(), out.attribute_names.end());
    // A result takes the fixed name result, so no hinted parameter may use it when there is one.
    if (r.has) names.push_back("result");
    for (size_t i = 0; i < names.size(); i++)
        for (size_t k = 0; k < i; k++)
            if (names[i] == names[k]) return strprintf("two attributes are named %s; rename one with names", names[i].c_str());
    return std::nullopt;
}

void write_ability(bind_c_writer *w, const bind_c_function_out &out, const result_info &r) {
    strbuf *sb = &w->ability_text;
    strbuf_appendf(sb, "    ability \"%s\" {\n", out.ability_name.c_str());
    for (const bind_c_param_binding &b : out.slots) {
        const char *of = b.lang_type.c_str();
        switch (b.kind) {
        case BIND_PASS_VALUE:
        case BIND_PASS_HANDLE: {
            const char *kv[] = {"type", "Expression", "of", of, "required", "true"};
            bind_write_attribute_block(sb, b.name.c_str(), kv, 6);
            break;
        }
        // The call writes to these or takes .data and .length of them, so a variable is asked for,
        // not an expression.
        case BIND_PASS_OUT_VALUE:
        case BIND_PASS_OUT_HANDLE:
        case BIND_PASS_BYTES_IN:
        case BIND_PASS_BYTES_OUT: {
            const char *kv[] = {"type", "VarRef", "of", of, "required", "true"};
            bind_write_attribute_block(sb, b.name.c_str(), kv, 6);
            break;
        }
        // Not required: the call template copies the text out only when the attribute is set.
        case BIND_PASS_OUT_TEXT: {
            const char *kv[] = {"type", "VarRef", "of", "String", "buffer", "true"};
            bind_write_attribute_block(sb, b.name.c_str(), kv, 6);
            break;
        }
        case BIND_PASS_ARRAY: {
            const char *kv[] = {"type", "VarRef", "list", "true", "of", of, "required", "true"};
            bind_write_attribute_block(sb, b.name.c_str(), kv, 8);
            break;
        }
        // Callbacks have their blocks in out.attributes, appended below; the remaining kinds have
        // no attribute.
        default: break;
        }
    }
    strbuf_append_str(sb, out.attributes.c_str());
    if (r.text) {
        const char *kv[] = {"type", "VarRef", "of", "String", "buffer", "true"};
        bind_write_attribute_block(sb, "result", kv, 6);
    } else if (r.has) {
        const char *kv[] = {"type", "VarRef", "of", r.lang_type.c_str()};
        bind_write_attribute_block(sb, "result", kv, 4);
    }
    strbuf_append_str(sb, "    }\n\n");
}

// The call template: a before text, the call statement and an after text.
std::string call_template(const bind_c_function_decl *f, const bind_function_hints *hint,
                          const bind_function_hints *variant, const bind_c_function_out &out, const result_info &r,
                          bool *formats_text) {
    std::string before = out.before, after, args;
    const std::vector<bind_c_param_binding> &s = out.slots;
    // Each slot adds one argument in slot order, so the variadic value, added last, comes last in
    // the call.
    for (const bind_c_param_binding &b : s) {
        const char *n = b.name.c_str();
        std::string arg;
        switch (b.kind) {
        case BIND_PASS_UNDECIDED: arg = "{{state}}"; break;  // the callback's user data
        case BIND_PASS_VALUE:
            if (b.lang_type == "String") {
                // The text is built in allocated memory before the call and freed after it, so the
                // pointer passed to the callee lives only as long as the call.
                before += strprintf("char *qb_%s = qb_text_format({{%s+\"\"}}); ", n, n);
                after += strprintf(" free(qb_%s);", n);
                arg = "qb_" + b.name;
                *formats_text = true;
            } else if (b.is_value) {
                arg = "(" + value_cast(b) + "){{value}}";
            } else {
                arg = "{{" + b.name + "}}";
            }
            break;
        case BIND_PASS_HANDLE:
        case BIND_PASS_ARRAY: arg = "{{" + b.name + "}}"; break;
        case BIND_PASS_OUT_VALUE:
            // The callee writes to a local of its own C type, then the value is assigned back.
            // With int *fd as the only output this gives "int qb_target = {{target}}; " before the
            // call and " {{target}} = qb_target;" after it.
            before += strprintf("%s qb_%s = {{%s}}; ", pointee_type(b.c_type).c_str(), n, n);
            after += strprintf(" {{%s}} = qb_%s;", n, n);
            arg = "&qb_" + b.name;
            break;
        case BIND_PASS_OUT_HANDLE: arg = "&{{" + b.name + "}}"; break;
        case BIND_PASS_BYTES_IN:
        case BIND_PASS_BYTES_OUT: arg = "(" + b.c_type + "){{" + b.name + "}}.data"; break;
        case BIND_PASS_LENGTH: {
            const char *data = s[b.link].name.c_str();
            if (s[b.link].kind == BIND_PASS_BYTES_IN) {
                arg = "(" + b.c_type + "){{" + s[b.link].name + "}}.length";
            } else {
                // Tells the callee how much room there is, one byte less than the buffer: 255 for
                // a .data of 256 bytes. Afterwards the length it wrote becomes the variable's
                // length.
                before += strprintf("%s qb_%s = sizeof {{%s}}.data - 1; ", pointee_type(b.c_type).c_str(), n, data);
                after += strprintf(" {{%s}}.length = qb_%s;", data, n);
                arg = "&qb_" + b.name;
            }
            break;
        }
        case BIND_PASS_OUT_TEXT:
            // Starts as NULL, so a callee that sets nothing yields an empty text. A longer text is
            // cut to the buffer. The freer runs whether or not the attribute is set.
            before += strprintf("char *qb_%s = NULL; ", n);
            after += strprintf("{{#set %s}} snprintf({{%s}}, sizeof {{%s}}, \"%%s\", qb_%s ? qb_%s : \"\");{{/set}}", n,
                               n, n, n, n);
            if (b.freer != "library") after += strprintf(" %s(qb_%s);", b.freer.c_str(), n);
            arg = "&qb_" + b.name;
            break;
        case BIND_PASS_CALLBACK:
            arg = strprintf("{{#set %s}}{{%s+handler}}{{/set}}{{^set %s}}NULL{{/set}}", n, n, n);
            break;
        case BIND_PASS_ARRAY_COUNT: arg = "(" + b.c_type + "){{" + s[b.link].name + "}}_length"; break;
        case BIND_PASS_ARRAY_SIZE: arg = "sizeof {{" + s[b.link].name + "}}[0]"; break;
        // A void * that no callback claimed does not get here; bind_c_function has refused it.
        default: break;
        }
        if (!args.empty()) args += ", ";
        args += arg;
    }
    std::string call = f->name + "(" + args + ")";
    std::string statement;
    if (r.text) {
        // A parameter named text has the local qb_text already.
        const char *local = slot_index(s, "text", true) >= 0 ? "qb_result_text" : "qb_text";
        // The pointer is kept in a local since it is needed after the call: tested, copied and
        // perhaps freed.
        statement = strprintf("%s%s = %s;", r.text_const ? "const char *" : "char *", local, call.c_str());
        statement += strprintf("{{#set result}} snprintf({{result}}, sizeof {{result}}, \"%%s\", %s ? %s : \"\");{{/set}}",
                               local, local);
        // A const text handed to its freer loses the const through void *:
        // passed as it is, the compiler warns that the qualifier is dropped.
        if (hint && hint->returns_text && *hint->returns_text != "library")
            statement += strprintf(" %s(%s%s);", hint->returns_text->c_str(), r.text_const ? "(void *)" : "", local);
    } else if (r.has) {
        // Without a result attribute the call stands alone and its value is dropped.
        statement = "{{#set result}}{{result}} = {{/set}}" + call + ";";
    } else {
        statement = call + ";";
    }
    // Some functions take user data by a second call. With user_data OPT and a first parameter h
    // this adds "f({{h}}, OPT, {{state}});" after the main call.
    std::string user_data;
    if (variant && variant->user_data)
        user_data = strprintf(" %s({{%s}}, %s, {{state}});", f->name.c_str(), s.empty() ? "value" : s[0].name.c_str(),
                              variant->user_data->c_str());
    // The user-data call makes two statements: braced too, so the template
    // stays one statement wherever it stands.
    bool brace = !before.empty() || !after.empty() || r.text || !user_data.empty();
    // The braces also give the qb_ locals a scope of their own, so two calls in one block do not
    // declare the same name twice.
    return (brace ? "{ " : "") + before + statement + user_data + after + (brace ? " }" : "") + "\n";
}

}  // namespace

bool bind_c_enum_plain(const bind_c_enum &e) {
    // One constant with an unfit name rules out the whole enum.
    if (!bind_identifier_ok(e.name.c_str())) return false;
    for (const std::string &c : e.constants)
        if (!bind_identifier_ok(c.c_str())) return false;
    return true;
}

std::string bind_c_number_name(int code, int row) {
    // The row wins over the code, so a fixed-width type keeps its own name; without a valid row
    // only Float and Int remain.
    if (row >= 0 && row < FIXED_WIDTH_COUNT) return fixed_width_types[row].name;
    return code == TYPE_FLOAT ? "Float" : "Int";
}

void bind_c_report_unknown_parameter(const bind_function_hints *hint, const std::string &function,
                                     const std::string &unknown, const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &n : names) list += (list.empty() ? "" : ", ") + n;
    diag_error(hint->file, hint->loc, nullptr, "hint names parameter \"%s\" of %s, which has %s", unknown.c_str(),
               function.c_str(), list.empty() ? "none" : list.c_str());
}

void bind_c_add_file(bind_c_function_out *out, const std::string &name, const std::string &text) {
    // Only collected here. Nothing goes to the provider folder until bind_c_function has made all
    // its checks.
    out->files.emplace_back(name, text);
}

int bind_c_function(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hint,
                    const bind_function_hints *variant, std::optional<std::string> *reason) {
    // The outcome has three forms: 0 with no reason means bound, 0 with a reason means skipped,
    // and nonzero means an error.
    reason->reset();
    // A skipped function leaves no handle or enum behind.
    const size_t handles_before = w->handle_c_names.size();
    const std::vector<int> enums_before = w->enum_used;
    // Both handle lists are cut back to one length, so they must grow together.
    auto undo = [&]() {
        w->handle_c_names.resize(handles_before);
        w->handle_names.resize(handles_before);
        w->enum_used = enums_before;
    };
    bind_c_function_out out;
    out.ability_name = variant ? variant->name : f->name;
    name_parameters(f, hint, variant != nullptr, &out.slots);
    std::vector<bind_c_param_binding> &s = out.slots;
    // clang takes names ('$', letters beyond ASCII) that no ability,
    // attribute or generated identifier can carry.
    if (!bind_identifier_ok(out.ability_name.c_str())) {
        *reason = "its name cannot be an ability name (letters, digits and _ only)";
        return 0;
    }
    for (const bind_c_param_binding &b : s)
        if (!bind_identifier_ok(b.name.c_str())) {
            *reason = strprintf("parameter %s cannot be an attribute name (letters, digits and _ only)", b.name.c_str());
            return 0;
        }
    for (bind_c_param_binding &b : s) bind_c_parse_type(&b.type, w->decls, b.c_type);
    if (variant) {
        bind_c_param_binding v;
        v.name = "value";
        v.c_type = "the variadic value";
        v.is_value = true;
        // A callback type leaves the slot undecided for classify; a plain value type is decided at
        // once.
        if (variant->callback_type) bind_c_parse_type(&v.type, w->decls, bind_c_clean_type(*variant->callback_type));
        else value_slot_type(variant->value_code, variant->value_row, &v);
        s.push_back(std::move(v));
    }
    const bind_function_hints *callback_hints = variant ? variant : hint;
    if (check_hint_names(f, out.ability_name, hint, callback_hints, s)) return 1;

    if (hint) {
        // An empty name in a hint stands for no parameter.
        for (const bind_array_hint &a : hint->array) {
            int data = slot_index(s, a.data, false);
            if (data < 0) continue;
            s[data].kind = BIND_PASS_ARRAY;
            s[data].lang_type = bind_c_number_name(a.of_code, a.of_row);
            // Count and size point back to the array by link, from which call_template writes
            // "{{data}}_length" and "sizeof {{data}}[0]". Either may be left empty.
            for (auto [name, kind] : {std::pair{&a.count, BIND_PASS_ARRAY_COUNT}, {&a.size, BIND_PASS_ARRAY_SIZE}}) {
                int i = slot_index(s, *name, false);
                if (i < 0) continue;
                s[i].kind = kind;
                s[i].link = data;
            }
        }
    }
    pair_lengths(hint, &s);
    for (bind_c_param_binding &b : s) {
        if (b.kind != BIND_PASS_UNDECIDED) continue;
        if ((*reason = classify(w, hint, &b))) {
            undo();
            return 0;
        }
    }
    // Runs after classify, which finds the callbacks and the void * parameters they can claim.
    if (bind_c_callbacks(w, f, callback_hints, variant, &out, reason) == 0 && !*reason) {
        for (const bind_c_param_binding &b : s)
            if (b.kind == BIND_PASS_VOID_POINTER) {
                *reason = strprintf("parameter %s is void *", b.name.c_str());
                break;
            }
    }
    if (*reason) {
        undo();
        return 0;
    }
    // A single output is renamed target; with two or more each keeps its name. This waits until
    // hints have been matched against the old names. Returned text and char ** outputs do not
    // count.
    int outs = 0;
    for (const bind_c_param_binding &b : s)
        outs += b.kind == BIND_PASS_OUT_VALUE || b.kind == BIND_PASS_OUT_HANDLE || b.kind == BIND_PASS_BYTES_OUT;
    if (outs == 1)
        for (bind_c_param_binding &b : s)
            if (b.kind == BIND_PASS_OUT_VALUE || b.kind == BIND_PASS_OUT_HANDLE || b.kind == BIND_PASS_BYTES_OUT)
                b.name = "target";
    result_info r;
    // A reason skips the function; without one, bind_result has reported an error.
    if (bind_result(w, f, hint, &r, reason) || *reason) {
        undo();
        return *reason ? 0 : 1;
    }

    bind_c_type rt;
    bind_c_parse_type(&rt, w->decls, f->return_type);
    std::vector<const bind_c_type *> types{&rt};
    for (const bind_c_param_binding &b : s) types.push_back(&b.type);
    // Enums one pointer deep count too, since an output's attribute carries the enum's name as
    // well.
    for (const bind_c_type *t : types)
        if (t->cls == BIND_C_ENUM && t->pointer_depth <= 1 && !bind_c_enum_plain(w->decls->enums[t->enum_index])) {
            undo();
            *reason = strprintf("enum %s cannot be written into the provider (letters, digits and _ only)",
                                w->decls->enums[t->enum_index].name.c_str());
            return 0;
        }
    // Done after the rename to target, so a clash with a parameter already of that name is found.
    if ((*reason = name_clash(w, out, r))) {
        undo();
        return 0;
    }
    bool formats_text = false;
    std::string tmpl = call_template(f, hint, variant, out, r, &formats_text);
    std::string support = out.support + (formats_text ? text_format_helper : "");
    bind_c_add_file(&out, out.ability_name + ".c.tmpl", tmpl);
    if (!support.empty()) bind_c_add_file(&out, out.ability_name + ".support.c", support);
    // Every name is measured before the first file is written, so a skipped function leaves no
    // files behind.
    for (const auto &file : out.files)
        if (file.first.size() > NAME_MAX) {
            undo();
            *reason = strprintf("its name makes a file name longer than %d bytes", NAME_MAX);
            return 0;
        }
    // A failure returns its code at once, before the ability or its names are added to the writer.
    for (const auto &[name, text] : out.files)
        if (int rc = bind_provider_file(w->folder, name, text)) return rc;
    write_ability(w, out, r);
    strbuf_append_str(&w->data_text, out.data_text.c_str());
    w->ability_names.push_back(out.ability_name);
    w->data_kind_names.insert(w->data_kind_names.end(), out.data_kinds.begin(), out.data_kinds.end());
    w->ability_count++;
    return 0;
}
