// Ability instances: the statement frame around every ability, the few
// statements the generator writes itself, provider abilities, top-level
// abilities and the block-scope copies of a loop's state values.
#include "gen/abilities.h"

#include <algorithm>
#include <cstring>

#include "check/check.h"
#include "check/expr_walks.h"
#include "check/names.h"
#include "gen/adapter.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/comment_text.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/list_indent.h"
#include "gen/loop_copies.h"
#include "gen/model.h"
#include "gen/places.h"
#include "gen/rust.h"
#include "gen/templates.h"
#include "project/context.h"
#include "provider/provider.h"


// Gives "ability.print.hello" without a prefix and "m.ability.print.hello" with the prefix "m";
// the joining dot is written only when there is a prefix.
std::string gen_ability_address(const project_context *ctx, const ability_decl *ability) {
    const std::string &prefix = ctx->address_prefix;
    return prefix + (prefix.empty() ? "" : ".") + "ability." + ability->kind + "." + ability->name;
}

// An ability counts as its own ancestor. The number of steps is bounded by the size of the list,
// so parents that form a ring end in 0 instead of an endless loop, as does an index outside the
// list.
int ability_descends_from(const project_context *ctx, int index, int ancestor) {
    size_t count = ctx->abilities.size();
    for (size_t step = 0; index >= 0 && (size_t)index < count && step <= count; step++) {
        if (index == ancestor) return 1;
        index = ctx->abilities[(size_t)index].parent;
    }
    return 0;
}

// Null stands both for an ability without a body and for an attribute that is not there.
static const expr_node *attr_value(const ability_decl *a, const char *name) {
    const syntax_attr *attr = a->body ? body_find_attr(a->body, name) : nullptr;
    return attr ? attr->value : nullptr;
}

// An empty text is blank as well.
static bool blank_text(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n') return false;
    return true;
}

static const provider *provider_of(const project_context *ctx, provider *const *providers, const ability_decl *a) {
    // The index is checked against the root project's provider list, not that of ctx, which may be
    // another project context.
    size_t count = project_root(ctx)->providers.size();
    if (!providers || a->provider_index < 0 || (size_t)a->provider_index >= count) return nullptr;
    return providers[a->provider_index];
}

// The File value an open's "file" attribute names, in the open's own scope.
static const expr_node *open_file_ref(const project_context *ctx, const ability_decl *open) {
    // Null unless the attribute is a plain reference to a File value. The calls that empty and
    // close the file are both written only when this finds one, so an open has either both or
    // neither.
    const expr_node *file = attr_value(open, "file");
    if (!file || file->kind != EXPR_REF) return nullptr;
    const value_decl *v = scope_lookup(ctx, gen_enclosing_function(ctx, open), file->ref_name);
    return v && v->code == TYPE_FILE ? file : nullptr;
}

// An expression in the output language, a Rust one as a writable place.
static void gen_expr_place(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    if (!gen_context.is_rust) {
        gen_c_expr(out, ctx, scope, e);
        return;
    }
    // Saved and put back instead of cleared, so that a call made while an outer place is being
    // written does not end the outer one's setting.
    unsigned char saved = gen_context.rust_mut_place;
    gen_context.rust_mut_place = 1;
    gen_rust_expr(out, ctx, scope, e);
    gen_context.rust_mut_place = saved;
}

// The file closes a return, break or continue runs before it leaves: every
// open it leaves, innermost first. A handler body is a function of its own,
// so the walk does not leave it.
static void leave_closes(strbuf *leave, project_context *ctx, const ability_decl *a) {
    const std::string &k = a->kind;
    bool is_break = k == "break", is_continue = k == "continue";
    // Other kinds leave nothing early, and an ability without a parent has no open around it.
    if (!(k == "return" || is_break || is_continue) || a->parent < 0) return;
    size_t count = ctx->abilities.size();
    const ability_decl *cur = a;
    for (size_t step = 0; step < count; step++) {
        if (cur->handler_scope || cur->parent < 0 || (size_t)cur->parent >= count) return;
        const ability_decl *up = &ctx->abilities[(size_t)cur->parent];
        if (is_function_or_macro(up->kind)) return;
        // Where the walk ends depends on the statement. For an open inside a loop inside another
        // open, break and continue close just the inner file, while return goes on to the function
        // and closes both.
        if ((is_break || is_continue) && (up->kind == "loop" || up->kind == "for")) return;
        // A break ends at a switch, but a continue passes through it to the loop outside.
        if (is_break && up->kind == "switch") return;
        if (up->kind == "open")
            if (const expr_node *ref = open_file_ref(ctx, up)) {
                strbuf_append_str(leave, gen_context.is_rust ? "qb_file_close(&mut " : "qb_file_close(&");
                gen_expr_place(leave, ctx, gen_enclosing_function(ctx, up), ref);
                strbuf_append_str(leave, ", ");
                // The close carries the location of the open, not of the statement that leaves.
                gen_location_literal(leave, up->file, up->loc);
                strbuf_append_str(leave, ");\n");
            }
        cur = up;
    }
}

