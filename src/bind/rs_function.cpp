/*
 * Turns one Rust function or method, with the calls its hints chain on by then, into an ability
 * block, data blocks and template files. bind_rs_function names the ability, resolves the chain
 * and binds the receiver; then bind_call writes each call in order and bind_param maps its
 * arguments, and finish wraps the calls into one statement and hands the result to the writer. The
 * steps share one rs_binding, which gathers attributes, data text and call texts. The order is
 * fixed, because the receiver of each later call depends on what the call before it returned.
 */
#include "bind/rs_function.h"

#include <cstring>
#include <optional>

#include "base/diag.h"
#include "bind/provider_text.h"

namespace {

// The working state of one ability until it is written out.
struct rs_binding {
    std::string name;
    strbuf attrs;
    strbuf data;
    // Pointers into the crate's functions, except that the first may point at a local copy in
    // bind_rs_function, so a binding must not outlive that call.
    std::vector<const bind_rs_fn *> chain;
    // The text each chain function is called on, by chain index; no value means a call by path.
    std::vector<std::optional<std::string>> receivers;
    std::vector<std::string> calls;
    std::vector<bool> gives_nothing;  // per chain function but the last
    // Set when the first function has a self parameter; the name of the attribute that holds the
    // receiver.
    std::optional<std::string> receiver_attr;
    bind_rs_mapped_type receiver;
    bool primitive_owner = false;
    // A count above zero makes finish move the receiver out of its variable for the length of the
    // call.
    int closures = 0;
};

// Parameter names that would clash with attributes of the ability itself, such as target or error;
// param_attr_name turns count into count_arg.
const char *const reserved_attrs[] = {"depends_on", "enabled", "result", "count",
                                      "for_each",   "target",  "error",  "found"};

// Used both inside the loop and in the replay after a collected loop, so both must name the
// element qb_item. Without a handler the item is just dropped.
const char each_text[] =
    "{{#set each}}{{state}}.{{each+handler}}(qb_item);{{/set}}{{^set each}}let _ = qb_item;{{/set}}";

const char error_arm[] = "Err(qb_e) => { {{#set error}}{{error}} = qb_e.to_string();{{/set}}{{^set error}}eprintln!("
                         "\"{{ability}} failed: {}\", qb_e); std::process::exit(1);{{/set}} }";
// Only stores the message. The error is handed to the program, or ends the process, after the
// receiver is back in its variable.
const char collecting_error_arm[] = "Err(qb_e) => { qb_err = Some(qb_e.to_string()); }";

// kv is a flat list of keys and values in turn. The pointers refer to its strings, so they hold
// just for this call.
void attribute(strbuf *sb, const std::string &name, const std::vector<std::string> &kv) {
    std::vector<const char *> p;
    for (const std::string &s : kv) p.push_back(s.c_str());
    bind_write_attribute_block(sb, name.c_str(), p.data(), (int)p.size());
}

// Looks for the text as the attribute writer lays it out: eight blanks, the quoted name, an
// opening brace. The closing quote keeps key from matching key_result. A change of that layout
// must be made here too.
bool has_attribute(const strbuf &attrs, const std::string &name) {
    return strstr(attrs.c_str(), ("        attribute \"" + name + "\" {").c_str()) != nullptr;
}

// Gives net for mycrate::net; text without a colon comes back whole.
std::string after_last_colon(const std::string &text) {
    size_t p = text.rfind(':');
    return p == std::string::npos ? text : text.substr(p + 1);
}

// Callers pass null for a unit output and read args[0] straight after a true answer, so the test
// must fail for null and for a Result without arguments.
bool is_result(const bind_rs_type *t) { return bind_rs_type_named_with_args(t, "Result"); }

// Replaces qb_h only where it stands as a whole identifier.
std::string replace_handle(const std::string &text, const std::string &with) {
    std::string out;
    auto ident = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
    for (size_t i = 0; i < text.size();) {
        // Near the end of the text compare sees fewer than four characters and is simply unequal,
        // so no bounds check is needed. qb_h.get( is replaced, while qb_handle stays.
        if (text.compare(i, 4, "qb_h") == 0 && (i == 0 || !ident(text[i - 1])) &&
            (i + 4 >= text.size() || !ident(text[i + 4]))) {
            out += with;
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Pads each line, empty ones too, and adds no newline at the end: a and b on two lines with 4
// blanks give both lines indented by 4.
std::string indented(const std::string &text, int blanks) {
    std::string out, pad(blanks, ' ');
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        out += pad + text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl == std::string::npos) break;
        out += "\n";
        start = nl + 1;
    }
    return out;
}

// The provided Write::write_all as a method: write_all(&mut self, buf: &[u8])
// -> std::io::Result<()>.
bind_rs_fn write_all_method(const bind_rs_fn *fn) {
    // The trait name and path stay as copied, so bind_call writes this as a call through the
    // trait's path. Name and parameter lists must be the same length, as bind_param indexes both
    // by position.
    bind_rs_fn copy = *fn;
    copy.provided_only = 0;
    copy.self_kind = BIND_RS_MUT_SELF;
    auto s = bind_rs_make_type(BIND_RS_SLICE, "");
    s->inner = bind_rs_make_type(BIND_RS_PRIMITIVE, "u8");
    auto r = bind_rs_make_type(BIND_RS_REF, "");
    r->inner = s;
    copy.param_names = {"buf"};
    copy.param_types = {r};
    // An empty tuple is the unit type. As the argument of Result it makes the call one that can
    // fail but gives no value.
    copy.output = bind_rs_make_path("std::io::Result", -1, {bind_rs_make_type(BIND_RS_TUPLE, "")});
    copy.output->name = "Result";
    return copy;
}

// The attribute name of a parameter.
std::string param_attr_name(const rs_binding &b, size_t chain_index, const bind_function_hints *hint, size_t pos,
                            const std::string &rust_name) {
    // Hinted names apply to the first function of the chain alone and are used as they stand; an
    // empty one falls through to the Rust name.
    if (chain_index == 0 && hint && pos < hint->names.size() && !hint->names[pos].empty()) return hint->names[pos];
    // Leading underscores are cut, so _key gives key, while a lone underscore leaves nothing and
    // becomes arg1 in first position.
    size_t start = rust_name.find_first_not_of('_');
    std::string name = start == std::string::npos ? "" : rust_name.substr(start);
    // A pattern such as (a, b) names nothing a template can use.
    if (name.empty() || !bind_identifier_ok(name.c_str())) name = strprintf("arg%zu", pos + 1);
    for (const char *r : reserved_attrs)
        if (name == r) name += "_arg";
    // Attributes of the whole chain share one block. If key is already taken, by the receiver or
    // an earlier call, the key of a later put becomes put_key.
    if (chain_index > 0 && has_attribute(b.attrs, name)) name = b.chain[chain_index]->name + "_" + name;
    return name;
}

// The first Fn bound of a closure parameter, with the generic parameter it
// came from (none for impl Fn).
const bind_rs_bound *closure_bound(const bind_rs_fn *f, const bind_rs_type *t, const bind_rs_generic_param **gen) {
    *gen = nullptr;
    if (t && t->kind == BIND_RS_IMPL) {
        for (const bind_rs_bound &b : t->bounds)
            if (b.is_fn) return &b;
        return nullptr;
    }
    // The bounds of a named generic stand on the function, not on the type. The search ends at the
    // parameter of that name: without an Fn bound the result is null, and the caller maps the type
    // as an ordinary value.
    if (t && t->kind == BIND_RS_GENERIC)
        for (const bind_rs_generic_param &g : f->generics)
            if (g.name == t->name) {
                for (const bind_rs_bound &b : g.bounds)
                    if (b.is_fn) {
                        *gen = &g;
                        return &b;
                    }
                return nullptr;
            }
    return nullptr;
}

// Splits a closure parameter in two: a handler function written to a template file, and a closure
// expression in *arg that forwards to it. When the program sets no handler, the expression is a
// closure that ignores its arguments and returns a default.
int bind_closure(bind_rs_writer *w, rs_binding *b, const bind_rs_fn *f, const bind_function_hints *hint,
                 const bind_function_hints *variant, const std::string &rust_name, const std::string &n,
                 const bind_rs_bound *bound, const bind_rs_generic_param *gen, std::string *arg, std::string *reason) {
    // The closure built below calls a handler on {{state}}, so it borrows the program's state and
    // cannot be 'static. Only named generics carry this flag; impl Fn comes with gen null.
    if (gen && gen->is_static) {
        *reason = strprintf("closure %s must be 'static and cannot reach the program; bind its scoped form with then",
                            rust_name.c_str());
        return 0;
    }
    const bind_callback_names *names = nullptr;
    if (hint)
        for (const bind_callback_names &c : hint->arg_names)
            if (c.callback == n) names = &c;
    // The names are read by argument index below, so the counts have to agree. An empty name is
    // allowed and falls back to the made-up one.
    if (names && names->names.size() != bound->fn_inputs.size()) {
        *reason = strprintf("arg_names for %s lists %d names, but the closure takes %d arguments", n.c_str(),
                            (int)names->names.size(), (int)bound->fn_inputs.size());
        return 0;
    }
    // Built aside and added to the binding near the end, so that a refusal halfway leaves b->data
    // untouched.
    strbuf data;
    strbuf_appendf(&data, "    data \"%s_%s\" {\n", b->name.c_str(), n.c_str());
    attribute(&data, "of", {"type", "AbilityRef", "required", "true", "handlers_of", "true"});
    std::string sig, args, data_tmpl;
    for (size_t k = 0; k < bound->fn_inputs.size(); k++) {
        const bind_rs_type *in = bound->fn_inputs[k].get();
        bind_rs_mapped_type m;
        std::string why;
        if (!bind_rs_map_type(w, f, variant, in, &m, &why)) {
            *reason = strprintf("closure %s: %s", n.c_str(), why.c_str());
            return 0;
        }
        if (m.kind == BIND_RS_HANDLE) {
            *reason = strprintf("closure %s: passes %s to the closure", n.c_str(), m.lang_type.c_str());
            return 0;
        }
        // Whether the input is a reference decides both its type in the handler and how a returns
        // value is read from it. For a &u32 taken as a scalar, the handler gets qb_arg1: &u32 and
        // the value is *qb_arg1; for a &str it gets &str and uses to_string().
        bool is_ref = in && in->kind == BIND_RS_REF;
        std::string t = m.kind == BIND_RS_BORROWED_HANDLE ? (is_ref ? "&" : "") + m.rust_text
                        : is_ref && m.kind == BIND_RS_STRING ? "&str"
                        : is_ref && m.kind == BIND_RS_BYTES  ? "&[u8]"
                        : is_ref                             ? "&" + m.rust_text
                                                             : m.rust_text;
        // A given name comes first; a borrowed handle is otherwise named after its type, so
        // Request gives request; the rest are numbered from 1.
        std::string a = names && !names->names[k].empty() ? names->names[k]
                        : m.kind == BIND_RS_BORROWED_HANDLE ? camel_to_snake(m.lang_type)
                                                            : strprintf("arg%zu", k + 1);
        // sig starts each entry with a comma, because the receiver stands before it in the
        // handler; args has commas only between entries, as it also fills the closure's bars.
        sig += ", qb_" + a + ": " + t;
        args += (k ? ", qb_" : "qb_") + a;
        strbuf_appendf(&data, "        returns \"%s\" {\n            type = %s\n        }\n", a.c_str(),
                       m.lang_type.c_str());
        std::string expr = m.kind == BIND_RS_STRING ? "qb_" + a + ".to_string()"
                           : m.kind == BIND_RS_BORROWED_HANDLE ? "qb_" + a
                           : m.kind == BIND_RS_BYTES ? "qb_" + a + ".to_vec()"
                           : is_ref ? "*qb_" + a
                                    : "qb_" + a;
        data_tmpl += "{{#returns " + a + "}}" + expr + "{{/returns}}";
    }
    strbuf_append_str(&data, "    }\n\n");
    const bind_rs_type *out = bound->fn_output.get();
    // The handler deals in the plain value. For a closure that returns a Result, the Ok is put
    // around the handler's call, so a handler cannot report an error through it.
    bool fallible = is_result(out);
    if (fallible) out = out->args[0].get();
    bind_rs_mapped_type om;
    std::string why;
    if (!bind_rs_map_type(w, f, variant, out, &om, &why)) {
        *reason = strprintf("closure %s returns %s", n.c_str(), why.c_str());
        return 0;
    }
    if (om.kind == BIND_RS_HANDLE || om.kind == BIND_RS_BORROWED_HANDLE) {
        *reason = strprintf("closure %s returns %s", n.c_str(), om.lang_type.c_str());
        return 0;
    }
    bool has_out = om.kind != BIND_RS_NOTHING;
    attribute(&b->attrs, n, {"type", "AbilityList", "handler", "true"});
    // The value of result_of carries its own quotes, unlike the other values, because it is the
    // name of the handler attribute.
    if (has_out) attribute(&b->attrs, n + "_result", {"type", "Expression", "of", om.lang_type, "result_of", "\"" + n + "\""});
    std::string handler = "fn {{name}}({{receiver}}" + sig + ")" + (has_out ? " -> " + om.rust_text : "") + " {\n";
    if (!args.empty()) handler += "    let _ = (" + args + ");\n";
    handler += "    {{body}}\n";
    if (has_out) handler += "    {{result}}\n";
    handler += "}\n";
    bind_rs_add_file(w, b->name + "." + n + ".handler.rs.tmpl", handler);
    // A closure without arguments has nothing to offer under returns, so it gets neither data
    // block nor data template.
    if (!args.empty()) {
        strbuf_append_str(&b->data, data.c_str());
        bind_rs_add_file(w, b->name + "_" + n + ".data.rs.tmpl", data_tmpl);
    }
    // The closure used when no handler is set. Its value comes from default(), so the output type
    // has to implement Default. For a Result with a u32 and one argument it reads |qb_arg1| { let
    // _ = (qb_arg1); Ok(<u32>::default()) }.
    std::string dflt = has_out ? "|" + args + "| { let _ = (" + args + "); " + (fallible ? "Ok(" : "") + "<" +
                                     om.rust_text + ">::default()" + (fallible ? ")" : "") + " }"
                               : "|" + args + "| { let _ = (" + args + "); " + (fallible ? "Ok(()) " : "") + "}";
    *arg = "{{#set " + n + "}}|" + args + "| " + (fallible ? "Ok(" : "") + "{{state}}.{{" + n + "+handler}}(" + args +
           ")" + (fallible ? ")" : "") + "{{/set}}{{^set " + n + "}}" + dflt + "{{/set}}";
    b->closures++;
    return 1;
}

// One parameter: its attribute and argument expression. 1, or 0 refused.
int bind_param(bind_rs_writer *w, rs_binding *b, size_t ci, const bind_function_hints *hint,
               const bind_function_hints *variant, size_t pos, std::string *arg, std::string *reason) {
    // Adds the parameter's attribute to the binding and writes into *arg the Rust expression that
    // passes it on.
    const bind_rs_fn *f = b->chain[ci];
    const std::string &rust_name = f->param_names[pos];
    const bind_rs_type *t = f->param_types[pos].get();
    std::string n = param_attr_name(*b, ci, hint, pos, rust_name);
    const bind_rs_generic_param *gen;
    // Tested before the type mapping, because a closure needs a handler and not a value.
    if (const bind_rs_bound *fb = closure_bound(f, t, &gen))
        return bind_closure(w, b, f, hint, variant, rust_name, n, fb, gen, arg, reason);
    bind_rs_mapped_type m;
    std::string why;
    if (!bind_rs_map_type(w, f, variant, t, &m, &why)) {
        *reason = strprintf("parameter %s: %s", rust_name.c_str(), why.c_str());
        return 0;
    }
    bool is_ref = t && t->kind == BIND_RS_REF;
    std::string v = "{{" + n + "}}";
    switch (m.kind) {
    case BIND_RS_NOTHING:
        // A unit argument is accepted only when the mapping marks it BIND_RS_UNIT_PIN; it is then
        // written as () and needs no attribute.
        if (m.conversion != BIND_RS_UNIT_PIN) {
            *reason = strprintf("parameter %s is ()", n.c_str());
            return 0;
        }
        *arg = "()";
        return 1;
    case BIND_RS_SCALAR:
    case BIND_RS_ENUM:
        attribute(&b->attrs, n, {"type", "Expression", "of", m.lang_type, "required", "true"});
        *arg = is_ref ? "&" + v : v;
        return 1;
    case BIND_RS_STRING:
        // With BIND_RS_INTO the value is passed as it is, even for a reference; otherwise
        // BIND_RS_AS_REF or a reference type puts & in front.
        attribute(&b->attrs, n, {"type", "Expression", "of", "String", "required", "true"});
        *arg = m.conversion == BIND_RS_INTO ? v : m.conversion == BIND_RS_AS_REF || is_ref ? "&" + v : v;
        return 1;
    case BIND_RS_BYTES:
    case BIND_RS_LIST:
        // These attributes name variables of the program. A parameter taken by value therefore
        // gets a clone, which leaves the variable with its content.
        if (m.kind == BIND_RS_BYTES)
            attribute(&b->attrs, n, {"type", "VarRef", "of", "Bytes", "required", "true"});
        else
            attribute(&b->attrs, n, {"type", "VarRef", "list", "true", "of", m.lang_type, "required", "true"});
        *arg = m.conversion != BIND_RS_NO_CONVERSION || is_ref ? "&" + v : v + ".clone()";
        return 1;
    case BIND_RS_HANDLE:
        // Handle variables hold an Option. A reference borrows the content through as_ref or
        // as_mut; a parameter by value takes it out and leaves None. In both cases an unset
        // variable stops the program with a message that names the ability and the attribute.
        attribute(&b->attrs, n, {"type", "VarRef", "of", m.lang_type, "required", "true"});
        *arg = is_ref ? strprintf("{{%s}}.%s().expect(\"{{ability}}: %s is not set\")", n.c_str(),
                                  m.mutable_ref ? "as_mut" : "as_ref", n.c_str())
                      : strprintf("{{%s}}.take().expect(\"{{ability}}: %s is not set\")", n.c_str(), n.c_str());
        return 1;
    default:  // borrowed handle
        attribute(&b->attrs, n, {"type", "Expression", "of", m.lang_type, "required", "true"});
        *arg = v;
        return 1;
    }
}

// The receiver attribute of a method. 1, or 0 refused.
int bind_receiver(bind_rs_writer *w, rs_binding *b, const bind_function_hints *variant, std::string *reason) {
    const bind_rs_fn *f = b->chain[0];
    // Needs a valid owner_index; bind_rs_function has already refused methods with self whose
    // owner is not among the crate's items.
    const bind_rs_item *owner = &w->crate->items[f->owner_index];
    bind_rs_mapped_type &m = b->receiver;
    if (owner->is_primitive) {
        b->primitive_owner = true;
        if (!bind_rs_map_primitive_self(w, f, variant, owner, &m, reason)) return 0;
        // Primitive owners have no type name of use to the program, so the attribute is named by
        // kind. Only a list has to be a variable, since its methods may change it in place; the
        // others accept an expression.
        std::string n = m.kind == BIND_RS_LIST ? "list" : m.kind == BIND_RS_STRING ? "text" : "value";
        if (m.kind == BIND_RS_LIST)
            attribute(&b->attrs, n, {"type", "VarRef", "list", "true", "of", m.lang_type, "whole", "true", "required", "true"});
        else
            attribute(&b->attrs, n, {"type", "Expression", "of", m.lang_type, "required", "true"});
        b->receiver_attr = n;
        return 1;
    }
    // A made-up path type with the owner's id lets the receiver go through the same mapping as a
    // parameter, which also tells an owned handle from a borrowed one.
    bind_rs_type_ptr self = bind_rs_make_path(*f->owner_name, owner->id);
    self->path = *f->owner_name;
    if (!bind_rs_map_type(w, f, variant, self.get(), &m, reason)) return 0;
    std::string n = camel_to_snake(owner->name);
    if (m.kind == BIND_RS_BORROWED_HANDLE) {
        // A borrowed handle is an expression and not a variable that owns the value, so only &self
        // methods can be called on it.
        if (f->self_kind != BIND_RS_REF_SELF) {
            *reason = strprintf("takes %s by &mut or by value, which borrows", owner->name.c_str());
            return 0;
        }
        attribute(&b->attrs, n, {"type", "Expression", "of", m.lang_type, "required", "true"});
    } else {
        // A variable rather than an expression, because the call may borrow it mutably, or take
        // the value out and put it back.
        attribute(&b->attrs, n, {"type", "VarRef", "of", m.lang_type, "whole", "true", "required", "true"});
    }
    b->receiver_attr = n;
    return 1;
}

// One chain function's call text. 1, or 0 refused.
int bind_call(bind_rs_writer *w, rs_binding *b, size_t ci, const bind_function_hints *hint,
              const bind_function_hints *variant, std::string *reason) {
    const bind_rs_fn *f = b->chain[ci];
    if (f->is_unsafe || f->is_async) {
        *reason = f->is_unsafe ? "is unsafe" : "is async";
        return 0;
    }
    const bind_rs_item *owner = f->owner_index >= 0 ? &w->crate->items[f->owner_index] : nullptr;
    const std::optional<std::string> &recv = b->receivers[ci];
    std::string call;
    bool first_arg_form = false;
    if (recv) {
        // Called through the trait's full path, which works without importing the trait: flush on
        // a client becomes std::io::Write::flush(qb_h), with the receiver as first argument.
        if (f->trait_name && f->trait_path) {
            call = *f->trait_path + "::" + f->name + "(" + *recv;
            // Written as i32::pow({{value}}, ...) because Rust cannot choose a method on a bare
            // number literal whose type is open. Slices keep the method form on their variable.
            first_arg_form = true;
        } else if (ci == 0 && b->primitive_owner && owner->name != "slice") {
            call = owner->name + "::" + f->name + "(" + *recv;
            first_arg_form = true;
        } else {
            call = *recv + "." + f->name + "(";
        }
    } else {
        // An owner in the crate gives its own path, as in mycrate::Client::new; a free function
        // uses its module path, and the bare owner name comes last.
        std::string path = owner ? owner->path : f->module_path ? *f->module_path : f->owner_name.value_or("");
        call = path + "::" + f->name + "(";
    }
    for (size_t p = 0; p < f->param_names.size(); p++) {
        std::string arg;
        if (!bind_param(w, b, ci, hint, variant, p, &arg, reason)) return 0;
        // The receiver already fills the first place in the path form, so there even parameter 0
        // needs a comma before it.
        call += (first_arg_form || p > 0 ? ", " : "") + arg;
    }
    call += ")";
    b->calls.push_back(call);
    // The next call is made on this one's result, so its type is needed now. A Result is looked
    // into, because finish unwraps it before the next call.
    if (ci + 1 < b->chain.size()) {
        const bind_rs_type *out = f->output.get();
        if (is_result(out)) out = out->args[0].get();
        bind_rs_mapped_type m;
        std::string why;
        if (!bind_rs_map_type(w, f, variant, out, &m, &why)) {
            *reason = "returns " + why;
            return 0;
        }
        // After a unit result the next call goes to the same receiver again, which is possible
        // only if this call had one.
        if (m.kind == BIND_RS_NOTHING && !recv) {
            *reason = strprintf("%s returns nothing to call %s on", f->name.c_str(), b->chain[ci + 1]->name.c_str());
            return 0;
        }
        b->gives_nothing.push_back(m.kind == BIND_RS_NOTHING);
    }
    return 1;
}

// The result attributes, the statement and the template; then the ability
// is written out. 1, or 0 refused.
int finish(bind_rs_writer *w, rs_binding *b, const bind_function_hints *variant, std::string *reason) {
    // Works from the last call outwards: classify the final output, add the result attributes,
    // build the innermost statement, wrap the earlier calls around it, and then add the code that
    // borrows or moves the receiver.
    const size_t n = b->chain.size();
    const bind_rs_fn *last = b->chain[n - 1];
    const bind_rs_type *o = last->output.get();
    bool fallible = is_result(o);
    bool optional = bind_rs_type_named_with_args(o, "Option");
    const bind_rs_type *t = fallible || optional ? o->args[0].get() : o;

    // Direct means that the receiver's attribute text already stands in the call, or that there is
    // no receiver. Otherwise the call holds the placeholder qb_h, settled further down.
    bool direct = !b->receiver_attr || b->receiver.kind == BIND_RS_BORROWED_HANDLE ||
                  (b->primitive_owner && b->receiver.kind != BIND_RS_LIST);
    // A chain or a closure needs the receiver while other code may use {{state}}, so it is moved
    // into a local and put back afterwards. In a chain, errors, values and items are also held
    // back until then. A single Client::get without closures needs neither and borrows in place.
    bool take = !direct && (n > 1 || b->closures > 0);
    bool collecting = take && n > 1;
    bool list_receiver = b->receiver.kind == BIND_RS_LIST;
    const std::string r = b->receiver_attr.value_or("");

    // The iterator test.
    const bind_rs_type *e = nullptr;
    // An output counts as an iterator if its item in the crate records an element type, or, when
    // no item is found, if it is an IntoIter with exactly one argument.
    if (t && t->kind == BIND_RS_PATH) {
        if (const bind_rs_item *item = bind_rs_find_item(w->crate, t))
            e = item->iterator_item.get();
        else if (t->name == "IntoIter" && t->args.size() == 1)
            e = t->args[0].get();
    }
    bool iterating = false, element_result = false;
    bind_rs_mapped_type em, tm;
    std::string why;
    if (e) {
        // Elements that are Results are unwrapped one by one in the loop, so the handler sees the
        // plain value and the ability gains an error attribute.
        element_result = is_result(e);
        if (element_result) e = e->args[0].get();
        if (!bind_rs_map_type(w, last, variant, e, &em, &why)) {
            *reason = "returns an iterator of " + why;
            return 0;
        }
        if (em.kind == BIND_RS_HANDLE || em.kind == BIND_RS_BORROWED_HANDLE) {
            *reason = "returns an iterator of " + em.lang_type;
            return 0;
        }
        iterating = true;
        attribute(&b->attrs, "each", {"type", "AbilityList", "handler", "true"});
    } else {
        if (!bind_rs_map_type(w, last, variant, t, &tm, &why)) {
            *reason = "returns " + why;
            return 0;
        }
        // The result would be stored in a program variable, which a value that borrows cannot
        // outlive its source to fill. In the middle of a chain the same kind is accepted.
        if (tm.kind == BIND_RS_BORROWED_HANDLE) {
            *reason = "returns " + tm.lang_type + ", which borrows; join a method with then";
            return 0;
        }
        if (tm.kind == BIND_RS_HANDLE)
            attribute(&b->attrs, "target", {"type", "VarRef", "of", tm.lang_type, "whole", "true"});
        else if (tm.kind == BIND_RS_LIST)
            attribute(&b->attrs, "target", {"type", "VarRef", "list", "true", "of", tm.lang_type});
        else if (tm.kind != BIND_RS_NOTHING)
            attribute(&b->attrs, "target", {"type", "VarRef", "of", tm.lang_type});
    }
    bool chain_result = false;
    // The bound is written as i + 1 < n so that the last call, already covered by fallible, is
    // left out.
    for (size_t i = 0; i + 1 < n; i++) chain_result = chain_result || is_result(b->chain[i]->output.get());
    if (fallible || chain_result || element_result) attribute(&b->attrs, "error", {"type", "VarRef", "of", "String"});
    if (optional) attribute(&b->attrs, "found", {"type", "VarRef", "of", "Bool"});
    // tm is filled only when the output is not an iterator, so iterating has to be tested first.
    bool value = !iterating && tm.kind != BIND_RS_NOTHING;

    if (iterating) {
        strbuf_appendf(&b->data, "    data \"%s_each\" {\n", b->name.c_str());
        attribute(&b->data, "of", {"type", "AbilityRef", "required", "true", "handlers_of", "true"});
        strbuf_appendf(&b->data, "        returns \"item\" {\n            type = %s\n        }\n    }\n\n",
                       em.lang_type.c_str());
        bind_rs_add_file(w, b->name + ".each.handler.rs.tmpl",
                         "fn {{name}}({{receiver}}, qb_item: " + em.rust_text +
                             ") {\n    let _ = &qb_item;\n    {{body}}\n}\n");
        // The template clones the item, so its type must implement Clone; the handler's own use of
        // qb_item is just a borrow.
        bind_rs_add_file(w, b->name + "_each.data.rs.tmpl", "{{#returns item}}qb_item.clone(){{/returns}}");
    }

    const std::string arm = collecting ? collecting_error_arm : error_arm;
    std::string v, q, set;
    if (iterating) {
        // When collecting, items are only stored here; the handlers run later, once the receiver
        // is back where the program can use it.
        std::string each = collecting ? "qb_items.push(qb_item);" : each_text;
        v = element_result ? "for qb_it in qb_v { match qb_it { Ok(qb_item) => { " + each + " } " +
                                 (collecting ? "Err(qb_e) => { qb_err = Some(qb_e.to_string()); break; }" : arm) + " } }"
                           : "for qb_item in qb_v { " + each + " }";
        // The type written after let: left to inference for iterators, () for no value, and
        // otherwise the mapped type, which also settles a generic return type.
        q = "_";
    } else if (!value) {
        q = "()";
    } else {
        set = "{{#set target}}" + bind_rs_assign_template(tm.kind, tm.borrowed) +
              "{{/set}}{{^set target}}let _ = qb_v;{{/set}}";
        v = collecting ? "qb_got = Some(qb_v);" : set;
        q = tm.rust_text;
    }

    const std::string &c = b->calls[n - 1];
    std::string s;
    // Three shapes: a Result is matched, an Option sets found before if let consumes it, and a
    // plain value is bound or dropped. For a Result of u32 the first line is let qb_r:
    // std::result::Result<u32, _> = followed by the call.
    if (fallible)
        s = "let qb_r: std::result::Result<" + q + ", _> = " + c + ";\nmatch qb_r {\n    Ok(" +
            (iterating || value ? "qb_v" : "_") + ") => { " + v + " }\n    " + arm + "\n}";
    else if (optional)
        s = "let qb_o: Option<" + q + "> = " + c + ";\n{{#set found}}{{found}} = qb_o.is_some();{{/set}}\nif let Some(qb_v) = qb_o { " + v + " }";
    else if (iterating)
        s = "let qb_v = " + c + ";\n" + v;
    else if (value)
        s = "let qb_v: " + q + " = " + c + ";\n" + v;
    else
        s = c + ";";
    // Goes from the second last call down to the first, each placed around what is built so far;
    // with one call the loop does not run. The result of call 0 is bound as qb_c1, the very name
    // that bind_rs_function gives call 1 as receiver.
    for (size_t i = n - 1; i-- > 0;) {
        std::string bind = b->gives_nothing[i] ? "_" : strprintf("mut qb_c%zu", i + 1);
        if (!is_result(b->chain[i]->output.get()))
            s = "let " + bind + " = " + b->calls[i] + ";\n" + s;
        else
            s = "match " + b->calls[i] + " {\n    Ok(" + bind + ") => {\n" + indented(s, 8) + "\n    }\n    " + arm + "\n}";
    }

    std::string tmpl = "{\n";
    const char *access = b->chain[0]->self_kind == BIND_RS_REF_SELF   ? "as_ref"
                         : b->chain[0]->self_kind == BIND_RS_MUT_SELF ? "as_mut"
                                                                      : "take";
    if (take) {
        // Both forms leave the variable valid but empty: mem::take puts an empty list there, and
        // take() puts None.
        tmpl += list_receiver ? "    let mut qb_h = std::mem::take(&mut {{" + r + "}});\n"
                              : "    let mut qb_h = {{" + r + "}}.take().expect(\"{{ability}}: " + r + " is not set\");\n";
    } else if (!direct) {
        // With no local, the borrow is written in place of qb_h. For a &self method on client it
        // becomes {{client}}.as_ref().expect(...).
        std::string with = list_receiver ? "{{" + r + "}}"
                                         : "{{" + r + "}}." + access + "().expect(\"{{ability}}: " + r + " is not set\")";
        s = replace_handle(s, with);
    }
    // The holders are declared outside the inner block. The block ends the life of qb_c1 and its
    // followers, which may borrow from qb_h, before qb_h is moved back.
    if (collecting) {
        tmpl += "    let mut qb_err: Option<String> = None;\n";
        if (value) tmpl += "    let mut qb_got: Option<" + q + "> = None;\n";
        if (iterating) tmpl += "    let mut qb_items: Vec<" + em.rust_text + "> = Vec::new();\n";
        tmpl += "    {\n";
    }
    tmpl += indented(s, collecting ? 8 : 4) + "\n";
    if (collecting) tmpl += "    }\n";
    if (take) {
        // A method that takes self by value has used qb_h up, so nothing is put back and the
        // variable stays empty.
        if (b->chain[0]->self_kind != BIND_RS_VALUE_SELF)
            tmpl += list_receiver ? "    {{" + r + "}} = qb_h;\n" : "    {{" + r + "}} = Some(qb_h);\n";
        if (collecting) {
            // Runs after the receiver is restored: first the error, then the target, then the
            // handlers for the items gathered so far.
            tmpl += "    if let Some(qb_e) = qb_err { {{#set error}}{{error}} = qb_e;{{/set}}{{^set error}}eprintln!("
                    "\"{{ability}} failed: {}\", qb_e); std::process::exit(1);{{/set}} }\n";
            if (value) tmpl += "    if let Some(qb_v) = qb_got { " + set + " }\n";
            if (iterating) tmpl += std::string("    for qb_item in qb_items { ") + each_text + " }\n";
        }
    }
    tmpl += "}\n";

    // The ability text is added only here, once nothing can be refused, and the check for a name
    // already bound searches this same text.
    strbuf_appendf(&w->ability_text, "    ability \"%s\" {\n%s    }\n\n", b->name.c_str(), b->attrs.c_str());
    strbuf_append_str(&w->data_text, b->data.c_str());
    bind_rs_add_file(w, b->name + ".rs.tmpl", tmpl);
    w->ability_count++;
    return 1;
}

}  // namespace

// borrowed matters for bytes alone, which are copied when they are a slice; to_string() serves
// String and &str alike. A handle is wrapped in Some, as its variable holds an Option.
std::string bind_rs_assign_template(int kind, int borrowed) {
    switch (kind) {
    case BIND_RS_HANDLE:
        return "{{target}} = Some(qb_v);";
    case BIND_RS_BYTES:
        return borrowed ? "{{target}} = qb_v.to_vec();" : "{{target}} = qb_v;";
    case BIND_RS_STRING:
        return "{{target}} = qb_v.to_string();";
    default:
        return "{{target}} = qb_v;";
    }
}

// Returns 0 both for a bound function and for a refused one; a refusal is told by a non-empty
// reason. It returns 1 when a then name is not found, which is reported here and leaves reason
// empty.
int bind_rs_function(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *hint,
                     const bind_function_hints *variant, std::string *reason) {
    reason->clear();
    bind_rs_fn write_all;
    if (fn->provided_only) {
        if (fn->name != "write_all" || fn->trait_name != "Write") {
            *reason = strprintf("provided method of trait %s; quillbay knows only Write::write_all",
                                fn->trait_name.value_or("?").c_str());
            return 0;
        }
        // fn now points at the local copy. It is declared before the binding, so it outlives the
        // pointer kept in the chain.
        write_all = write_all_method(fn);
        fn = &write_all;
    }
    const bind_rs_crate *crate = w->crate;
    const bind_rs_item *owner = fn->owner_index >= 0 ? &crate->items[fn->owner_index] : nullptr;
    if (owner && owner->is_enum) {
        *reason = "methods of enums are not bound";
        return 0;
    }
    if (!owner && fn->self_kind != BIND_RS_NO_SELF) {
        *reason = strprintf("is a method of %s, which is not a struct of this crate",
                            fn->owner_name.value_or("a trait").c_str());
        return 0;
    }
    rs_binding b;
    // A variant's name is used alone. Otherwise the owner or the last module leads: get of Client
    // gives client_get, get in mycrate::net gives net_get, and then Client::send adds _send.
    if (variant)
        b.name = variant->name;
    else if (owner)
        b.name = camel_to_snake(owner->lang_name) + "_" + fn->name;
    else
        b.name = after_last_colon(fn->module_path.value_or(crate->crate_name)) + "_" + fn->name;
    if (!variant && hint)
        for (const std::string &t : hint->then) b.name += "_" + after_last_colon(t);
    // The closing quote and brace are part of the search, so client_get does not match a bound
    // client_get_all.
    if (strstr(w->ability_text.c_str(), ("ability \"" + b.name + "\" {").c_str())) {
        *reason = strprintf("already bound as ability \"%s\"", b.name.c_str());
        return 0;
    }
    b.chain.push_back(fn);
    if (hint)
        for (const std::string &t : hint->then) {
            const bind_rs_fn *found = nullptr;
            // The first function that the hint fits is used, in the order of the crate's list.
            for (const bind_rs_fn &f : crate->functions)
                if (bind_rs_path_matches(crate, t, &f)) {
                    found = &f;
                    break;
                }
            if (!found) {
                const bind_settings *s = w->settings;
                diag_error(hint->file, hint->loc, nullptr, "then names item \"%s\", which %s %s does not have", t.c_str(),
                           s->crate.value_or(crate->crate_name).c_str(), s->version.value_or("").c_str());
                return 1;
            }
            b.chain.push_back(found);
        }
    // Done before the calls: the loop below reads b.receiver to choose the receiver text, and
    // parameter names of later calls are checked against this attribute.
    if (fn->self_kind != BIND_RS_NO_SELF && !bind_receiver(w, &b, variant, reason)) return 0;
    for (size_t i = 0; i < b.chain.size(); i++) {
        // Receivers are chosen inside the loop and not ahead of it, because gives_nothing[i - 1]
        // exists only after bind_call has handled call i - 1.
        if (i == 0) {
            // A primitive string gets & in front, since str methods in path form take a reference:
            // str::len(&{{text}}). Owned handles and lists get qb_h, which finish settles.
            if (!b.receiver_attr)
                b.receivers.push_back(std::nullopt);
            else if (b.receiver.kind == BIND_RS_BORROWED_HANDLE || (b.primitive_owner && b.receiver.kind != BIND_RS_LIST))
                b.receivers.push_back((b.primitive_owner && b.receiver.kind == BIND_RS_STRING ? "&{{" : "{{") +
                                      *b.receiver_attr + "}}");
            else
                b.receivers.push_back("qb_h");
        } else {
            // After a unit call the same receiver serves again, so two setters in a row both act
            // on qb_h; otherwise the call is made on the previous result.
            b.receivers.push_back(b.gives_nothing[i - 1] ? b.receivers[i - 1] : strprintf("qb_c%zu", i));
        }
        if (!bind_call(w, &b, i, hint, variant, reason)) return 0;
    }
    // The status is not needed here, as a refusal in finish reaches the caller through reason.
    finish(w, &b, variant, reason);
    return 0;
}
