// Function-pointer parameters: a handler with the callback's signature that
// runs the configuration's abilities, and a data kind through which those
// abilities read the callback's arguments.
#include "bind/c_function.h"

#include "bind/hints.h"
#include "bind/provider_text.h"
#include "lang/types.h"

namespace {

// inline: a program that leaves the callback unset never calls it, and an
// unused plain static function breaks a build with warnings as errors.
const char text_copy_helper[] =
    "#ifndef QB_TEXT_COPY\n#define QB_TEXT_COPY\nstatic inline char *qb_text_copy(const char *p, size_t n) {\n"
    "    char *t = malloc(n + 1);\n    if (!t) abort();\n    memcpy(t, p, n);\n    t[n] = '\\0';\n    return t;\n}\n"
    "#endif\n";

std::string trim_right(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The function-pointer spelling split into its return type and argument
// types (void and empty entries dropped).
void split_signature(const std::string &fn, std::string *ret, std::vector<std::string> *args) {
    // For "int (*)(void *, int)" the return type is the trimmed text before "(*)", int, and the
    // argument list starts at the next parenthesis.
    size_t star = fn.find("(*)");
    *ret = trim_right(fn.substr(0, star));
    size_t open = fn.find('(', star + 3);
    if (open == std::string::npos) return;
    // Counts parentheses opened inside the list, so a comma within a nested function pointer does
    // not split the argument holding it.
    int depth = 0;
    std::string cur;
    // Ends the current argument. Dropping void makes (void) and () both come out as no arguments.
    auto push = [&]() {
        size_t first = cur.find_first_not_of(' ');
        std::string a = first == std::string::npos ? "" : trim_right(cur.substr(first));
        if (!a.empty() && a != "void") args->push_back(a);
        cur.clear();
    };
    for (size_t i = open + 1; i < fn.size(); i++) {
        char c = fn[i];
        if (c == '(') depth++;
        // depth is lowered at each closing parenthesis; the one met at depth 0 closes the list
        // itself and ends the scan.
        if (c == ')' && depth-- == 0) break;
        if (c == ',' && depth == 0) push();
        else cur += c;
    }
    push();
}

// The shape of a user-data parameter. A const void * is left out, since it may carry a value that
// points_to describes.
bool plain_void_pointer(const bind_c_type &t) { return t.cls == BIND_C_VOID && t.pointer_depth == 1 && !t.is_const; }

// What one callback adds to the ability.
struct callback_out {
    // Pieces of generated text that grow argument by argument: params, locals, casts and frees go
    // into the handler, returns into the data block, data_template into the data kind's own
    // template.
    std::string params, locals, casts, frees, returns, data_template;
    std::vector<std::string> local_names;  // the handler's locals beside its qb_ parameters
    // Set once a text is copied; the handler then needs qb_text_copy and must free the copies
    // before it returns.
    bool copies = false;
    // Arguments the abilities can read; with 0, no data kind is written.
    int classified = 0;
};

// One argument of the callback the abilities see (rules for numbers, texts,
// lists, pointed-to values and handles). A reason when none fits.
std::optional<std::string> classify_argument(bind_c_writer *w, const std::string &cb, const bind_function_hints *hints,
                                             const std::vector<std::string> &names, size_t i, const bind_c_type &t,
                                             const std::string &spelling, std::string *latest_count,
                                             callback_out *o) {
    const char *n = names[i].c_str();
    std::string type, value;
    bool list = false;
    const bind_buffer_hint *text = nullptr;
    if (hints)
        for (const bind_buffer_hint &b : hints->text)
            if (b.data == names[i]) text = &b;
    if (t.pointer_depth == 0 && t.cls != BIND_C_ENUM &&
        (t.cls == BIND_C_NUMBER || t.cls == BIND_C_BOOL || t.cls == BIND_C_CHAR)) {
        // An enum is no type a data kind can return, so it falls through.
        type = t.cls == BIND_C_BOOL ? "Bool" : t.cls == BIND_C_CHAR ? "Char" : bind_c_number_name(t.code, t.row);
        value = strprintf("qb_%s", n);
        // Remembers the nearest integer argument so far, which a later char ** takes as its
        // length, so the count has to come before the list.
        if (t.cls == BIND_C_NUMBER && t.code == TYPE_INT) *latest_count = names[i];
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_CHAR && !t.is_const && text) {
        // Several lengths are multiplied: size and nmemb give "qb_size * qb_nmemb". Each must be
        // an argument of this callback, as the product is written into the handler.
        std::string lengths;
        for (const std::string &l : text->lengths) {
            bool found = false;
            for (const std::string &a : names) found = found || a == l;
            if (!found) return strprintf("text hint names %s, which is no argument of callback %s", l.c_str(), cb.c_str());
            lengths += strprintf("%sqb_%s", lengths.empty() ? "" : " * ", l.c_str());
        }
        type = "String";
        value = strprintf("qb_%s_text", n);
        // The buffer need not end in a NUL byte, so the handler works on a copy of the given
        // length with one added.
        o->locals += strprintf("    char *qb_%s_text = qb_text_copy(qb_%s, %s);\n", n, n, lengths.c_str());
        o->local_names.push_back(strprintf("qb_%s_text", n));
        o->frees += strprintf("    free(qb_%s_text);\n", n);
        o->copies = true;
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_CHAR && t.is_const) {
        type = "String";
        value = strprintf("qb_%s", n);
    } else if (t.pointer_depth == 2 && t.cls == BIND_C_CHAR && !latest_count->empty()) {
        list = true;
        value = strprintf("qb_%s", n);
        // For an int n followed by char ** a this writes "long qb_a_length = qb_n;", and a second
        // char ** right after it uses the same count.
        o->locals += strprintf("    long qb_%s_length = qb_%s;\n", n, latest_count->c_str());
        o->local_names.push_back(strprintf("qb_%s_length", n));
        // Keeps the compiler quiet when no ability reads the length.
        o->casts += strprintf("    (void)qb_%s_length;\n", n);
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_VOID && t.is_const && hints && hints->points_to_code >= 0) {
        int code = hints->points_to_code, row = hints->points_to_row;
        // A text is read through char *, so the abilities see a String.
        type = code == TYPE_STRING ? "String" : bind_c_number_name(code, row);
        const char *c_type = code == TYPE_STRING ? "char *"
                             : row >= 0      ? fixed_width_types[row].c_type
                             : code == TYPE_FLOAT ? "float"
                                                  : "long";
        // With points_to set to Int and an argument p this gives "(*(const long *)qb_p)", so the
        // abilities see the value behind the pointer, not the pointer.
        value = strprintf("(*(const %s *)qb_%s)", c_type, n);
    } else if (t.pointer_depth == 1 && t.cls == BIND_C_HANDLE) {
        std::string clash;
        // clash comes back filled when the handle's name cannot be used, and becomes the reason
        // for the whole function.
        type = bind_c_handle_name(w, t.name, &clash);
        if (!clash.empty()) return clash;
        value = strprintf("qb_%s", n);
    } else {
        // Adds the hint that would make this argument readable, for the two shapes where one
        // exists.
        const char *suffix = "";
        if (t.pointer_depth == 1 && t.cls == BIND_C_VOID && t.is_const) suffix = "; add points_to = <type>";
        else if (t.pointer_depth == 1 && t.cls == BIND_C_CHAR && !t.is_const)
            suffix = "; add text = [{ data = ..., length = ... }]";
        return strprintf("callback %s passes %s as argument %zu%s", cb.c_str(), spelling.c_str(), i + 1, suffix);
    }
    if (list)
        o->returns += strprintf("        returns \"%s\" {\n            type = List\n            of   = String\n        }\n", n);
    else
        o->returns += strprintf("        returns \"%s\" {\n            type = %s\n        }\n", n, type.c_str());
    // Each argument gets its own section, keyed by its name, so one template serves all the values
    // of the data kind.
    o->data_template += strprintf("{{#returns %s}}%s{{/returns}}", n, value.c_str());
    o->classified++;
    return std::nullopt;
}

// Argument names (given by arg_names) that cannot be the handler's
// parameters qb_NAME: not a C name, given twice, or one of its locals.
std::optional<std::string> argument_name_clash(const std::string &cb, const std::vector<std::string> &names,
                                               const std::vector<std::string> &locals) {
    for (size_t i = 0; i < names.size(); i++) {
        const char *n = names[i].c_str();
        if (!bind_identifier_ok(names[i].c_str()))
            return strprintf("arg_names for %s gives %s, which cannot be a C name (letters, digits and _ only)",
                             cb.c_str(), n);
        // An unnamed user-data entry gets argN, so the names "" and "arg1" for two arguments clash
        // here: both become arg1.
        for (size_t k = 0; k < i; k++)
            if (names[k] == names[i]) return strprintf("arg_names for %s names two arguments %s", cb.c_str(), n);
        // A copied text x has the local qb_x_text, so another argument named x_text would become a
        // second qb_x_text.
        for (const std::string &l : locals)
            if (l == "qb_" + names[i])
                return strprintf("arg_names for %s names an argument %s, but the handler keeps its own %s; choose "
                                 "another name",
                                 cb.c_str(), n, l.c_str());
    }
    return std::nullopt;
}

// One callback parameter. 0, or 0 with *reason.
int bind_callback(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hints,
                  const bind_function_hints *variant, size_t slot, bind_c_function_out *out,
                  std::optional<std::string> *reason) {
    const std::string cb = out->slots[slot].name;
    const std::string &a = out->ability_name;
    std::string ret;
    std::vector<std::string> args;
    split_signature(out->slots[slot].type.fn_text, &ret, &args);

    bind_c_type rt;
    bind_c_parse_type(&rt, w->decls, ret);
    std::string result_type;
    if (!(rt.pointer_depth == 0 && rt.cls == BIND_C_VOID)) {
        bool scalar = rt.cls == BIND_C_NUMBER || rt.cls == BIND_C_BOOL || rt.cls == BIND_C_CHAR || rt.cls == BIND_C_ENUM;
        // Only a number, Bool, Char or enum passed by value can be the result; a pointer or struct
        // gives a reason.
        if (rt.pointer_depth > 0 || !scalar) {
            *reason = strprintf("callback %s returns %s", cb.c_str(), ret.c_str());
            return 0;
        }
        // Marks the enum for the provider; bind_c_function takes the mark back if the function is
        // skipped later.
        if (rt.cls == BIND_C_ENUM) w->enum_used[rt.enum_index] = 1;
        result_type = rt.cls == BIND_C_BOOL   ? "Bool"
                      : rt.cls == BIND_C_CHAR ? "Char"
                      : rt.cls == BIND_C_ENUM ? w->decls->enums[rt.enum_index].name
                                              : bind_c_number_name(rt.code, rt.row);
    }

    std::vector<bind_c_type> types(args.size());
    for (size_t i = 0; i < args.size(); i++) bind_c_parse_type(&types[i], w->decls, args[i]);
    const bind_callback_names *given = nullptr;
    if (hints)
        for (const bind_callback_names &c : hints->arg_names)
            if (c.callback == cb) {
                given = &c;
                break;
            }
    std::vector<std::string> names(args.size());
    // Index of the user-data argument, or -1. With arg_names an empty entry marks it; without, the
    // first plain void * is taken.
    int user = -1;
    if (given && given->names.size() != args.size()) {
        *reason = strprintf("arg_names for %s lists %zu names, but the callback takes %zu arguments", cb.c_str(),
                            given->names.size(), args.size());
        return 0;
    }
    for (size_t i = 0; i < args.size(); i++) {
        names[i] = given && !given->names[i].empty() ? given->names[i] : strprintf("arg%zu", i + 1);
        if (given && given->names[i].empty()) {
            if (!plain_void_pointer(types[i])) {
                *reason = strprintf("arg_names for %s marks argument %zu as user data, but it is %s", cb.c_str(), i + 1,
                                    args[i].c_str());
                return 0;
            }
            user = (int)i;
        }
        if (!given && user < 0 && plain_void_pointer(types[i])) user = (int)i;
    }
    // Where the handler finds the program state: its user-data argument, or else a static variable
    // whose name holds both ability and callback, so that two callbacks do not share one.
    const std::string state = user >= 0 ? "qb_" + names[user] : strprintf("qb_%s_%s_state", a.c_str(), cb.c_str());

    // Checked once now, before the names go into C text, and again below when the handler's own
    // locals are known.
    if ((*reason = argument_name_clash(cb, names, {}))) return 0;
    callback_out o;
    std::string latest_count;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &t = args[i];
        // A type ending in * takes the name directly, as in "void *qb_p"; others need a space, as
        // in "int qb_n".
        o.params += strprintf("%s%s%sqb_%s", o.params.empty() ? "" : ", ", t.c_str(), t.back() == '*' ? "" : " ",
                              names[i].c_str());
        o.casts += strprintf("    (void)qb_%s;\n", names[i].c_str());
        // User data stays a parameter of the handler but is not shown to the abilities.
        if ((int)i == user) continue;
        if ((*reason = classify_argument(w, cb, hints, names, i, types[i], t, &latest_count, &o))) return 0;
    }

    // qb_result exists only when copies must be freed after the result is worked out, so only then
    // is an argument named result refused.
    if (!result_type.empty() && o.copies) o.local_names.push_back("qb_result");
    if (std::optional<std::string> clash = argument_name_clash(cb, names, o.local_names)) {
        *reason = clash;
        return 0;
    }
    if (o.copies) out->support += text_copy_helper;
    if (user < 0) {
        out->support += strprintf("static void *%s; /* the program state for the callback, which has no user data */\n",
                                  state.c_str());
        // Placed ahead of the call of the function, so the handler sees the state of the latest
        // call.
        out->before += strprintf("%s = {{state}}; ", state.c_str());
    } else {
        bool carried = false;
        // Takes the first free void * parameter of the function for the state: an undecided slot
        // is what call_template writes as {{state}}. A second callback with user data needs a void
        // * of its own.
        for (bind_c_param_binding &b : out->slots)
            if (b.kind == BIND_PASS_VOID_POINTER) {
                b.kind = BIND_PASS_UNDECIDED;
                b.link = -2;
                carried = true;
                break;
            }
        // A variant may pass the state by the separate call its user_data names instead of by a
        // parameter.
        if (!carried && !(variant && variant->user_data)) {
            *reason = strprintf("callback %s passes user data, but %s has no void * parameter for it", cb.c_str(),
                                f->name.c_str());
            return 0;
        }
    }

    std::string handler = strprintf("static %s {{name}}(%s) {\n", ret.c_str(), o.params.empty() ? "void" : o.params.c_str());
    handler += o.locals + o.casts;
    handler += strprintf("{{#state}}\n    struct qb_state *qb = %s;\n    (void)qb;\n{{/state}}\n    {{body}}\n", state.c_str());
    // The result expression may read the copied texts, so it is stored first, then the copies are
    // freed, then it is returned.
    if (!result_type.empty() && o.copies)
        handler += strprintf("    %s qb_result = {{result}};\n", ret.c_str()) + o.frees + "    return qb_result;\n";
    else if (!result_type.empty())
        handler += "    return {{result}};\n";
    else
        handler += o.frees;
    handler += "}\n";
    bind_c_add_file(out, a + "." + cb + ".handler.c.tmpl", handler);

    // An ability exec with callback row gets the data kind exec_row, with its template in
    // exec_row.data.c.tmpl.
    if (o.classified > 0) {
        strbuf data;
        strbuf_appendf(&data, "    data \"%s_%s\" {\n", a.c_str(), cb.c_str());
        const char *kv[] = {"type", "AbilityRef", "required", "true", "handlers_of", "true"};
        bind_write_attribute_block(&data, "of", kv, 6);
        strbuf_append_str(&data, o.returns.c_str());
        strbuf_append_str(&data, "    }\n\n");
        out->data_text += data.str();
        out->data_kinds.push_back(a + "_" + cb);
        bind_c_add_file(out, a + "_" + cb + ".data.c.tmpl", o.data_template);
    }

    strbuf attrs;
    const char *kv[] = {"type", "AbilityList", "handler", "true"};
    bind_write_attribute_block(&attrs, cb.c_str(), kv, 4);
    // Recorded so that name_clash can find a parameter with the same name as one of the callback's
    // attributes.
    out->attribute_names.push_back(cb);
    if (!result_type.empty()) {
        std::string name = cb + "_result", of_cb = "\"" + cb + "\"";
        const char *rkv[] = {"type", "Expression", "of", result_type.c_str(), "result_of", of_cb.c_str()};
        bind_write_attribute_block(&attrs, name.c_str(), rkv, 6);
        out->attribute_names.push_back(name);
    }
    out->attributes += attrs.str();
    return 0;
}

}  // namespace

int bind_c_callbacks(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hints,
                     const bind_function_hints *variant, bind_c_function_out *out, std::optional<std::string> *reason) {
    for (size_t i = 0; i < out->slots.size(); i++) {
        if (out->slots[i].kind != BIND_PASS_CALLBACK) continue;
        bind_callback(w, f, hints, variant, i, out, reason);
        if (*reason) return 0;
    }
    return 0;
}
