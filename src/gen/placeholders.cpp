// Template placeholders: the thread and lock names of the built-in
// providers, the fixed names, then the ability's attributes written in the
// form their kind and modifier ask for.
#include <cstring>
#include <string>
#include <vector>

#include "check/names.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/gen_context.h"
#include "gen/list_indent.h"
#include "gen/main_body.h"
#include "gen/model.h"
#include "gen/places.h"
#include "gen/rust.h"
#include "gen/rust_expr.h"
#include "gen/state_use.h"
#include "gen/support.h"
#include "gen/templates.h"
#include "lang/expr_print.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/attributes.h"
#include "provider/provider.h"

namespace {

// One placeholder being expanded.
struct site {
    strbuf *out;
    // The project whose ability is expanded. Ability indexes written into names count within its
    // abilities list.
    project_context *ctx;
    provider *const *providers;
    // Must be the element stored in the project's own list and not a copy, since ability_index and
    // is_data_block recognise it by its address.
    ability_decl *ability;
    const ability_type *type;
    const provider *owner;
    // Rule A compares this whole text, so a thread name followed by a modifier does not match
    // there. Messages quote it as well.
    const char *text;         // the whole placeholder
    std::string name;         // before the first '+'
    // Points into text, so the text must outlive the site. A placeholder that ends in '+' has an
    // empty modifier, which is not null.
    const char *modifier;     // after it, or null
    // Null when the ability is in no function and is not a data block with an owner; names are
    // then looked up without a function's locals.
    const ability_decl *scope;
};

// Reports the placeholder and returns 2, so a handler can end with "return invalid(s)". Status 2
// marks a fault in the template, while expression_attribute returns 1 for a fault in the user's
// source.
int invalid(const site &s) {
    diag_error_noloc("provider %s: template %s.c.tmpl has an invalid placeholder {{%s}}", s.owner->source.c_str(),
                     s.type->name.c_str(), s.text);
    return 2;
}

bool is_modifier(const site &s, const char *word) { return s.modifier && strcmp(s.modifier, word) == 0; }

// Tells by address whether the ability is an element of the data_blocks vector. The empty test
// keeps the comparison away from a vector without storage.
bool is_data_block(const project_context *ctx, const ability_decl *a) {
    const std::vector<ability_decl> &list = ctx->data_blocks;
    return !list.empty() && a >= list.data() && a < list.data() + list.size();
}

// The position of an ability in the project's list, found from its address, or -1 for one stored
// elsewhere, such as a data block. Generated names like qb_handle_4 are built from this number.
int ability_index(const project_context *ctx, const ability_decl *a) {
    const std::vector<ability_decl> &list = ctx->abilities;
    if (list.empty() || a < list.data() || a >= list.data() + list.size()) return -1;
    return (int)(a - list.data());
}

// The function, macro or handler-list owner whose names the ability's
// attributes use; a data block takes the scope of the expression reading it.
const ability_decl *placeholder_scope(project_context *ctx, const ability_decl *ability) {
    // An enclosing function wins. The data owner is consulted only for data blocks, because
    // gen_context.data_owner belongs to the expression being written at the time and says nothing
    // about other abilities.
    if (const ability_decl *f = gen_enclosing_function(ctx, ability)) return f;
    if (is_data_block(ctx, ability)) return static_cast<const ability_decl *>(gen_context.data_owner);
    return nullptr;
}

// Null covers both an ability without a body and one without the attribute, so callers make a
// single test.
const expr_node *body_value(const ability_decl *a, const char *name) {
    const syntax_attr *attr = a->body ? body_find_attr(a->body, name) : nullptr;
    return attr ? attr->value : nullptr;
}

// Index of the ability an "ability.KIND.NAME" attribute names, or -1.
int named_ability(const project_context *ctx, const ability_decl *a, const char *attr) {
    const expr_node *v = body_value(a, attr);
    if (!v || v->kind != EXPR_REF) return -1;
    return ability_index_by_address(ctx, v->ref_name);
}

// The indentation before the placeholder when it starts its line.
bool line_indent(const site &s, std::string *indent) { return gen_last_line_indent(s.out, indent); }

// Text written as the inside of a string literal of the output language.
void append_literal_content(strbuf *out, const std::string &text) {
    // Goes byte by byte as unsigned char, so bytes above 127 reach the escaping functions as
    // positive values.
    for (unsigned char c : text) {
        if (gen_context.is_rust)
            strbuf_append_rust_escaped(out, c, '"');
        else
            strbuf_append_c_escaped(out, c, '"');
    }
}

std::string printed(const expr_node *e) {
    strbuf sb;
    expr_print(&sb, e);
    return sb.str();
}

// The two sources that rule A and the put_number form below apply to; for other providers a name
// such as worker_id falls through to the later rules.
bool is_builtin(const provider *p) { return p->source == "Quillbay/c" || p->source == "Quillbay/rust"; }

// Compares with explicit ASCII ranges, so the locale has no say in what counts as a letter. A null
// or empty text and a leading digit are refused: x2 passes and 2x does not.
bool is_identifier(const char *t) {
    if (!t || !((*t >= 'A' && *t <= 'Z') || (*t >= 'a' && *t <= 'z') || *t == '_')) return false;
    for (const char *p = t + 1; *p; p++)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

// ---- Rule A: threads and locks of the built-in providers ----

void implicit_joins(const site &s) {
    // Writes joins for the threads that the body starts but does not join. A first pass over the
    // body marks each start and clears the mark when a later element names that thread; a second
    // pass writes a join for those still marked. With start A, start B, join A, only B is joined
    // here.
    const expr_node *list = body_value(s.ability, "body");
    if (!list || list->kind != EXPR_LIST) return;
    std::vector<int> listed;
    // Indexed by position in the project's abilities, not by position in the body, so that a join
    // can clear the mark of the thread it names.
    std::vector<unsigned char> started(s.ctx->abilities.size(), 0);
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *e = list->elements[i];
        int index = e && e->kind == EXPR_REF ? ability_index_by_address(s.ctx, e->ref_name) : -1;
        if (index < 0) continue;
        listed.push_back(index);
        const ability_decl &a = s.ctx->abilities[(size_t)index];
        if (a.kind == "start") {
            started[(size_t)index] = 1;
        } else {
            // An element that is not a start counts as a join when its thread attribute names an
            // ability. Without one this gives -1 and nothing is cleared.
            int thread = named_ability(s.ctx, &a, "thread");
            if (thread >= 0) started[(size_t)thread] = 0;
        }
    }
    for (int index : listed) {
        if (!started[(size_t)index]) continue;
        const ability_decl &a = s.ctx->abilities[(size_t)index];
        strbuf_appendf(s.out, "qb_thread_join(qb_handle_%d, ", index);
        gen_location_literal(s.out, a.file, a.loc);
        strbuf_append_str(s.out, ");\n");
    }
}

// 1 when rule A wrote the placeholder, 0 when it does not apply, else 2.
int thread_placeholder(const site &s, int *status) {
    *status = 0;
    if (!is_builtin(s.owner)) return 0;
    const std::string &kind = s.ability->kind;
    // Each case below tests the ability's kind along with the text, so the same word in another
    // kind of ability is left to the later rules.
    const char *t = s.text;
    if (kind == "threads" && strcmp(t, "implicit_joins") == 0) {
        implicit_joins(s);
    } else if (kind == "start" && strcmp(t, "worker_id") == 0) {
        strbuf_appendf(s.out, "%d", ability_index(s.ctx, s.ability));
    } else if (kind == "join" && strcmp(t, "worker_id") == 0) {
        // Writes the index of the start ability that the join names, so both sides agree: a start
        // at index 4 writes 4, and so does the join whose thread refers to it.
        strbuf_appendf(s.out, "%d", named_ability(s.ctx, s.ability, "thread"));
    } else if (kind == "start" && strcmp(t, "worker_arguments") == 0) {
        const expr_node *args = body_value(s.ability, "args");
        if (args && args->kind == EXPR_LIST)
            for (int i = 0; i < args->element_count; i++) {
                // The two languages place the commas differently. Rust gets one after each
                // argument, so that a single argument still makes a tuple; C gets one before each
                // designated field, so the template must already have an initialiser in front.
                if (gen_context.is_rust) {
                    rs_emit_owned_expr(s.out, s.ctx, nullptr, args->elements[i]);
                    strbuf_append_str(s.out, ", ");
                    continue;
                }
                strbuf_appendf(s.out, ", .arg_%d = ", i);
                gen_c_expr(s.out, s.ctx, nullptr, args->elements[i]);
            }
    } else if (kind == "start" && strcmp(t, "worker_call_args") == 0 && gen_context.is_rust) {
        // Unpacks the argument tuple at the call: two arguments of the start at index 4 become
        // qb_args_4.0, qb_args_4.1. An unset list writes nothing.
        const expr_node *args = body_value(s.ability, "args");
        int n = args && args->kind == EXPR_LIST ? args->element_count : 0;
        for (int i = 0; i < n; i++)
            strbuf_appendf(s.out, "%sqb_args_%d.%d", i ? ", " : "", ability_index(s.ctx, s.ability), i);
    } else if (kind == "locked" && strcmp(t, "guard_id") == 0) {
        // The same number as in the qb_guard_ mutex that gen_guards declares.
        strbuf_appendf(s.out, "%d", named_ability(s.ctx, s.ability, "guard"));
    } else if (kind == "atomic" && strcmp(t, "atomic_type") == 0) {
        const expr_node *target = body_value(s.ability, "target");
        const value_decl *v = target && target->kind == EXPR_REF ? decl_lookup(s.ctx, target->ref_name) : nullptr;
        if (!v) {
            *status = invalid(s);
            // A failure returns 1 as well, with the code in *status. Returning 0 would make
            // gen_placeholder go on and try the other rules.
            return 1;
        }
        strbuf_append_str(s.out, gen_c_value_type(s.ctx, v).c_str());
    } else {
        // Nothing has been written at this point, so the next rule starts from the same output.
        return 0;
    }
    return 1;
}

// ---- Rule B: fixed names ----

// The function the ability's AbilityRef attributes name (the last one that
// resolves), with the receiver of a method.
const ability_decl *referenced_function(const site &s, expr_node **receiver) {
    // Tries each AbilityRef attribute in schema order. One that does not resolve leaves the
    // earlier result in place, and the receiver is stored together with its function, so the two
    // belong to the same attribute.
    const ability_decl *found = nullptr;
    *receiver = nullptr;
    for (const attribute_decl &d : s.type->attrs) {
        const expr_node *v = d.kind == ATTR_ABILITY_REF ? gen_attribute_value(s.ability, &d) : nullptr;
        if (!v || v->kind != EXPR_REF) continue;
        expr_node *r = nullptr;
        ability_decl *f = nullptr;
        member_resolve(s.ctx, s.scope, v->ref_name, &r, &f);
        if (!f) {
            // Not a member, so the name is tried as an ability address. Only functions and macros
            // count, because the callers need something that can be called.
            int index = ability_index_by_address(s.ctx, v->ref_name);
            const ability_decl *named = index >= 0 ? &s.ctx->abilities[(size_t)index] : nullptr;
            if (named && (named->kind == "function" || named->kind == "macro")) f = &s.ctx->abilities[(size_t)index];
            // Drops what the member lookup may have left, since a function found by address has no
            // receiver.
            r = nullptr;
        }
        if (!f) continue;
        found = f;
        *receiver = r;
    }
    return found;
}

int call_placeholder(const site &s) {
    expr_node *receiver = nullptr;
    const ability_decl *function = referenced_function(s, &receiver);
    if (!function) return invalid(s);
    std::vector<expr_node *> args;
    // A method takes its receiver as the first argument, ahead of the listed ones.
    if (receiver) args.push_back(receiver);
    // The args attribute is used only if the type declares it as an expression list. An attribute
    // of that name with another kind adds no arguments.
    const attribute_decl *list = schema_find_attribute(s.type, "args");
    const expr_node *v = list && list->kind == ATTR_EXPRESSION_LIST ? gen_attribute_value(s.ability, list) : nullptr;
    if (v && v->kind == EXPR_LIST) args.insert(args.end(), v->elements, v->elements + v->element_count);
    gen_rust_call(s.out, s.ctx, s.scope, function, function->name.c_str(), args.data(), (int)args.size(),
                  s.ability->file, s.ability->loc);
    return 0;
}

// The provider's context argument of a function that uses its context file.
void context_placeholder(const site &s) {
    expr_node *receiver = nullptr;
    const ability_decl *function = referenced_function(s, &receiver);
    // Writes nothing when there is no such function or it is outside the module set, so a template
    // can hold the placeholder for calls of either sort.
    if (!function || !ability_in_module_set(s.ctx, function)) return;
    // The rust_error flag limits this to one report. The placeholder's status stays 0, so the
    // failure is passed on through the flag.
    if (strcmp(gen_context.rust_state_name, "state") == 0 && !gen_context.rust_error) {
        diag_error(s.ability->file, s.ability->loc, nullptr, "%s is not supported in Rust output yet",
                   "calling a function outside the game loop");
        gen_context.rust_error = 1;
    }
    // The separator is added only when the function has parameters: "ctx, " before the first one,
    // and just "ctx" when nothing follows, for a context named ctx.
    strbuf_appendf(s.out, "%s%s", gen_context.context_name.c_str(), function->param_count > 0 ? ", " : "");
}

// 1 when the name is one of rule B's (status in *status), else 0.
int fixed_placeholder(const site &s, int *status) {
    static const char *const names[] = {"signature", "address", "ability", "location", "self",
                                        "call",      "state",   "context", "paramnames"};
    const char *n = s.name.c_str();
    bool known = false;
    for (const char *w : names) known = known || strcmp(n, w) == 0;
    if (!known) return 0;
    // A type that declares its own location attribute keeps it. Returning 0 hands the name to
    // attribute_placeholder.
    if (strcmp(n, "location") == 0 && schema_find_attribute(s.type, "location")) return 0;
    *status = 0;
    // Fixed names take no modifier. The name was recognised, so the answer is 1 and the error
    // travels in *status.
    if (s.modifier) {
        *status = invalid(s);
        return 1;
    }
    const ability_decl *a = s.ability;
    bool rust = gen_context.is_rust;
    if (strcmp(n, "signature") == 0) {
        // In C a signature can be written for a function but not for a macro; in Rust both are
        // written as methods.
        if (a->kind == "function" && !rust)
            gen_c_signature(s.out, s.ctx, a);
        else if (rust && (a->kind == "function" || a->kind == "macro"))
            gen_rust_method_signature(s.out, s.ctx, a);
        else
            *status = invalid(s);
    } else if (strcmp(n, "address") == 0) {
        // An ability that produces no handle has no state member to point at.
        if (a->produced_handle.empty()) {
            *status = invalid(s);
            return 1;
        }
        // The member name comes from the ability's kind and name. Rust reaches it through a
        // run-time borrow and C through the qb pointer.
        std::string member = gen_c_member_name(s.ctx, a->kind.c_str(), a->name.c_str());
        if (rust)
            strbuf_appendf(s.out, "(*%s.%s.borrow_mut())", gen_context.rust_state_name,
                           rust_ident(member.c_str()).c_str());
        else
            strbuf_appendf(s.out, "qb->%s", member.c_str());
    } else if (strcmp(n, "ability") == 0) {
        strbuf_appendf(s.out, "ability.%s.%s", a->kind.c_str(), a->name.c_str());
    } else if (strcmp(n, "location") == 0) {
        gen_location_literal(s.out, a->file, a->loc);
    } else if (strcmp(n, "self") == 0) {
        // An ability without an assigned function name gets one made from its own name.
        strbuf_append_str(s.out, a->function_ident.empty() ? make_identifier(a->name).c_str() : a->function_ident.c_str());
    } else if (strcmp(n, "state") == 0) {
        // C code has a state pointer to pass only if the state has fields; otherwise NULL is
        // written.
        strbuf_append_str(s.out, rust ? gen_context.rust_state_name : gen_context.state_has_fields ? "qb" : "NULL");
    } else if (strcmp(n, "paramnames") == 0) {
        if (a->kind != "function" && a->kind != "macro") {
            *status = invalid(s);
            return 1;
        }
        // The parameters are the first param_count entries of locals. The second test guards
        // against a list shorter than that count.
        for (int i = 0; i < a->param_count && (size_t)i < a->locals.size(); i++)
            strbuf_appendf(s.out, "%s%s", i ? ", " : "", a->locals[(size_t)i].c_name.c_str());
    } else if (!rust) {
        *status = invalid(s);  // call and context are Rust only
    } else if (strcmp(n, "call") == 0) {
        *status = call_placeholder(s);
    } else {
        context_placeholder(s);
    }
    return 1;
}

// ---- Rule C: attributes ----

const expr_node *empty_text() {
    // Stands for a text attribute that was left out. The node is made once and shared by all uses,
    // so it must not be changed.
    static expr_node *node = expr_new(EXPR_TEMPLATE, nullptr, 0);
    return node;
}

// A quoted modifier's inside, or null when the modifier is not quoted.
bool quoted_suffix(const char *modifier, std::string *suffix) {
    // At least two characters are required, so a lone quote is not taken as both the opening and
    // the closing one. Two quotes with nothing between them give an empty suffix and still count
    // as quoted.
    size_t n = modifier ? strlen(modifier) : 0;
    if (n < 2 || modifier[0] != '"' || modifier[n - 1] != '"') return false;
    suffix->assign(modifier + 1, n - 2);
    return true;
}

int text_format(const site &s, const expr_node *v, const std::string &suffix) {
    // An unset value is formatted as empty text, so the suffix still appears.
    if (gen_context.is_rust)
        gen_rust_text_format(s.out, s.ctx, s.scope, v ? v : empty_text(), suffix.c_str());
    else
        gen_c_text_format(s.out, s.ctx, s.scope, v ? v : empty_text(), suffix.c_str(), 0);
    return 0;
}

// An expression written as a Rust place (mutable unless `place` is 0).
void rust_place(const site &s, const expr_node *e, int place = 1) {
    // The flag is shared by the whole generator, so the earlier setting is kept and put back;
    // expressions written afterwards are not affected.
    unsigned char saved = gen_context.rust_mut_place;
    gen_context.rust_mut_place = (unsigned char)place;
    gen_rust_expr(s.out, s.ctx, s.scope, e);
    gen_context.rust_mut_place = saved;
}

// The values a scan filled, from the words in qb_got: each one that was
// read (`scanned`), or each one up to the first that does not convert,
// counting them in qb_n (`checked`).
void scan_assignments(const site &s, const expr_node *v, bool checked, const std::string &indent) {
    const char *in = indent.c_str();
    // Shadows the template's qb_n with a mutable copy, since a failed conversion below lowers it.
    if (checked) strbuf_append_str(s.out, "let mut qb_n = qb_n;");
    // Numbers the values, not the parts: literal text in the pattern is passed over without
    // counting, so k is the index into qb_got.
    int k = 0;
    for (int i = 0; i < v->part_count; i++) {
        const expr_node *part = v->parts[i].is_expr ? v->parts[i].expr : nullptr;
        if (!part) continue;
        type_code code = (type_code)part->type.code;
        bool number = code == TYPE_INT || code == TYPE_FLOAT;
        if (!checked) {
            // The first line already has its indentation in front of the placeholder, so it is
            // added only from the second value on.
            strbuf_appendf(s.out, "%sif qb_got.len() > %d {\n%s    ", k ? in : "", k, in);
            rust_place(s, part);
            // In the plain form a word that does not convert is replaced by a default: a zero
            // character, 0 or 0.0. Text is copied as it is. The chosen string is itself the format
            // for the next line, and its %d receives k.
            const char *read = code == TYPE_CHAR    ? " = qb_got[%d].chars().next().unwrap_or('\\0');"
                               : code == TYPE_INT   ? " = qb_got[%d].parse().unwrap_or(0);"
                               : code == TYPE_FLOAT ? " = qb_got[%d].parse().unwrap_or(0.0);"
                                                    : " = qb_got[%d].clone();";
            strbuf_appendf(s.out, read, k);
            // This newline parts the value from the next one; the loop at the end of the function
            // trims it after the last.
            strbuf_appendf(s.out, "\n%s}\n", in);
            k++;
            continue;
        }
        // Tests the running count, so a value after a failed one is left alone. For three Ints
        // read from "4 x 9", the second sets qb_n to 1, and the third, which needs qb_n > 2, is
        // skipped.
        strbuf_appendf(s.out, "\n%sif qb_n > %d {\n%s    ", in, k, in);
        // Rust's float parser accepts words such as inf and nan, so a Float has the extra
        // is_finite test and those count as not converted.
        if (number)
            strbuf_appendf(s.out, "match qb_got[%d].parse::<%s>() {\n%s        Ok(qb_v)%s => ", k,
                           rust_width_type(part->type), in, code == TYPE_FLOAT ? " if qb_v.is_finite()" : "");
        else if (code == TYPE_CHAR)
            strbuf_appendf(s.out, "match qb_got[%d].chars().next() {\n%s        Some(qb_v) if qb_v.is_ascii() => ", k,
                           in);
        rust_place(s, part);
        // A failure stores k, the number of values converted before this one, as the new count.
        // Text has no failing case, since any word will do.
        if (number || code == TYPE_CHAR)
            strbuf_appendf(s.out, " = qb_v,\n%s        _ => qb_n = %d,\n%s    }", in, k, in);
        else
            strbuf_appendf(s.out, " = qb_got[%d].clone();", k);
        strbuf_appendf(s.out, "\n%s}", in);
        k++;
    }
    while (s.out->len > 0 && s.out->data[s.out->len - 1] == '\n') s.out->data[--s.out->len] = '\0';
}

// The modifiers are tried from the general to the language-bound: plain and quoted text, scanf and
// ident serve both languages, and those after the is_rust test serve Rust alone.
int string_attribute(const site &s, const attribute_decl *attr, const expr_node *v) {
    std::string suffix;
    if (!s.modifier) return text_format(s, v, "");
    if (quoted_suffix(s.modifier, &suffix)) return text_format(s, v, suffix);
    if (is_modifier(s, "scanf")) {
        // Scan patterns are built from the parts of a template, so any other expression, or an
        // unset value, is refused.
        if (!v || v->kind != EXPR_TEMPLATE) return invalid(s);
        if (gen_context.is_rust) return gen_emit_rust_patterns(s.out, s.ctx, s.scope, v);
        return c_emit_scan(s.out, s.ctx, s.scope, v);
    }
    if (is_modifier(s, "ident")) {
        if (!attr->declares) {
            diag_error_noloc("provider %s: template %s.c.tmpl: {{%s+ident}} needs a declares attribute",
                             s.owner->source.c_str(), s.type->name.c_str(), s.name.c_str());
            return 2;
        }
        // An optional name that was left out writes nothing and is no error.
        if (!v) return 0;
        // The name must be one piece of literal text. An inserted expression has no value while
        // code is being generated.
        if (v->kind != EXPR_TEMPLATE || v->part_count != 1 || v->parts[0].is_expr) return invalid(s);
        // The text becomes a C name: nothing else may pass.
        if (!is_identifier(v->parts[0].text)) return invalid(s);
        strbuf_append_str(s.out, v->parts[0].text);
        return 0;
    }
    if (!gen_context.is_rust) return invalid(s);
    if (is_modifier(s, "scanned") || is_modifier(s, "checked")) {
        std::string indent;
        // The scan writes several lines, so the placeholder has to start its line; the indentation
        // found there is repeated on each new line.
        if (!v || v->kind != EXPR_TEMPLATE || !line_indent(s, &indent)) return invalid(s);
        scan_assignments(s, v, is_modifier(s, "checked"), indent);
        return 0;
    }
    if (is_modifier(s, "expr")) {
        const expr_node *e = v ? v : empty_text();
        const char *text = s.type->main_template ? s.type->main_template->c_str() : "";
        // A value that is not text is turned into a String with format! where the template takes
        // its address, or where float_text is set. Templates and String values are written as
        // plain expressions.
        bool formatted = e->kind != EXPR_TEMPLATE && e->type.code != TYPE_STRING &&
                         (gen_context.float_text || template_takes_expr_address(text, s.name.c_str()));
        if (formatted) {
            strbuf_append_str(s.out, "format!(");
            gen_rust_text_format(s.out, s.ctx, s.scope, e, "");
            strbuf_append_char(s.out, ')');
        } else {
            gen_rust_expr(s.out, s.ctx, s.scope, e);
        }
        return 0;
    }
    return invalid(s);
}

int var_ref_attribute(const site &s, const expr_node *v) {
    bool rust = gen_context.is_rust;
    if (!v) return invalid(s);
    // Null for an element or field expression, and for a name that does not resolve; the branches
    // below test d before using it.
    const value_decl *d = v->kind == EXPR_REF ? scope_lookup(s.ctx, s.scope, v->ref_name) : nullptr;
    if (!s.modifier) {
        // Guarded and atomic values are handled first, because they are separate variables and not
        // members of the state, so the general paths below would name the wrong thing. Rust reads
        // a guarded value through qb_locked, and C uses the variable gen_guards declared.
        if (d && d->guard_ref) {
            strbuf_appendf(s.out, rust ? "qb_locked.v_%s" : "qb_guarded_%s", d->state_field.c_str());
        } else if (d && d->is_atomic) {
            // An atomic ability gets the bare variable to operate on. Any other ability gets a
            // sequentially consistent load, which is also what C's atomic_load does.
            if (s.ability->kind == "atomic")
                strbuf_appendf(s.out, "qb_atomic_%s", d->state_field.c_str());
            else if (rust)
                strbuf_appendf(s.out, "qb_atomic_%s.load(std::sync::atomic::Ordering::SeqCst)", d->state_field.c_str());
            else
                strbuf_appendf(s.out, "atomic_load(&qb_atomic_%s)", d->state_field.c_str());
        } else if (rust && d && d->code == TYPE_FILE && s.ability->kind != "open") {
            // A file goes through qb_file along with the source location, except in an open
            // ability, which is where the file gets its value.
            strbuf_append_str(s.out, "(*qb_file(&mut ");
            rust_place(s, v);
            strbuf_append_str(s.out, ", ");
            gen_location_literal(s.out, s.ability->file, s.ability->loc);
            strbuf_append_str(s.out, "))");
        } else if (rust && value_is_scalar_pointer(d) && s.ability->kind == "set") {
            strbuf_appendf(s.out, "%s.%s", gen_context.rust_state_name, rust_ident(d->c_name.c_str()).c_str());
        } else if (rust) {
            // The last Rust branch, so the tests below concern C alone. A data block only reads,
            // and therefore gets a place that is not mutable.
            rust_place(s, v, is_data_block(s.ctx, s.ability) ? 0 : 1);
        } else if (d && d->code == TYPE_FILE && s.ability->kind != "open") {
            strbuf_append_str(s.out, "qb_file(");
            gen_c_expr(s.out, s.ctx, s.scope, v);
            strbuf_append_str(s.out, ", ");
            gen_location_literal(s.out, s.ability->file, s.ability->loc);
            strbuf_append_char(s.out, ')');
        } else if (v->kind == EXPR_INDEX || v->kind == EXPR_FIELD) {
            // Comes before the tests on d, since elements and fields have no declaration of their
            // own here.
            gen_c_expr(s.out, s.ctx, s.scope, v);
        } else if (d && d->data_block_ref) {
            return gen_data_returns_expr(s.out, s.ctx, s.providers, s.scope, d);
        } else if (d) {
            strbuf_append_str(s.out, d->c_name.c_str());
        } else {
            return invalid(s);
        }
        return 0;
    }
    if (is_modifier(s, "element")) {
        // Only a block has an element type to name; it is held in the declaration's target and
        // index.
        if (!d || d->code != TYPE_BLOCK) return invalid(s);
        if (rust)
            strbuf_append_str(s.out, rust_type_name(s.ctx, (type_code)d->target, TYPE_VOID, d->index, 0, 0).c_str());
        else
            strbuf_append_str(s.out, gen_type_code_name(s.ctx, d->target, d->index, d->size).c_str());
        return 0;
    }
    if (is_modifier(s, "location")) {
        gen_location_literal(s.out, v->file, v->loc);
        return 0;
    }
    if (is_modifier(s, "source")) {
        std::string text = printed(v);
        if (s.ability->kind == "put_number" && is_builtin(s.owner)) {
            const ability_decl *a = s.ability;
            text = strprintf("%s:%u:%u|%s", a->file ? a->file : "source", loc_line(a->loc), loc_column(a->loc),
                             text.c_str());
        }
        append_literal_content(s.out, text);
        return 0;
    }
    if (is_modifier(s, "capacity")) {
        if (!d || d->code != TYPE_BYTES) return invalid(s);
        strbuf_appendf(s.out, "%ld", (long)d->size);
        return 0;
    }
    // The modifiers from here on are defined for Rust only.
    if (!rust) return invalid(s);
    if (is_modifier(s, "deref")) {
        // A value ability inside a function is a plain local, not a
        // reference to dereference.
        if (d && d->in_function)
            rust_place(s, v);
        else
            strbuf_append_char(s.out, '*');
        return 0;
    }
    if (is_modifier(s, "size")) {
        // Writes 0 for a value that is neither a String nor a list, so a template can use the
        // number without a condition.
        bool sized = d && (d->code == TYPE_STRING || (d->code == TYPE_ARRAY && d->is_list));
        strbuf_appendf(s.out, "%ld", sized ? (long)d->size : 0L);
        return 0;
    }
    if (is_modifier(s, "field")) {
        // Writes nothing, with status 0, unless rc_mode is on and the name is a state field, so
        // the template must still read correctly when this is empty.
        if (gen_context.rc_mode && d && rust_value_is_state_field(d, v->ref_name))
            strbuf_append_str(s.out, rust_ident(d->c_name.c_str()).c_str());
        return 0;
    }
    if (is_modifier(s, "value")) {
        gen_rust_expr(s.out, s.ctx, s.scope, v);
        return 0;
    }
    return invalid(s);
}

// The Float type an Int written into a Float place becomes, or null when
// the value needs no cast: a same_as target typed Float (its element or
// pointee with `pointee`), or the result type of the return, function or
// macro whose result the value is.
const char *float_place_type(const site &s, const attribute_decl *attr, const expr_node *v) {
    // Rust does not convert an integer to a float by itself, so without the cast such a value
    // would not compile.
    if (v->type.code != TYPE_INT) return nullptr;
    const attribute_decl *other = attr->same_as ? schema_find_attribute(s.type, attr->same_as->c_str()) : nullptr;
    const expr_node *target = other ? gen_attribute_value(s.ability, other) : nullptr;
    if (target && !attr->pointee && target->type.code == TYPE_FLOAT) return rust_width_type(target->type);
    if (target && attr->pointee && target->type.target == TYPE_FLOAT)
        return rust_width_type(expr_type{TYPE_FLOAT, TYPE_VOID, target->type.index});
    // A return is judged by the function around it; a function or macro is judged by its own
    // declared result.
    const std::string &k = s.ability->kind;
    const ability_decl *owner = nullptr;
    if ((k == "return" && attr->name == "value") || (k == "function" && attr->name == "return") ||
        (k == "macro" && attr->name == "value"))
        owner = k == "return" ? s.scope : s.ability;
    // Also covers a return outside any function, where there is no owner.
    if (!owner || owner->return_code != TYPE_FLOAT) return nullptr;
    return rust_width_type(expr_type{TYPE_FLOAT, TYPE_VOID, owner->return_index});
}

// An Expression attribute as a Rust value: a state pointer for a set
// through one, an Int cast into a Float place, else an owned value.
int rust_expression(const site &s, const attribute_decl *attr, const expr_node *v) {
    const attribute_decl *other = attr->same_as ? schema_find_attribute(s.type, attr->same_as->c_str()) : nullptr;
    const expr_node *target = other ? gen_attribute_value(s.ability, other) : nullptr;
    // Setting through a scalar pointer needs a pointer on the right side as well, so this case
    // comes before the cast and the owned value.
    if (target && target->kind == EXPR_REF && s.ability->kind == "set" &&
        value_is_scalar_pointer(scope_lookup(s.ctx, s.scope, target->ref_name))) {
        gen_rust_state_pointer(s.out, s.ctx, s.scope, v);
        return 0;
    }
    if (const char *type = float_place_type(s, attr, v)) {
        // The parentheses make the cast cover the whole expression: for a + b, a bare cast would
        // apply to b alone.
        strbuf_append_char(s.out, '(');
        gen_rust_expr(s.out, s.ctx, s.scope, v);
        strbuf_appendf(s.out, ") as %s", type);
        return 0;
    }
    rs_emit_owned_expr(s.out, s.ctx, s.scope, v);
    return 0;
}

int expression_attribute(const site &s, const attribute_decl *attr, const expr_node *v) {
    bool rust = gen_context.is_rust;
    std::string suffix;
    if (!v) return invalid(s);
    if (!s.modifier) {
        if (rust) return rust_expression(s, attr, v);
        // C receives the attribute as one value, so text with inserted expressions cannot be
        // pasted. Purely literal text, in a single part, and empty text still pass.
        if (v->kind == EXPR_TEMPLATE && (v->part_count > 1 || (v->part_count == 1 && v->parts[0].is_expr))) {
            diag_error(v->file, v->loc, nullptr,
                       "attribute \"%s\" of %s cannot hold text with ${...} in C (%s pastes it as one C value); set "
                       "the text into a sized String value and give that value's data read",
                       attr->name.c_str(), s.ability->kind.c_str(), s.owner->source.c_str());
            return 1;
        }
        // define_value affects how expressions are written, so it is set for this one expression
        // of a define ability and restored below.
        int saved = gen_context.define_value;
        if (s.ability->kind == "define") gen_context.define_value = 1;
        // gen_c_keeps_copy decides from the ability, the attribute and the value whether qb_copy
        // must wrap the expression; both brackets depend on the same answer.
        int copy = gen_c_keeps_copy(s.ctx, s.ability, attr->name.c_str(), v);
        if (copy) strbuf_append_str(s.out, "qb_copy(");
        gen_c_expr(s.out, s.ctx, s.scope, v);
        if (copy) strbuf_append_char(s.out, ')');
        gen_context.define_value = saved;
        return 0;
    }
    if (is_modifier(s, "whole")) {
        if (v->type.code != TYPE_INT) return invalid(s);
        gen_whole(s.out, s.ctx, s.scope, v);
        return 0;
    }
    if (is_modifier(s, "ctype")) {
        if (rust) return invalid(s);
        strbuf_append_str(s.out, gen_c_type_name(s.ctx, v->type.code, v->type.target, v->type.index, nullptr, 0).c_str());
        return 0;
    }
    if (is_modifier(s, "kind")) {
        if (v->type.code != TYPE_INT) return invalid(s);
        // Gives the same short names whole_type_of uses for the C helpers, so a template can
        // complete a name such as qb_get_i64_big. Plain Int has no row and is written as i64.
        const fixed_width_type *row = v->type.index >= 0 ? type_row(TYPE_INT, v->type.index) : nullptr;
        strbuf_append_str(s.out, row ? row->rust_type : "i64");
        return 0;
    }
    if (quoted_suffix(s.modifier, &suffix)) return text_format(s, v, suffix);
    if (!rust) return invalid(s);
    if (is_modifier(s, "type")) {
        // A Float is written as f64 whatever its width, and text as a borrowed &str; other types
        // take their usual Rust name.
        const char *fixed = v->type.code == TYPE_FLOAT ? "f64" : v->type.code == TYPE_STRING ? "&str" : nullptr;
        strbuf_append_str(s.out, fixed ? fixed
                                       : rust_type_name(s.ctx, (type_code)v->type.code, TYPE_VOID, v->type.index, 0, 0)
                                             .c_str());
        return 0;
    }
    if (is_modifier(s, "const")) {
        gen_rust_expr(s.out, s.ctx, s.scope, v);
        return 0;
    }
    if (is_modifier(s, "field")) {
        // Names the state member that holds another ability's handle, so the expression must refer
        // to an ability that produces one.
        int index = v->kind == EXPR_REF ? ability_index_by_address(s.ctx, v->ref_name) : -1;
        const ability_decl *named = index >= 0 ? &s.ctx->abilities[(size_t)index] : nullptr;
        if (!named || named->produced_handle.empty()) return invalid(s);
        std::string member = gen_c_member_name(s.ctx, named->kind.c_str(), named->name.c_str());
        strbuf_append_str(s.out, rust_ident(member.c_str()).c_str());
        return 0;
    }
    return invalid(s);
}

// An attribute whose text takes lines of its own: the indentation, or the
// "alone on its line" report.
int report_not_alone(const site &s) {
    // Used by the list attributes, whose text spans lines. The message also covers an unset
    // optional list, which needs a {{#set}} around its line.
    diag_error_noloc("provider %s: template %s.c.tmpl must put {{%s}} alone on its line, inside {{#set %s}} if it is "
                     "optional",
                     s.owner->source.c_str(), s.type->name.c_str(), s.text, s.name.c_str());
    return 2;
}

// Returns 0 with the indentation filled in, or 2 after a report, so callers can pass a non-zero
// result straight on.
int alone_or_report(const site &s, std::string *indent) { return line_indent(s, indent) ? 0 : report_not_alone(s); }

int length_attribute(const site &s, const expr_node *v) {
    long long add = 0;
    if (s.modifier) {
        // The modifier is a number to add: a count of 32 with +1 writes 33. At most nine digits
        // are accepted, which keeps the value far from overflowing.
        size_t n = strlen(s.modifier);
        if (n == 0 || n > 9 || strspn(s.modifier, "0123456789") != n) return invalid(s);
        add = atoll(s.modifier);
    }
    // An unset length counts as auto and is refused below along with a written auto, because the
    // template needs a number here.
    int64_t count = v ? value_count_or_auto(v) : 0;
    if (count < 0) return invalid(s);
    if (count == 0) {
        diag_error_noloc("provider %s: template %s.c.tmpl uses {{%s}} where %s can be auto; put it inside {{^auto %s}}",
                         s.owner->source.c_str(), s.type->name.c_str(), s.text, s.name.c_str(), s.name.c_str());
        return 2;
    }
    strbuf_appendf(s.out, "%lld", (long long)count + add);
    return 0;
}

int type_attribute(const site &s) {
    // A negative code means the ability has no declared result type.
    int code = s.ability->return_code;
    if (code < 0) return invalid(s);
    if (gen_context.is_rust) {
        strbuf_append_str(s.out, rust_type_name(s.ctx, (type_code)code, TYPE_VOID, -1, 0, 0).c_str());
        return 0;
    }
    const char *text = code == TYPE_STRING ? "const char *"
                       : code == TYPE_CHAR ? "char"
                       : code == TYPE_INT  ? "long"
                       : code == TYPE_BOOL ? "bool"
                       : code == TYPE_FLOAT ? "float"
                                            : nullptr;
    // For a type outside the list nothing is written, and the spaces before the placeholder are
    // taken away so no gap is left.
    if (text) {
        strbuf_append_str(s.out, text);
    } else {
        while (s.out->len > 0 && s.out->data[s.out->len - 1] == ' ') s.out->data[--s.out->len] = '\0';
    }
    return 0;
}

int param_list_attribute(const site &s) {
    std::string indent;
    const ability_decl *a = s.ability;
    if (a->kind != "function" || !line_indent(s, &indent)) return invalid(s);
    int params = a->param_count, all = (int)a->locals.size();
    // Parameters come first in locals. With 2 parameters and 5 locals, "params" covers entries 0
    // and 1, and any other attribute name covers entries 2 to 4.
    int from = s.name == "params" ? 0 : params, to = s.name == "params" ? params : all;
    if (gen_context.is_rust)
        gen_rust_locals(s.out, s.ctx, a, from, to, indent.c_str());
    else
        gen_c_locals(s.out, s.ctx, a, from, to, indent.c_str());
    return 0;
}

int ability_ref_attribute(const site &s, const expr_node *v) {
    if (!v || v->kind != EXPR_REF) return invalid(s);
    expr_node *receiver = nullptr;
    ability_decl *function = nullptr;
    // A member is tried first, then an ability address. Unlike referenced_function, an address of
    // any kind of ability is accepted.
    member_resolve(s.ctx, s.scope, v->ref_name, &receiver, &function);
    if (!function) {
        int index = ability_index_by_address(s.ctx, v->ref_name);
        if (index >= 0) function = &s.ctx->abilities[(size_t)index];
    }
    if (!function) return invalid(s);
    // A method called through an interface is not known until run time, so C picks it from the
    // value's method table. This form is refused for Rust.
    bool interface = receiver && receiver->type.code == TYPE_INTERFACE;
    if (gen_context.is_rust) {
        if (interface) return invalid(s);
        // A marked function is written as a method of the state, so the state's name goes in
        // front.
        if ((function->kind == "function" || function->kind == "macro") && gen_ability_is_marked(s.ctx, function))
            strbuf_appendf(s.out, "%s.", gen_context.rust_state_name);
    } else if (interface) {
        gen_c_expr(s.out, s.ctx, s.scope, receiver);
        strbuf_append_str(s.out, ".methods->");
    }
    strbuf_append_str(s.out, function->function_ident.c_str());
    return 0;
}

int ability_list_attribute(const site &s, const attribute_decl *attr, const expr_node *v) {
    // A handler attribute stands for a function name and not for a list of statements. The name
    // joins the project's prefix, the ability and the attribute, which keeps two handlers of one
    // ability apart.
    if (attr->handler) {
        if (is_modifier(s, "handler")) {
            strbuf_appendf(s.out, "qb_%s%s_%s", s.ctx->c_prefix.c_str(), make_identifier(s.ability->name).c_str(),
                           attr->name.c_str());
            return 0;
        }
        if (s.modifier) return invalid(s);
        diag_error_noloc("provider %s: template %s.c.tmpl: {{%s}} is a handler; use {{%s+handler}}",
                         s.owner->source.c_str(), s.type->name.c_str(), s.text, s.name.c_str());
        return 2;
    }
    if (s.modifier) return invalid(s);
    std::string indent;
    // An unset list leaves its line empty, so the template is told to wrap it in {{#set}}.
    if (!v) return report_not_alone(s);
    if (int rc = alone_or_report(s, &indent)) return rc;
    // For Rust the default body is passed along with the cases; the C writer gets the cases alone.
    if (attr->kind == ATTR_CASE_LIST) {
        if (gen_context.is_rust)
            return rs_emit_case_list(s.out, s.ctx, s.providers, v, body_value(s.ability, "default"), indent.c_str());
        return c_emit_case_list(s.out, s.ctx, s.providers, v, indent.c_str());
    }
    return gen_emit_handler_list(s.out, s.ctx, s.providers, v, indent.c_str());
}

// The arguments of a call: the state or the receiver first, then each
// element, an interface parameter getting its struct's method table.
int argument_list(const site &s, const expr_node *v) {
    bool rust = gen_context.is_rust;
    const ability_decl *function = nullptr;
    expr_node *receiver = nullptr;
    // The target function is looked up only for the args of a call ability. Other lists have no
    // parameters to match, so their elements are written without interface conversion.
    if (s.ability->kind == "call" && s.name == "args") {
        const expr_node *f = body_value(s.ability, "function");
        if (f && f->kind == EXPR_REF) {
            // A local copy of the reference is dressed up as a call without arguments, so the
            // resolver can be used and the parsed expression stays as it was.
            expr_node call = *f;
            call.kind = EXPR_CALL;
            call.call_name = f->ref_name;
            call.args = nullptr;
            call.arg_count = 0;
            function = call_target_resolve(s.ctx, s.scope, &call, &receiver);
        }
    }
    // An unset list is an empty one: the state or receiver still goes first.
    int n = v && v->kind == EXPR_LIST ? v->element_count : 0;
    if (receiver) {
        if (rust)
            rs_emit_owned_expr(s.out, s.ctx, s.scope, receiver);
        else
            gen_c_expr(s.out, s.ctx, s.scope, receiver);
        // The function behind an interface expects the object itself, which is the value's self
        // member.
        if (receiver->type.code == TYPE_INTERFACE) strbuf_append_str(s.out, ".self");
    } else if (!rust && function && gen_symbol_is_marked(s.ctx, function)) {
        // The state argument brings its own comma when elements follow, which is why the loop
        // below adds none before the first element in this case.
        strbuf_append_str(s.out, n ? "qb, " : "qb");
    }
    const project_context *root = project_root(s.ctx);
    for (int i = 0; i < n; i++) {
        const expr_node *e = v->elements[i];
        if (i > 0 || receiver) strbuf_append_str(s.out, ", ");
        // A receiver fills parameter 0, so the first listed argument then belongs to parameter 1.
        int position = i + (receiver ? 1 : 0);
        const value_decl *p = function && position < function->param_count &&
                                      (size_t)position < function->locals.size()
                                  ? &function->locals[(size_t)position]
                                  : nullptr;
        if (rust) {
            rs_emit_float_cast(s.out, s.ctx, s.scope, p, e);
            continue;
        }
        bool by_struct = e->type.code == TYPE_STRUCT;
        bool by_pointer = e->type.code == TYPE_POINTER && e->type.target == TYPE_STRUCT;
        // A struct, or a pointer to one, given to an interface parameter is wrapped in an
        // interface value: its address and the method table of that struct for that interface. The
        // indexes are checked because they refer to the root project's lists.
        if (p && p->code == TYPE_INTERFACE && (by_struct || by_pointer) && p->index >= 0 &&
            (size_t)p->index < root->interfaces.size() && e->type.index >= 0 &&
            (size_t)e->type.index < root->structs.size()) {
            const char *iface = root->interfaces[(size_t)p->index].c_name.c_str();
            strbuf_appendf(s.out, "(%s){ %s", iface, by_struct ? "&" : "");
            gen_c_expr(s.out, s.ctx, s.scope, e);
            strbuf_appendf(s.out, ", &%s_as_%s }", root->structs[(size_t)e->type.index].c_name.c_str(), iface);
        } else {
            gen_c_checked_pointer_read(s.out, s.ctx, s.scope, e);
        }
    }
    return 0;
}

int expression_list_attribute(const site &s, const attribute_decl *attr, const expr_node *v) {
    if (!s.modifier) return argument_list(s, v);
    bool is_list = v && v->kind == EXPR_LIST;
    if (is_modifier(s, "span")) {
        if (!attr->edges_of_first) {
            diag_error_noloc("provider %s: template %s.c.tmpl: {{%s+span}} needs an edges_of attribute",
                             s.owner->source.c_str(), s.type->name.c_str(), s.name.c_str());
            return 2;
        }
        // Anything but four number literals writes nothing and is no error, so the template has to
        // cope with an empty span.
        if (!is_list || v->element_count != 4) return 0;
        long long n[4];
        for (int i = 0; i < 4; i++) {
            if (v->elements[i]->kind != EXPR_NUMBER) return 0;
            n[i] = (long long)v->elements[i]->int_value;
        }
        // Turns two pairs of edges into a start and a size on each axis: 10, 50, 20, 80 becomes
        // 10, 20, 40, 60.
        strbuf_appendf(s.out, "%lld, %lld, %lld, %lld", n[0], n[2], n[1] - n[0], n[3] - n[2]);
        return 0;
    }
    // Both forms number the elements from 0. In C, codes writes x, 0, y, 1 and pairs writes 0, x,
    // 1, y; Rust groups each element and its number in a tuple.
    bool codes = is_modifier(s, "codes"), pairs = is_modifier(s, "pairs");
    if (!codes && !pairs) return invalid(s);
    if (pairs && !attr->columns_of) return invalid(s);
    int n = is_list ? v->element_count : 0;
    if (gen_context.is_rust) {
        for (int i = 0; i < n; i++) {
            const expr_node *e = v->elements[i];
            int code = e->type.code;
            if (i) strbuf_append_str(s.out, ", ");
            if (codes) {
                strbuf_append_char(s.out, '(');
                rs_emit_owned_expr(s.out, s.ctx, s.scope, e);
                strbuf_appendf(s.out, ", %d)", i);
                continue;
            }
            bool number = code == TYPE_INT || code == TYPE_FLOAT;
            // Numbers are cast to one type per kind before they are borrowed as ToValue. An Int x
            // at position 0 becomes (0, &((x) as i64) as &dyn ToValue).
            strbuf_appendf(s.out, "(%d, &(%s", i, number ? "(" : "");
            rs_emit_owned_expr(s.out, s.ctx, s.scope, e);
            strbuf_appendf(s.out, "%s) as &dyn ToValue)", code == TYPE_FLOAT ? ") as f32" : code == TYPE_INT ? ") as i64" : "");
        }
        return 0;
    }
    for (int i = 0; i < n; i++) {
        if (i) strbuf_append_str(s.out, ", ");
        if (pairs) strbuf_appendf(s.out, "%d, ", i);
        gen_c_expr(s.out, s.ctx, s.scope, v->elements[i]);
        if (codes) strbuf_appendf(s.out, ", %d", i);
    }
    return 0;
}

// The result can be null when the element is neither a reference nor a plain word, so callers have
// to test it.
const char *element_name(const expr_node *e) {
    if (e && e->kind == EXPR_REF) return e->ref_name;
    return expr_plain_word(e);
}

int name_list_attribute(const site &s, const attribute_decl *attr, const expr_node *v) {
    bool is_list = v && v->kind == EXPR_LIST;
    if (is_modifier(s, "count")) {
        if (!is_list) return invalid(s);
        strbuf_appendf(s.out, "%d", v->element_count);
        return 0;
    }
    if (is_modifier(s, "map")) {
        if (!is_list) return invalid(s);
        // Collected in a buffer of its own, so an unknown name returns an error without leaving
        // half a list in the output.
        strbuf text;
        for (int i = 0; i < v->element_count; i++) {
            const char *key = element_name(v->elements[i]);
            const std::string *found = nullptr;
            // Searches the two parallel lists up to the shorter one. The search does not stop at a
            // match, so the last of two equal names counts.
            for (size_t m = 0; key && m < attr->map_names.size() && m < attr->map_texts.size(); m++)
                if (attr->map_names[m] == key) found = &attr->map_texts[m];
            if (!found) return invalid(s);
            if (i) strbuf_append_str(&text, ", ");
            strbuf_append_str(&text, found->c_str());
        }
        strbuf_append(s.out, text.c_str(), text.len);
        return 0;
    }
    bool names = is_modifier(s, "names");
    if (s.modifier && !names) return invalid(s);
    // Without count or map the names come from the enum declared under the ability's own name, not
    // from the attribute's value.
    const enum_decl *e = nullptr;
    for (const enum_decl &d : s.ctx->enums)
        if (d.name == s.ability->name) e = &d;
    if (!e) return invalid(s);
    for (size_t i = 0; i < e->members.size(); i++) {
        const value_decl &m = e->members[i];
        if (i) strbuf_append_str(s.out, ", ");
        // The names form writes quoted strings; the plain form writes the members' identifiers for
        // the output language.
        if (names)
            strbuf_append_c_string(s.out, m.name.c_str());
        else
            strbuf_append_str(s.out, gen_context.is_rust ? m.name.c_str() : m.c_name.c_str());
    }
    return 0;
}

int field_list_attribute(const site &s) {
    std::string indent;
    if (int rc = alone_or_report(s, &indent)) return rc;
    // The fields come from the struct declared under the ability's name, so the attribute's own
    // value is not consulted.
    const struct_decl *found = nullptr;
    for (const struct_decl &d : s.ctx->structs)
        if (d.name == s.ability->name) found = &d;
    if (!found) return invalid(s);
    for (size_t i = 0; i < found->fields.size(); i++) {
        const value_decl &f = found->fields[i];
        // The first field uses the indentation already in the template; each later one starts a
        // new line with the same indentation.
        if (i) strbuf_appendf(s.out, "\n%s", indent.c_str());
        // In C the type text brings its own space before the name, and an array puts its size
        // after the name, so arrays need a separate form.
        if (gen_context.is_rust)
            strbuf_appendf(s.out, "%s: %s,", rust_ident(f.c_name.c_str()).c_str(),
                           rust_state_field_type(s.ctx, &f).c_str());
        else if (f.code == TYPE_ARRAY)
            strbuf_appendf(s.out, "%s%s[%ld];", gen_c_type_name(s.ctx, f.target, -1, f.index, nullptr, 0).c_str(),
                           f.c_name.c_str(), (long)f.size);
        else
            strbuf_appendf(s.out, "%s%s;", gen_c_value_type(s.ctx, &f).c_str(), f.c_name.c_str());
    }
    return 0;
}

int component_list_attribute(const site &s, const expr_node *v) {
    bool has = is_modifier(s, "has"), any = is_modifier(s, "any"), clear = is_modifier(s, "clear");
    if (!has && !any && !clear) return invalid(s);
    if (!v || v->kind != EXPR_LIST) return invalid(s);
    bool rust = gen_context.is_rust;
    const char *state = gen_context.rust_state_name;
    for (int i = 0; i < v->element_count; i++) {
        const char *name = element_name(v->elements[i]);
        std::string k = make_identifier(name ? name : "");
        // The joining text gives the list its meaning: has needs every component, any needs one,
        // and clear is a row of statements. An empty list writes nothing.
        if (i) strbuf_append_str(s.out, has ? " && " : any ? " || " : " ");
        // Clearing uses the variable qb_n and the tests use qb_e, so the surrounding template must
        // define the one its modifier needs.
        if (clear)
            rust ? strbuf_appendf(s.out, "%s.qb_has_%s[qb_n as usize] = false;", state, k.c_str())
                 : strbuf_appendf(s.out, "qb_has_%s[qb_n] = 0;", k.c_str());
        else
            rust ? strbuf_appendf(s.out, "%s.qb_has_%s[qb_e as usize]", state, k.c_str())
                 : strbuf_appendf(s.out, "qb_has_%s[qb_e]", k.c_str());
    }
    return 0;
}

int component_values_attribute(const site &s, const expr_node *v) {
    std::string indent;
    if (int rc = alone_or_report(s, &indent)) return rc;
    if (!v || v->kind != EXPR_OBJECT) return invalid(s);
    bool rust = gen_context.is_rust;
    const char *state = gen_context.rust_state_name;
    for (int i = 0; i < v->item_count; i++) {
        const object_item &item = v->items[i];
        std::string k = make_identifier(item.key);
        // A component can take two lines, its flag and then its value, and both use the
        // placeholder's indentation.
        if (i) strbuf_appendf(s.out, "\n%s", indent.c_str());
        if (rust)
            strbuf_appendf(s.out, "%s.qb_has_%s[qb_n as usize] = true;", state, k.c_str());
        else
            strbuf_appendf(s.out, "qb_has_%s[qb_n] = 1;", k.c_str());
        // A tag component has no value array.
        const expr_node *value = item.value;
        if (value->kind == EXPR_OBJECT && value->item_count == 0 && value->type.code != TYPE_STRUCT) continue;
        if (rust) {
            strbuf_appendf(s.out, "\n%s%s.qb_%s[qb_n as usize] = ", indent.c_str(), state, k.c_str());
            rs_emit_owned_expr(s.out, s.ctx, s.scope, value);
        } else {
            strbuf_appendf(s.out, "\n%sqb_%s[qb_n] = ", indent.c_str(), k.c_str());
            gen_c_expr(s.out, s.ctx, s.scope, value);
        }
        strbuf_append_char(s.out, ';');
    }
    return 0;
}

int bind_list_attribute(const site &s, const expr_node *v) {
    std::string indent;
    if (int rc = alone_or_report(s, &indent)) return rc;
    if (!v || v->kind != EXPR_OBJECT) return invalid(s);
    for (int i = 0; i < v->item_count; i++) {
        const object_item &item = v->items[i];
        // The key names a local of the enclosing function, so a bind list outside a function is
        // refused.
        const value_decl *local = s.scope ? scope_lookup(s.ctx, s.scope, item.key) : nullptr;
        const char *component = element_name(item.value);
        if (!local || !component) return invalid(s);
        if (i) strbuf_appendf(s.out, "\n%s", indent.c_str());
        // Rust stores the entity's index in the local, while C stores a pointer to the entity's
        // slot in the component's array.
        if (gen_context.is_rust)
            strbuf_appendf(s.out, "%s = qb_e;", rust_ident(local->c_name.c_str()).c_str());
        else
            strbuf_appendf(s.out, "%s = &qb_%s[qb_e];", local->c_name.c_str(), make_identifier(component).c_str());
    }
    return 0;
}

int signature_list_attribute(const site &s) {
    std::string indent;
    if (int rc = alone_or_report(s, &indent)) return rc;
    const interface_decl *found = nullptr;
    for (const interface_decl &d : s.ctx->interfaces)
        if (d.name == s.ability->name) found = &d;
    if (!found) return invalid(s);
    // In C the methods become function pointers, the members that ability_ref_attribute reaches
    // through methods->. In Rust they become trait-style signatures ending in a semicolon.
    for (size_t i = 0; i < found->methods.size(); i++) {
        const ability_decl &f = found->methods[i].function;
        if (i) strbuf_appendf(s.out, "\n%s", indent.c_str());
        if (gen_context.is_rust) {
            strbuf_append_str(s.out, "fn ");
            gen_rust_method_signature(s.out, s.ctx, &f);
            strbuf_append_char(s.out, ';');
            continue;
        }
        if (f.return_code >= 0)
            strbuf_append_str(s.out, gen_c_type_name(s.ctx, f.return_code, -1, f.return_index, nullptr, 0).c_str());
        else
            strbuf_append_str(s.out, "void ");
        strbuf_appendf(s.out, "(*%s)(void *self", f.function_ident.c_str());
        // Starts at 1, because parameter 0 is the receiver and has already been written as void
        // *self, the form shared by all structs behind the interface.
        for (int p = 1; p < f.param_count && (size_t)p < f.locals.size(); p++) {
            const value_decl &param = f.locals[(size_t)p];
            strbuf_appendf(s.out, ", %s%s", gen_c_value_type(s.ctx, &param).c_str(), param.c_name.c_str());
        }
        strbuf_append_str(s.out, ");");
    }
    return 0;
}

int attribute_placeholder(const site &s) {
    const attribute_decl *attr = schema_find_attribute(s.type, s.name.c_str());
    if (!attr) {
        diag_error_noloc("provider %s: template %s.c.tmpl uses unknown attribute \"%s\"", s.owner->source.c_str(),
                         s.type->name.c_str(), s.name.c_str());
        return 2;
    }
    // Null when the attribute has no value. Each handler decides what that means: empty text for
    // strings, an error for most references and expressions.
    const expr_node *v = gen_attribute_value(s.ability, attr);
    switch (attr->kind) {
    case ATTR_STRING: return string_attribute(s, attr, v);
    case ATTR_VAR_REF: return var_ref_attribute(s, v);
    case ATTR_EXPRESSION: return expression_attribute(s, attr, v);
    case ATTR_KEYWORD: {
        // A modifier is refused by treating the word as missing, so one test covers both faults.
        const char *word = s.modifier ? nullptr : expr_plain_word(v);
        if (!word) return invalid(s);
        strbuf_append_str(s.out, word);
        return 0;
    }
    case ATTR_LENGTH: return length_attribute(s, v);
    case ATTR_TYPE: return s.modifier ? invalid(s) : type_attribute(s);
    case ATTR_PARAM_LIST: return s.modifier ? invalid(s) : param_list_attribute(s);
    case ATTR_ABILITY_REF: return s.modifier ? invalid(s) : ability_ref_attribute(s, v);
    case ATTR_ABILITY_LIST:
    case ATTR_CASE_LIST: return ability_list_attribute(s, attr, v);
    case ATTR_EXPRESSION_LIST: return expression_list_attribute(s, attr, v);
    case ATTR_NAME_LIST: return name_list_attribute(s, attr, v);
    case ATTR_FIELD_LIST: return s.modifier ? invalid(s) : field_list_attribute(s);
    case ATTR_COMPONENT_LIST: return component_list_attribute(s, v);
    case ATTR_COMPONENT_VALUES: return s.modifier ? invalid(s) : component_values_attribute(s, v);
    case ATTR_BIND_LIST: return s.modifier ? invalid(s) : bind_list_attribute(s, v);
    case ATTR_SIGNATURE_LIST: return s.modifier ? invalid(s) : signature_list_attribute(s);
    // Such a list has no text of its own; the placeholder is accepted and writes nothing.
    case ATTR_ABILITY_REF_LIST: return 0;
    }
    return invalid(s);
}

}  // namespace

int gen_placeholder(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                    const ability_type *type, const provider *owner, const char *text) {
    // Split at the first '+', so a quoted modifier may contain more of them: len+1 gives the name
    // len and the modifier 1.
    const char *plus = strchr(text, '+');
    site s{out,
           ctx,
           providers,
           ability,
           type,
           owner,
           text,
           plus ? std::string(text, (size_t)(plus - text)) : std::string(text),
           plus ? plus + 1 : nullptr,
           placeholder_scope(ctx, ability)};
    int status = 0;
    // The rules are tried in a fixed order, and the first that recognises the name settles the
    // result. Thread names thus win over attributes with the same name, as do the fixed names,
    // apart from location.
    if (thread_placeholder(s, &status)) return status;
    if (fixed_placeholder(s, &status)) return status;
    return attribute_placeholder(s);
}