// A native node naming a computed part, with a mark for staged parts.
static expr_node native_node(const expr_node *like, const char *text, const char *mark) {
    expr_node n = gen_native_node(like, text);
    n.native_mark = mark;
    return n;
}

// Step down from a set's target through index and field levels to the
// index whose base is a Block; the levels passed are collected outermost
// first. Null when there is none.
static const expr_node *block_index_of(const expr_node *target, std::vector<const expr_node *> *levels) {
    // For b[i].f[j] with b a Block, this collects [j] and then .f, and returns b[i]. When null is
    // returned levels may still have been filled, so it is of use only with an index.
    for (const expr_node *e = target; e && (e->kind == EXPR_INDEX || e->kind == EXPR_FIELD); e = e->left) {
        if (e->kind == EXPR_INDEX && e->left && e->left->type.code == TYPE_BLOCK) return e;
        levels->push_back(e);
    }
    return nullptr;
}

// The Block value a store reaches, following values that stand for the
// value their defining reference names.
static const value_decl *block_value(project_context *ctx, const ability_decl *scope, const expr_node *base) {
    // Null for anything but a plain reference; block_store then takes the element type from the
    // expression and a capacity of 0.
    if (!base || base->kind != EXPR_REF) return nullptr;
    const project_context *where = ctx;
    const value_decl *v = scope_lookup(where, scope, base->ref_name);
    for (int step = 0; v && step < 64; step++) {
        const expr_node *source = v->source_expr;
        if (!v->data_block_ref || !source || source->kind != EXPR_REF || !v->data_context) break;
        // The function scope belongs to the context the walk started in. Once the value lives in
        // another context, its names are looked up without one.
        if (v->data_context != where) scope = nullptr;
        where = v->data_context;
        v = scope_lookup(where, scope, source->ref_name);
    }
    return v;
}

