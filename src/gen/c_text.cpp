// Texts with ${...} as printf formats and their arguments, and the text
// stack copies of parts that a later call could change.
#include <vector>

#include "gen/c_expr.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/places.h"
#include "project/context.h"

namespace {

// Looks strictly after part i, so the last part gives false. For "${a} ${f()}" with f a user
// function, i = 0 gives true and i = 2 gives false.
bool later_part_calls(const expr_node *text, int i) {
    for (int j = i + 1; j < text->part_count; j++)
        if (text->parts[j].is_expr && expr_calls_user_function(text->parts[j].expr)) return true;
    return false;
}

}  // namespace

// Writes the right-hand side of the temp assignment that gen_c_text_format builds for part i. A
// template needs i to name an expression part, since its expr is read at once; for other texts i
// is ignored and the text itself is the value.
void gen_c_text_push(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text, int i) {
    const expr_node *part = text->kind == EXPR_TEMPLATE ? text->parts[i].expr : text;
    // Only strings are copied, and only when a later part calls a user function that could
    // overwrite the characters they point to. Other types are held by value in the temp.
    if (part->type.code == TYPE_STRING && text->kind == EXPR_TEMPLATE && later_part_calls(text, i)) {
        strbuf_append_str(out, "qb_text_push(\"%s\", ");
        gen_c_expr(out, ctx, scope, part);
        strbuf_append_char(out, ')');
        gen_context.text_stack_used = 1;
        // The use of the text stack is recorded for each push, but text_pushed stays untouched
        // while text_close_open is set.
        if (!gen_context.text_close_open) gen_context.text_pushed = 1;
        return;
    }
    gen_c_expr(out, ctx, scope, part);
}

// Appends a quoted printf format and then its arguments, so "n=${x}" with a plain Int x becomes
// "n=%ld", (long)x. Hoisted values are assigned in temps->pre, which must come before the
// statement being written.
void gen_c_text_format(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text,
                       const char *suffix, int hoist_all) {
    gen_temps *temps = gen_context.c_temps;
    // The two halves grow side by side because each part adds to both, while the output needs the
    // complete format first.
    strbuf format, args;
    strbuf_append_char(&format, '"');
    if (text->kind != EXPR_TEMPLATE) {
        // The name and the node live outside the hoisting branch because value may point at the
        // node when gen_c_format_arg runs below.
        std::string name;
        expr_node native{};
        const expr_node *value = text;
        if (hoist_all && temps) {
            name = gen_c_eval_temp(ctx, scope, text);
            strbuf_appendf(&temps->pre, "%s = ", name.c_str());
            // A single expression has no later part that could change it, so it is assigned
            // directly, without the copy that gen_c_text_push may make.
            gen_c_expr(&temps->pre, ctx, scope, text);
            strbuf_append_str(&temps->pre, ";\n");
            native = gen_native_node(text, name.c_str());
            value = &native;
        }
        gen_c_format_arg(&format, &args, ctx, scope, value);
    } else {
        // Without temps there is nowhere to put assignments, so parts are written inline even when
        // hoist_all is set or a part calls a user function.
        bool hoist = temps && (hoist_all || expr_calls_user_function(text));
        std::vector<std::string> names;
        // At most part_count names are added, so the vector does not reallocate and the c_str()
        // pointers handed out in the loop stay valid.
        names.reserve((size_t)text->part_count);
        for (int i = 0; i < text->part_count; i++) {
            const template_part &part = text->parts[i];
            if (!part.is_expr) {
                // Null literal text counts as empty. A percent sign is doubled because the text
                // lands in a printf format: 50% becomes 50%%.
                for (const unsigned char *p = (const unsigned char *)(part.text ? part.text : ""); *p; p++) {
                    if (*p == '%')
                        strbuf_append_str(&format, "%%");
                    else
                        strbuf_append_c_escaped(&format, *p, '"');
                }
                continue;
            }
            if (!hoist) {
                gen_c_format_arg(&format, &args, ctx, scope, part.expr);
                continue;
            }
            // Computed before the statement, in order, so a later call
            // cannot change what an earlier part shows.
            names.push_back(gen_c_eval_temp(ctx, scope, part.expr));
            strbuf_appendf(&temps->pre, "%s = ", names.back().c_str());
            gen_c_text_push(&temps->pre, ctx, scope, text, i);
            strbuf_append_str(&temps->pre, ";\n");
            expr_node native = gen_native_node(part.expr, names.back().c_str());
            gen_c_format_arg(&format, &args, ctx, scope, &native);
        }
    }
    // The suffix goes inside the quotes as it stands, so the caller must already have escaped it
    // for both C and printf. Null adds nothing.
    strbuf_append_str(&format, suffix ? suffix : "");
    strbuf_append_char(&format, '"');
    strbuf_append(out, format.c_str(), format.len);
    strbuf_append(out, args.c_str(), args.len);
}

