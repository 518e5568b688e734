// Texts with ${...} as Rust format strings and their arguments.
#include "base/mem.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "lang/syntax.h"
#include "lang/syntax_util.h"

namespace {

// Each call adds one placeholder to format and one argument to args, so the two stay in step and
// the nth placeholder reads the nth argument. Every argument brings its own leading ", ", which
// lets args follow the closing quote of the format string directly.
void format_part(strbuf *format, strbuf *args, project_context *ctx, const ability_decl *scope, const expr_node *x,
                 bool guard) {
    gen_context_record &g = gen_context;
    // Pointers leave here, before the guard and the float handling, and print as an address
    // through {:p}.
    if (x->type.code == TYPE_POINTER) {
        strbuf_append_str(format, "{:p}");
        strbuf_append_str(args, ", ");
        gen_rust_pointer_raw(args, ctx, scope, x);
        return;
    }
    bool is_float = x->type.code == TYPE_FLOAT;
    bool ftext = is_float && g.float_text;
    strbuf_append_str(format, x->type.code == TYPE_ENUM ? "{:?}" : is_float && !g.float_text ? "{:.6}" : "{}");
    strbuf_append_str(args, ftext ? ", qb_ftext((" : ", ");
    if (guard) {
        // The value is taken before the format borrows anything.
        strbuf_append_str(args, "{ let qb_value = ");
        rs_emit_owned_expr(args, ctx, scope, x);
        strbuf_append_str(args, "; qb_value }");
    } else {
        gen_rust_expr(args, ctx, scope, x);
    }
    // Closes what ", qb_ftext((" opened. The inner parentheses make the cast cover the whole
    // expression: without them, a + b as f64 would cast only b.
    if (ftext) {
        strbuf_append_str(args, ") as f64)");
        g.ftext_used = 1;
    }
}

}  // namespace

void gen_rust_text_format(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text,
                          const char *extra) {
    // Decided once for the whole text, so a single part that calls a user function puts every
    // non-pointer part into a block.
    bool guard = expr_calls_user_function(text) ||
                 (gen_context.state_pointers && expr_any(text, expr_is_pointer, nullptr));
    strbuf format, args;
    strbuf_append_char(&format, '"');
    if (text->kind != EXPR_TEMPLATE) {
        format_part(&format, &args, ctx, scope, text, guard);
    } else {
        for (int i = 0; i < text->part_count; i++) {
            const template_part &part = text->parts[i];
            if (part.is_expr) {
                format_part(&format, &args, ctx, scope, part.expr, guard);
                continue;
            }
            for (const unsigned char *p = (const unsigned char *)(part.text ? part.text : ""); *p; p++) {
                // A lone brace would start a placeholder in a Rust format string, so {a} in plain
                // text is written as {{a}}.
                if (*p == '{' || *p == '}') {
                    strbuf_append_char(&format, (char)*p);
                    strbuf_append_char(&format, (char)*p);
                } else {
                    strbuf_append_rust_escaped(&format, *p, '"');
                }
            }
        }
    }
    // The extra text lands inside the quotes without escaping, so the caller has to pass it
    // already escaped.
    strbuf_append_str(&format, extra ? extra : "");
    strbuf_append_char(&format, '"');
    strbuf_append_str(out, format.str().c_str());
    strbuf_append_str(out, args.str().c_str());
}