// A store into a Block element: the index computed once, then a put of
// the whole element or a write through the staged element.
static int block_store(strbuf *st, project_context *ctx, const ability_decl *scope, const ability_decl *a,
                       const expr_node *target, const expr_node *b, std::vector<const expr_node *> levels) {
    // The generated code is a block in braces, which keeps the qb_ names local, so several stores
    // can stand in one function. Inside it the index comes first, then the inner indexes and the
    // value, and the element is reached last.
    bool rust = gen_context.is_rust;
    const expr_node *base = b->left;
    const value_decl *v = block_value(ctx, scope, base);
    type_code element = v ? v->target : base->type.target;
    int detail = v ? v->index : base->type.index;
    int64_t capacity = v ? v->size : 0;
    // A String element is written as a whole text, so a level below it, such as b[i][j], has no
    // form here and is reported.
    if (element == TYPE_STRING && !levels.empty()) {
        diag_error(target->file, target->loc, nullptr,
                   "cannot set one character of a String element of a Block; set the whole element");
        return 1;
    }
    std::string short_name = gen_type_code_name(ctx, element, detail, capacity);
    const expr_node *value = attr_value(a, "value");
    const char *block_name = base->kind == EXPR_REF ? base->ref_name : "block";
    // The place, the location of the index and the name of the block are rendered once, as each
    // form below needs all three.
    strbuf place, where, name;
    gen_state_place(&place, ctx, scope, base, 1);
    gen_location_literal(&where, b->file, b->loc);
    if (rust)
        gen_string_literal(&name, block_name);
    else
        strbuf_append_c_string(&name, block_name);

    strbuf_append_str(st, rust ? "{\nlet qb_bi = " : "{\nqb_whole qb_bi = ");
    gen_whole(st, ctx, scope, b->right);
    strbuf_append_str(st, ";\n");

    if (element == TYPE_STRING && rust) {
        // The text is formatted before the block is borrowed mutably. It may read the same block,
        // and Rust would refuse that while the slot is held.
        strbuf_append_str(st, "let qb_text = format!(");
        gen_rust_text_format(st, ctx, scope, value, "");
        strbuf_appendf(st, ");\nlet qb_block = &mut %s;\nlet qb_slot = qb_block.at_mut(qb_bi, %s, %s);\n"
                           "*qb_slot = QbText::<%ld>::of(qb_text, ",
                       place.c_str(), where.c_str(), name.c_str(), (long)capacity);
        gen_location_literal(st, a->file, a->loc);
        strbuf_append_str(st, ");\n}\n");
        return 0;
    }
    if (element == TYPE_STRING) {
        strbuf format;
        // Remembers how much earlier code is already waiting in pre, since only what the formatter
        // adds may be moved.
        size_t pre = gen_context.c_temps ? gen_context.c_temps->pre.len : 0;
        gen_c_text_format(&format, ctx, scope, value, "", 0);
        // What the formatter computed first must run inside this block.
        if (gen_context.c_temps && gen_context.c_temps->pre.len > pre) {
            // Moves the tail into this block and cuts pre back to its old length, ending it with a
            // zero byte again. Left in pre, the code would run ahead of the whole statement,
            // before the index is computed.
            strbuf &p = gen_context.c_temps->pre;
            strbuf_append(st, p.data + pre, p.len - pre);
            p.len = pre;
            p.data[pre] = 0;
        }
        strbuf_appendf(st, "char *qb_slot = qb_block_%s_chars(%s, qb_bi, %s, %s);\nqb_string_write(qb_slot, %ld, 0, ",
                       short_name.c_str(), place.c_str(), where.c_str(), name.c_str(), (long)capacity);
        gen_location_literal(st, a->file, a->loc);
        strbuf_appendf(st, ", %s);\n}\n", format.c_str());
        return 0;
    }

    // Rebuild the target over the staged element, innermost level first;
    // index operands are computed once, before the store.
    size_t depth = levels.size();
    // All sized up front: the copies point at one another and at the names, and growing a vector
    // would leave those pointers dangling.
    std::vector<expr_node> copies(depth + 1), operands(depth);
    std::vector<std::string> names(depth + 1);
    names[0] = rust ? strprintf("(*%s.at_mut(qb_bi, %s, %s))", place.c_str(), where.c_str(), name.c_str())
                    : strprintf("(*qb_block_%s_at(%s, qb_bi, %s, %s))", short_name.c_str(), place.c_str(),
                                where.c_str(), name.c_str());
    copies[0] = native_node(b, names[0].c_str(), "staged");
    int counter = 1;
    // With b[i].f[j] the levels are [j] and .f, so depth is 2. The first round puts .f over the
    // staged element, the second puts [j] over that with its operand replaced by qb_bj1, and
    // copies[2] is the finished target.
    for (size_t i = 0; i < depth; i++) {
        const expr_node *level = levels[depth - 1 - i];
        // A copy is changed, so the checked expression tree keeps its own base and operand.
        copies[i + 1] = *level;
        copies[i + 1].left = &copies[i];
        if (level->kind != EXPR_INDEX) continue;
        names[i + 1] = strprintf("qb_bj%d", counter++);
        const expr_node *op = level->right;
        if (rust) {
            strbuf_appendf(st, "let %s = ", names[i + 1].c_str());
            gen_rust_expr(st, ctx, scope, op);
        } else {
            std::string type = gen_c_type_name(ctx, op->type.code, -1, op->type.index, nullptr, 0);
            strbuf_appendf(st, "%s%s = ", type.c_str(), names[i + 1].c_str());
            gen_c_expr(st, ctx, scope, op);
        }
        strbuf_append_str(st, ";\n");
        operands[i] = native_node(op, names[i + 1].c_str(), "staged");
        copies[i + 1].right = &operands[i];
    }
    // The value is computed before the element is reached, because it may read the block that is
    // about to be written.
    if (rust) {
        strbuf_append_str(st, "let qb_bv = ");
        rs_emit_owned_expr(st, ctx, scope, value);
    } else {
        // The temporary has the target's type, so the value is converted here and not in the final
        // store.
        std::string type = gen_c_type_name(ctx, target->type.code, target->type.target, target->type.index, nullptr, 0);
        strbuf_appendf(st, "%sqb_bv = ", type.c_str());
        gen_c_expr(st, ctx, scope, value);
    }
    strbuf_append_str(st, ";\n");
    // Without inner levels the whole element is handed over with put; otherwise one part is
    // assigned through the staged element.
    if (depth == 0) {
        if (rust)
            strbuf_appendf(st, "%s.put(qb_bi, qb_bv, %s, %s);\n}\n", place.c_str(), where.c_str(), name.c_str());
        else
            strbuf_appendf(st, "qb_block_%s_put(%s, qb_bi, qb_bv, %s, %s);\n}\n", short_name.c_str(), place.c_str(),
                           where.c_str(), name.c_str());
        return 0;
    }
    gen_expr_place(st, ctx, scope, &copies[depth]);
    strbuf_append_str(st, " = qb_bv;\n}\n");
    return 0;
}