void gen_c_format_arg(strbuf *format, strbuf *args, project_context *ctx, const ability_decl *scope,
                      const expr_node *expr) {
    const expr_type &t = expr->type;
    // A row exists only for an Int or Float whose index lies inside the table. A plain Int or
    // Float, with a negative index, gets null and takes the general formats below.
    const fixed_width_type *row =
        (t.code == TYPE_INT || t.code == TYPE_FLOAT) && t.index >= 0 && t.index < FIXED_WIDTH_COUNT
            ? &fixed_width_types[t.index]
            : nullptr;
    // This comes before the row test, so fixed-width floats take this path too. Each argument gets
    // its own char[400] compound literal, so two floats in one printf do not share a buffer.
    if (gen_context.float_text && t.code == TYPE_FLOAT) {
        strbuf_append_str(format, "%s");
        strbuf_append_str(args, ", qb_ftext((char[400]){0}, ");
        gen_c_expr(args, ctx, scope, expr);
        strbuf_append_char(args, ')');
        gen_context.ftext_used = 1;
        return;
    }
    if (row) {
        strbuf_append_str(format, row->printf_format);
    } else {
        switch (t.code) {
        case TYPE_CHAR: strbuf_append_str(format, "%c"); break;
        case TYPE_INT: strbuf_append_str(format, "%ld"); break;
        case TYPE_FLOAT: strbuf_append_str(format, "%f"); break;
        case TYPE_POINTER: strbuf_append_str(format, "%p"); break;
        case TYPE_ARRAY:
        case TYPE_FILE: break;
        // Strings, Enum and Bool values end up here. The last two are turned into text in the
        // argument branches below, which must stay in agreement with this switch.
        default: strbuf_append_str(format, "%s"); break;
        }
    }
    strbuf_append_str(args, ", ");
    // A cast applies to the whole operation, not to its first operand.
    if (row) {
        strbuf_append_str(args, row->c_cast);
        // An empty cast text leaves nothing to bind to the operand, so no grouping is asked for.
        gen_c_expr_paren(args, ctx, scope, expr, row->c_cast[0] ? 8 : 0, 0);
    } else if (t.code == TYPE_INT && expr_is_call_free(expr)) {
        strbuf_append_str(args, "(long)");
        gen_c_expr_paren(args, ctx, scope, expr, 8, 0);
    } else if (t.code == TYPE_POINTER) {
        // %p takes a void pointer, so other pointer types have to be converted.
        strbuf_append_str(args, "(void *)");
        gen_c_expr_paren(args, ctx, scope, expr, 8, 0);
    } else if (t.code == TYPE_ENUM) {
        // Enum indexes count into the root project's list, whichever project ctx is. With the
        // prefix Color, a value k is written as Color_names[k].
        const project_context *root = project_root(ctx);
        const char *name = t.index >= 0 && (size_t)t.index < root->enums.size()
                               ? root->enums[(size_t)t.index].c_prefix.c_str()
                               : "";
        strbuf_appendf(args, "%s_names[", name);
        gen_c_expr(args, ctx, scope, expr);
        strbuf_append_char(args, ']');
    } else if (t.code == TYPE_BOOL) {
        gen_c_expr(args, ctx, scope, expr);
        strbuf_append_str(args, " ? \"true\" : \"false\"");
    } else {
        gen_c_expr(args, ctx, scope, expr);
    }
}