// A String with a capacity is not stored by plain assignment, so statement leaves such a set to
// the provider's template.
static bool sized_string_ref(project_context *ctx, const ability_decl *scope, const expr_node *e) {
    if (!e || e->kind != EXPR_REF) return false;
    const value_decl *v = scope_lookup(ctx, scope, e->ref_name);
    return v && v->code == TYPE_STRING && v->size != 0;
}

// A call whose arguments are computed first, each into its own temporary:
// the provider's call text then reads the temporaries.
static int hoisted_call(strbuf *st, project_context *ctx, provider *const *providers, const ability_decl *scope,
                        ability_decl *a, const syntax_attr *args_attr) {
    // Only for C, and only while gen_context.c_temps is set, because the assignments go to its pre
    // text, which gen_ability_instance places ahead of the call. C leaves the order in which
    // arguments are computed open; separate statements fix it from left to right.
    const expr_node *args = args_attr->value;
    int n = args->element_count;
    std::vector<std::string> names((size_t)n);
    // Sized once, as elements holds pointers into natives and these point on to names.
    std::vector<expr_node> natives((size_t)n);
    std::vector<expr_node *> elements((size_t)n);
    for (int i = 0; i < n; i++) {
        const expr_node *arg = args->elements[i];
        // An object goes by its address: a copy would take the method's
        // changes instead of the object.
        if (arg->kind == EXPR_REF && (arg->type.code == TYPE_STRUCT || arg->type.code == TYPE_INTERFACE)) {
            elements[(size_t)i] = args->elements[i];
            continue;
        }
        names[(size_t)i] = gen_c_eval_temp(ctx, scope, arg);
        strbuf &pre = gen_context.c_temps->pre;
        strbuf_appendf(&pre, "%s = ", names[(size_t)i].c_str());
        gen_c_expr(&pre, ctx, scope, arg);
        strbuf_append_str(&pre, ";\n");
        natives[(size_t)i] = native_node(arg, names[(size_t)i].c_str(), nullptr);
        elements[(size_t)i] = &natives[(size_t)i];
    }
    // The list, the attributes, the body and the ability are copied so that the real ability keeps
    // its arguments. The copies point at locals of this function, so the template has to be
    // expanded before it returns.
    expr_node list = *args;
    list.elements = elements.data();
    std::vector<syntax_attr> attrs(a->body->attrs, a->body->attrs + a->body->attr_count);
    // args_attr must point into the body's own attribute array, because its position there picks
    // the entry to replace in the copy.
    attrs[(size_t)(args_attr - a->body->attrs)].value = &list;
    syntax_body body = *a->body;
    body.attrs = attrs.data();
    ability_decl copy = *a;
    copy.body = &body;
    return gen_provider_ability(st, ctx, providers, &copy);
}

static const syntax_attr *hoisted_args(const ability_decl *a) {
    const syntax_attr *args = a->body ? body_find_attr(a->body, "args") : nullptr;
    if (!args || !args->value || args->value->kind != EXPR_LIST) return nullptr;
    // One argument that calls a user function is enough to hoist the whole list, otherwise its
    // effects could come before or after the reading of its neighbours. A list without such a call
    // goes to the template unchanged.
    for (int i = 0; i < args->value->element_count; i++)
        if (expr_calls_user_function(args->value->elements[i])) return args;
    return nullptr;
}

// One character of a String set in place, its index checked.
static void char_store(strbuf *st, project_context *ctx, const ability_decl *scope, const ability_decl *a,
                       const expr_node *target, const expr_node *value) {
    // The value and the index get temporaries before the String is touched. In Rust they could not
    // read the String inside a call that already borrows it mutably.
    bool rust = gen_context.is_rust;
    if (rust) {
        strbuf_append_str(st, "{\nlet qb_ascii_value = ");
        rs_emit_owned_expr(st, ctx, scope, value);
        strbuf_append_str(st, ";\nlet qb_ascii_index = (");
        gen_rust_expr(st, ctx, scope, target->right);
        strbuf_append_str(st, ") as i64;\nqb_ascii_set(&mut ");
    } else {
        strbuf_append_str(st, "{\nchar qb_ascii_value = ");
        gen_c_expr(st, ctx, scope, value);
        strbuf_append_str(st, ";\nlong qb_ascii_index = ");
        gen_c_expr(st, ctx, scope, target->right);
        strbuf_append_str(st, ";\nqb_ascii_set(");
    }
    gen_expr_place(st, ctx, scope, target->left);
    strbuf_append_str(st, ", qb_ascii_index, qb_ascii_value, ");
    gen_location_literal(st, a->file, a->loc);
    strbuf_append_str(st, ");\n}\n");
}

// The statement itself (forms a to f) into st.
static int statement(strbuf *st, const strbuf &leave, project_context *ctx, provider *const *providers,
                     ability_decl *a, const ability_decl *scope) {
    bool rust = gen_context.is_rust;
    const std::string &k = a->kind;
    const expr_node *value = attr_value(a, "value");
    const expr_node *target = attr_value(a, "target");
    // The value may read a file that the closes are about to close, so it is computed first and
    // returned from a temporary. A return with nothing to close goes on to the provider's
    // template.
    if (k == "return" && value && leave.len) {
        if (rust) {
            strbuf_append_str(st, "{\nlet qb_return = ");
            rs_emit_owned_expr(st, ctx, scope, value);
        } else {
            std::string type =
                gen_c_type_name(ctx, value->type.code, value->type.target, value->type.index, nullptr, 0);
            strbuf_appendf(st, "{\n%sqb_return = ", type.c_str());
            gen_c_expr(st, ctx, scope, value);
        }
        strbuf_appendf(st, ";\n%sreturn qb_return;\n}\n", leave.c_str());
        return 0;
    }
    if (k == "set" && target && value) {
        std::vector<const expr_node *> levels;
        // Tested before the single character case: for b[i][j] on a Block of String both would
        // match, and block_store is the one that reports it.
        if (const expr_node *b = block_index_of(target, &levels))
            return block_store(st, ctx, scope, a, target, b, std::move(levels));
        if (target->kind == EXPR_INDEX && target->left && target->left->type.code == TYPE_STRING) {
            char_store(st, ctx, scope, a, target, value);
            return 0;
        }
        // C does not say which side of an assignment is computed first. With a user function on
        // either side the value is therefore stored in a temporary before the target is computed.
        if (!rust && !sized_string_ref(ctx, scope, target) &&
            (expr_calls_user_function(target) || expr_calls_user_function(value))) {
            std::string temp = gen_c_eval_temp(ctx, scope, value);
            strbuf_appendf(st, "%s = ", temp.c_str());
            gen_c_expr(st, ctx, scope, value);
            strbuf_append_str(st, ";\n");
            gen_c_expr(st, ctx, scope, target);
            strbuf_appendf(st, " = %s;\n", temp.c_str());
            return 0;
        }
    }
    if (k == "call" && !rust)
        if (const syntax_attr *args = hoisted_args(a)) return hoisted_call(st, ctx, providers, scope, a, args);
    // Reached by break, continue and a return without a value. The closes go first, because
    // nothing after the jump would run.
    if (leave.len) strbuf_append(st, leave.data, leave.len);
    return gen_provider_ability(st, ctx, providers, a);
}

static int report(const ability_decl *a, const char *message) {
    diag_error(a->file, a->loc, nullptr, "%s", message);
    return 1;
}

static const char *const text_in_result =
    "a returned value is computed from text with ${...} given to a function; in C set that text into a sized "
    "String value first";

// Writes one ability with its address as a comment above it and returns 0 or an error code. After
// an error the output is cut back to where it began. An ability that yields no text also returns 0
// and leaves no comment behind.
int gen_ability_instance(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *a) {
    const std::string &k = a->kind;
    const ability_decl *scope = gen_enclosing_function(ctx, a);
    bool c = !gen_context.is_rust;
    gen_temps temps;
    temps.in_macro = k == "macro";
    // An ability can be generated while another is still being written, so the outer one's
    // temporaries are kept and put back right after the statement, on failure too. For Rust the
    // pointer is left alone.
    gen_temps *saved = gen_context.c_temps;
    if (c) gen_context.c_temps = &temps;

    // The comment, then the statement, straight into out; what the
    // statement turns out to need before it is inserted afterwards.
    size_t start = out->len;
    strbuf_append_str(out, c ? "/* " : "// ");
    gen_comment_text(out, gen_ability_address(ctx, a).c_str());
    strbuf_append_str(out, c ? " */\n" : "\n");
    size_t body = out->len;
    gen_text_floor floor = gen_floor_set(out, body);

    strbuf leave;
    leave_closes(&leave, ctx, a);
    if (k == "open")
        if (const expr_node *ref = open_file_ref(ctx, a)) {
            strbuf_append_str(out, c ? "qb_file_empty(" : "qb_file_empty(&");
            gen_expr_place(out, ctx, scope, ref);
            strbuf_append_str(out, ", ");
            gen_location_literal(out, a->file, a->loc);
            strbuf_append_str(out, ");\n");
        }
    // The location is stored just ahead of the spawn's own code, so the two must stay together.
    if (k == "spawn") {
        strbuf_append_str(out, c ? "qb_here = " : "QB_HERE.with(|h| h.set(");
        gen_location_literal(out, a->file, a->loc);
        strbuf_append_str(out, c ? ";\n" : "));\n");
    }
    int rc = statement(out, leave, ctx, providers, a, scope);
    gen_floor_restore(floor);
    gen_context.c_temps = saved;
    if (rc) {
        gen_indent_cut(out, start);
        return rc;
    }

    bool function = is_function_or_macro(k);
    bool returns_value = k == "return" && attr_value(a, "value");
    // emit_ability_code clears the flag before calling this function, so from there a set flag
    // belongs to the statement just written.
    if (c && gen_context.text_pushed) {
        // After a return the closing call would never run, and around a function or macro the pair
        // of calls would stand outside the body. Both are reported instead.
        if (function || returns_value) {
            gen_indent_cut(out, start);
            return report(a, text_in_result);
        }
        // The matching qb_text_open() is inserted in front further down, once it is known that the
        // statement stays.
        strbuf_append_str(out, "qb_text_close();\n");
    }
    // Looks only at what follows the comment line; the cut then removes the comment as well.
    if (blank_text(out->data + body, out->len - body)) {
        gen_indent_cut(out, start);
        return 0;
    }

    if (c && function && temps.decls.len) {
        // The brace may lie inside a finished list: its indentation first.
        gen_indent_flush(out, body);
        // The search starts behind the comment, so a brace in the address is not taken for the
        // body. Only a function has a place for the temporaries: statements cannot stand at file
        // level in C, and a macro that needs them is reported.
        const char *brace =
            k == "function" ? (const char *)memchr(out->data + body, '{', out->len - body) : nullptr;
        if (!brace) {
            gen_indent_cut(out, start);
            return report(a, "effectful macro expressions require a function");
        }
        // One past the brace, so the declarations become the first lines of the body, followed by
        // the code that fills them.
        size_t at = (size_t)(brace - out->data) + 1;
        strbuf inserted;
        strbuf_append_char(&inserted, '\n');
        strbuf_append(&inserted, temps.decls.data, temps.decls.len);
        strbuf_append(&inserted, temps.pre.data, temps.pre.len);
        gen_indent_insert(out, at, inserted.data, inserted.len);
    } else if (c) {
        // This text goes in front of the comment: the declarations first, then the opening of the
        // text, then the code computed ahead, which may use both.
        strbuf head;
        if (temps.decls.len) {
            // A declaration may not follow a case label directly.
            if (a->parent >= 0 && ctx->abilities[(size_t)a->parent].kind == "switch") strbuf_append_str(&head, ";\n");
            strbuf_append(&head, temps.decls.data, temps.decls.len);
        }
        if (gen_context.text_pushed) strbuf_append_str(&head, "qb_text_open();\n");
        strbuf_append(&head, temps.pre.data, temps.pre.len);
        gen_indent_insert(out, start, head.data, head.len);
    }
    return 0;
}

// Wraps one ability with the copies of loop values, its span mark and its own text flag. The flag
// is cleared for the ability and put back afterwards, so a text opened by an inner statement is
// not closed again by the outer one.
int emit_ability_code(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability) {
    std::vector<gen_loop_copy> copies;
    int copied = c_emit_loop_copies(out, ctx, providers, ability, &copies);
    unsigned char pushed = gen_context.text_pushed;
    gen_context.text_pushed = 0;
    // Taken after the copies are written, so the span covers the ability alone.
    size_t start = out->len;
    int rc = gen_ability_instance(out, ctx, providers, ability);
    gen_context.text_pushed = pushed;
    if (rc == 0 && gen_context.span_list)
        gen_mark_span(out, start, 'a', gen_ability_address(ctx, ability).c_str(), ability->file, ability->loc);
    // Called after a failure as well, since the values still carry their copy names and
    // loop_copies_open is still set at this point.
    if (copied > 0) gen_loop_copies_write_back(out, &copies, rc == 0);
    return rc;
}

int gen_provider_ability(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability) {
    const provider *p = provider_of(ctx, providers, ability);
    const ability_type *type = gen_ability_type(ctx, providers, ability);
    // Without a provider or a type nothing is written and no error is given; gen_ability_instance
    // then drops the comment too.
    if (!p || !type) return 0;
    // The prefix is 9 characters long, slash included. In Rust output a C provider from another
    // source goes through the adapter, while one with this prefix goes on to its template.
    if (gen_context.is_rust && p->lang == "C" && p->source.compare(0, 9, "Quillbay/") != 0)
        return gen_adapter_ability(out, ctx, p, type, ability);
    if (!type->main_template) {
        diag_error(ability->file, ability->loc, nullptr, "provider %s has no %s template for ability \"%s\" yet",
                   p->source.c_str(), gen_context.is_rust ? "Rust" : "C", type->name.c_str());
        return 1;
    }
    // The item template is used only for the ability marked in gen_context, and only if its type
    // has one; everything else gets the main template.
    bool item = gen_context.item_ability == ability && type->item_template;
    const std::string &text = item ? *type->item_template : *type->main_template;
    return gen_expand_template(out, ctx, providers, ability, type, p, text.c_str());
}

int emit_flagged_abilities(strbuf *out, project_context *ctx, provider *const *providers,
                           const std::vector<int> &run_order) {
    // A blank line goes before the first top-level ability only, so a run without any adds nothing
    // to the output.
    bool first = true;
    for (int node : run_order) {
        if (node < 0 || (size_t)node >= ctx->abilities.size()) continue;
        ability_decl *a = &ctx->abilities[(size_t)node];
        const ability_type *type = gen_ability_type(ctx, providers, a);
        if (!a->enabled || !type || !type->top) continue;
        if (first) strbuf_append_char(out, '\n');
        first = false;
        // Each ability is built in its own buffer, so one that fails leaves no half-written text
        // in out. The span is marked from 0, the start of that buffer.
        strbuf text;
        if (int rc = gen_provider_ability(&text, ctx, providers, a)) return rc;
        if (gen_context.span_list) gen_mark_span(&text, 0, 'a', gen_ability_address(ctx, a).c_str(), a->file, a->loc);
        strbuf_append(out, text.data, text.len);
        // Ends each text with a newline, so the next ability starts on its own line. An empty text
        // gets none.
        if (text.len && text.data[text.len - 1] != '\n') strbuf_append_char(out, '\n');
    }
    return 0;
}

int program_uses_threads(const project_context *ctx, provider *const *providers, int provider_count) {
    for (const ability_decl &a : ctx->abilities) {
        // The kind alone does not decide, as another provider may use the same names; the source
        // has to be a built-in one. Disabled abilities do not count.
        if (!a.enabled || (a.kind != "threads" && a.kind != "locked")) continue;
        if (a.provider_index < 0 || a.provider_index >= provider_count) continue;
        if (provider_is_builtin(providers[a.provider_index]->source.c_str())) return 1;
    }
    return 0;
}

// What the loop-copy analysis knows of the statements at and below an
// ability: not yet looked at, one of them refuses, none does, or none
// refuses and none has a value to copy.
enum { LOOP_UNKNOWN = 0, LOOP_REFUSES = 1, LOOP_CLEAN = 2, LOOP_NOTHING = 3, LOOP_VISITING = 4 };

// Whether an enabled statement strictly below self refuses loop copies.
static bool subtree_refuses(project_context *ctx, provider *const *providers, const ability_decl *function,
                            int self) {
    // Both lists are prepared by c_emit_loop_copies and must match the ability list in size before
    // this is called. Answers stay in the memo, so an inner loop asked later finds its subtree
    // settled.
    std::vector<unsigned char> &memo = gen_context.loop_refusals;
    const std::vector<std::vector<int>> &children = gen_context.children;
    // Parents come before their children here; subtrees already known are
    // not entered again.
    std::vector<int> order, work(children[(size_t)self].begin(), children[(size_t)self].end());
    while (!work.empty()) {
        int at = work.back();
        work.pop_back();
        if (memo[(size_t)at] != LOOP_UNKNOWN) continue;
        // Marked on entry, so an ability waiting twice in the work list is taken up once.
        memo[(size_t)at] = LOOP_VISITING;
        order.push_back(at);
        for (int child : children[(size_t)at]) work.push_back(child);
    }
    std::vector<gen_loop_copy> scratch;
    // Goes backwards, so the children are settled before the parent that asks for their answers.
    for (size_t i = order.size(); i-- > 0;) {
        int at = order[i];
        const ability_decl &a = ctx->abilities[(size_t)at];
        // A disabled statement does not refuse by itself, but what lies below it still counts. The
        // collected copies are thrown away, as only the yes or no matters here.
        bool refuses = a.enabled && !gen_loop_cache_fields(ctx, providers, function, &a, &scratch);
        scratch.clear();
        for (size_t k = 0; !refuses && k < children[(size_t)at].size(); k++)
            refuses = memo[(size_t)children[(size_t)at][k]] == LOOP_REFUSES;
        memo[(size_t)at] = refuses ? LOOP_REFUSES : LOOP_CLEAN;
    }
    // Each child's answer already covers all below it, so the direct children are enough. The loop
    // itself is not judged here; the caller has done that.
    for (int child : children[(size_t)self])
        if (memo[(size_t)child] == LOOP_REFUSES) return true;
    return false;
}

int c_emit_loop_copies(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                       std::vector<gen_loop_copy> *copies) {
    // Only the outermost loop that gets copies opens them. Loops inside it use the same copies,
    // and a second set would hide the first.
    if (gen_context.is_rust || gen_context.loop_copies_open) return 0;
    if (ability->kind != "for" && ability->kind != "loop") return 0;
    const ability_decl *function = gen_enclosing_function(ctx, ability);
    if (function && function->kind == "macro") return 0;
    // The position comes from the address, so ability has to be an element of ctx->abilities and
    // not a copy of one.
    int self = (int)(ability - ctx->abilities.data());
    if (self < 0 || (size_t)self >= ctx->abilities.size()) return 0;

    // One statement that refuses leaves the whole loop without copies.
    copies->clear();
    bool allowed = gen_loop_cache_fields(ctx, providers, function, ability, copies);
    // What lies below the loop, in list order: found through the children
    // lists, so a loop costs what it holds rather than the whole list.
    size_t count = ctx->abilities.size();
    // The children lists are built once and kept for as long as the context and the number of
    // abilities stay the same. Parents outside the list are left out.
    if (gen_context.children_ctx != ctx || gen_context.children.size() != count) {
        gen_context.children_ctx = ctx;
        gen_context.children.assign(count, {});
        for (size_t i = 0; i < count; i++) {
            int parent = ctx->abilities[i].parent;
            if (parent >= 0 && (size_t)parent < count) gen_context.children[(size_t)parent].push_back((int)i);
        }
    }
    // A statement below that refuses settles the loop; which subtrees hold
    // one is worked out once per run, not again for every enclosing loop.
    if (gen_context.refusals_ctx != ctx || gen_context.refusals_function != function ||
        gen_context.loop_refusals.size() != count) {
        gen_context.refusals_ctx = ctx;
        gen_context.refusals_function = function;
        gen_context.loop_refusals.assign(count, 0);
    }
    // An enclosing loop that was searched and had no value to copy has settled this one already,
    // so the walk below is skipped.
    if (allowed && gen_context.loop_refusals[(size_t)self] == LOOP_NOTHING) allowed = false;
    if (allowed && subtree_refuses(ctx, providers, function, self)) allowed = false;
    std::vector<int> below;
    std::vector<unsigned char> seen;
    if (allowed && !gen_context.children[(size_t)self].empty()) {
        // The loop is marked as seen at the start, so links that lead back to it do not add it to
        // its own contents.
        seen.assign(count, 0);
        seen[(size_t)self] = 1;
        std::vector<int> work{self};
        while (!work.empty()) {
            int at = work.back();
            work.pop_back();
            for (int child : gen_context.children[(size_t)at]) {
                if (seen[(size_t)child]) continue;
                seen[(size_t)child] = 1;
                below.push_back(child);
                work.push_back(child);
            }
        }
        // The stack yields the abilities in an order of its own; sorting brings back list order,
        // in which the copies are then collected.
        std::sort(below.begin(), below.end());
    }
    for (size_t k = 0; allowed && k < below.size(); k++) {
        const ability_decl &inner = ctx->abilities[(size_t)below[k]];
        if (!inner.enabled) continue;
        allowed = gen_loop_cache_fields(ctx, providers, function, &inner, copies);
    }
    // Nothing to copy here: nothing below either.
    if (allowed && copies->empty()) {
        gen_context.loop_refusals[(size_t)self] = LOOP_NOTHING;
        for (int i : below) gen_context.loop_refusals[(size_t)i] = LOOP_NOTHING;
    }
    // A refusal can come after some values were already collected, and copying just those would
    // break the rule of all or none.
    if (!allowed) copies->clear();
    if (copies->empty()) return 0;

    // The brace stays open when this returns. The loop is written inside it, and emit_ability_code
    // then finishes with gen_loop_copies_write_back.
    strbuf_append_char(out, '{');
    for (gen_loop_copy &copy : *copies) {
        value_decl *v = copy.value;
        copy.saved_c_name = v->c_name;
        copy.copy_name = "qb_c_" + v->state_field;
        // With the field n and the C name s->n, this writes the type followed by "qb_c_n = s->n;".
        // The name is switched only afterwards, since the start value has to come from the
        // original place.
        strbuf_appendf(out, " %s%s = %s;", gen_c_value_type(ctx, v).c_str(), copy.copy_name.c_str(),
                       v->c_name.c_str());
        v->c_name = copy.copy_name;
    }
    strbuf_append_char(out, '\n');
    // Keeps loops inside this one from opening copies of their own. The count returned is above 0,
    // which tells emit_ability_code to write the values back.
    gen_context.loop_copies_open = 1;
    return (int)copies->size();
}

