// Case lists of a C switch, scanf formats and Rust match patterns of scan
// texts.
#include <cstring>
#include <string>

#include "check/names.h"
#include "gen/main_body.h"
#include "gen/templates.h"
#include "lang/expr_print.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// Writes the constant after "case". A number keeps its source spelling where there is one, so 0x2
// stays 0x2. A text gives only its first byte as a character literal, so "a" becomes 'a', and an
// empty text gives the NUL character.
void case_value(strbuf *out, const project_context *ctx, const expr_node *v) {
    if (v->kind == EXPR_REF) {
        const value_decl *d = decl_lookup(ctx, v->ref_name);
        strbuf_append_str(out, d ? d->c_name.c_str() : v->ref_name);
    } else if (v->kind == EXPR_NUMBER) {
        strbuf_append_str(out, v->number_source ? v->number_source : v->number_text);
    } else if (v->kind == EXPR_TEMPLATE) {
        const char *text = v->part_count > 0 && !v->parts[0].is_expr ? v->parts[0].text : "";
        strbuf_append_c_char(out, (unsigned char)text[0]);
    } else {
        expr_print(out, v);
    }
}

// The value a scan target names, or null after reporting.
const value_decl *scan_target(project_context *ctx, const ability_decl *scope, const expr_node *e) {
    // A null node, a node that is no reference and an unknown name all end in the same report.
    // Callers turn the null result into status 2.
    const value_decl *v = e && e->kind == EXPR_REF ? scope_lookup(ctx, scope, e->ref_name) : nullptr;
    if (!v) diag_error(e ? e->file : nullptr, e ? e->loc : 0, nullptr, "internal error: scan target does not resolve");
    return v;
}

}  // namespace

// Writes the cases that go between the braces of a switch. The first label gets no indent and the
// last line no newline, so the caller supplies both. A null or non-list argument writes nothing
// and counts as success.
int c_emit_case_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *cases,
                     const char *indent) {
    if (!cases || cases->kind != EXPR_LIST) return 0;
    std::string inner = std::string(indent) + "    ";
    for (int i = 0; i < cases->element_count; i++) {
        const expr_node *c = cases->elements[i];
        if (!c || c->kind != EXPR_OBJECT) continue;
        const expr_node *value = nullptr, *run = nullptr;
        bool falls = false;
        for (int k = 0; k < c->item_count; k++) {
            const object_item &item = c->items[k];
            if (strcmp(item.key, "value") == 0)
                value = item.value;
            else if (strcmp(item.key, "run") == 0)
                run = item.value;
            else if (item.value->kind == EXPR_BOOL && item.value->bool_value)
                falls = true;
        }
        // The separator goes before a case rather than after it, which keeps a trailing newline
        // out of the result.
        if (i > 0) {
            strbuf_append_char(out, '\n');
            strbuf_append_str(out, indent);
        }
        strbuf_append_str(out, "case ");
        if (value) case_value(out, ctx, value);
        strbuf_appendf(out, ":\n%s", inner.c_str());
        // The handlers are indented one level deeper than the label. A failure is passed on at
        // once, and the text appended so far stays in out.
        if (int rc = gen_emit_handler_list(out, ctx, providers, run, inner.c_str())) return rc;
        // The comment keeps -Wimplicit-fallthrough quiet where a case runs on.
        strbuf_appendf(out, "\n%s%s", inner.c_str(), falls ? "/* fall through */" : "break;");
    }
    return 0;
}

// Appends a scanf format and its target list, for example "%ld %39s", &qb->n, qb->s. Returns 1 for
// a target that cannot be scanned into and 2 for an internal error. Both halves are built in local
// buffers, so out is unchanged on failure.
int c_emit_scan(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text) {
    strbuf format, args;
    strbuf_append_char(&format, '"');
    for (int i = 0; i < text->part_count; i++) {
        const template_part &part = text->parts[i];
        if (!part.is_expr) {
            // A bare percent sign would start a conversion, so it is doubled to match one literal
            // percent in the input.
            for (const unsigned char *p = (const unsigned char *)part.text; p && *p; p++) {
                if (*p == '%')
                    strbuf_append_str(&format, "%%");
                else
                    strbuf_append_c_escaped(&format, *p, '"');
            }
            continue;
        }
        const expr_node *e = part.expr;
        const value_decl *v = scan_target(ctx, scope, e);
        if (!v) return 2;
        if (v->code == TYPE_CHAR) {
            // Unlike %s and the number conversions, %c does not skip white space, so the text
            // needs a blank before the target if blanks are to be passed over.
            strbuf_append_str(&format, "%c");
        } else if (v->code == TYPE_FLOAT) {
            // scanf stores through a pointer, so the width has to match: %lf writes a double and
            // %f a float. printf makes no such difference.
            strbuf_append_str(&format, v->index == ROW_FLOAT64 ? "%lf" : "%f");
        } else if (v->code == TYPE_INT && v->index < 0) {
            // A negative index marks the plain Int, which is stored as a long and so matches %ld.
            strbuf_append_str(&format, "%ld");
        } else if (v->code == TYPE_INT) {
            // The checker refuses these; "%ld" into narrower storage would
            // write past it.
            diag_error(e->file, e->loc, nullptr, "internal error: scan target \"%s\" has a fixed-width type",
                       e->ref_name);
            return 2;
        } else if (v->code == TYPE_STRING && v->size >= 2) {
            // %s writes a terminating NUL beyond its width, so the width is one less than the
            // size: size 40 gives %39s and size 2 gives %1s.
            strbuf_appendf(&format, "%%%lds", (long)(v->size - 1));
            strbuf_appendf(&args, ", %s", v->c_name.c_str());
            // A char array already decays to a pointer, so this skips the line below that adds the
            // & the other targets need.
            continue;
        } else {
            // Width 0 reads without bound; Bytes, Blocks and interfaces are
            // no char buffers.
            diag_error(e->file, e->loc, nullptr,
                       "cannot scan into \"%s\": scan into a Char, an Int, a Float or a String of size 2 or more",
                       e->ref_name);
            return 1;
        }
        strbuf_appendf(&args, ", &%s", v->c_name.c_str());
    }
    strbuf_append_char(&format, '"');
    strbuf_append(out, format.c_str(), format.len);
    strbuf_append(out, args.c_str(), args.len);
    return 0;
}

// Writes one QbPat value for each part, separated by commas. Unlike c_emit_scan it appends
// straight to out, so a target that does not resolve returns 2 with the earlier patterns already
// written.
int gen_emit_rust_patterns(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text) {
    for (int i = 0; i < text->part_count; i++) {
        const template_part &part = text->parts[i];
        if (i) strbuf_append_str(out, ", ");
        if (!part.is_expr) {
            // This is a Rust string literal and no format, so a percent sign stays single.
            strbuf_append_str(out, "QbPat::Text(\"");
            for (const unsigned char *p = (const unsigned char *)part.text; p && *p; p++)
                strbuf_append_rust_escaped(out, *p, '"');
            strbuf_append_str(out, "\")");
            continue;
        }
        // There is no refusal by type here: fixed-width Ints become QbPat::Int, and whatever is no
        // Char, Float or Int becomes a Word. Its limit is size - 1, so 40 gives 39, and sizes
        // below 2 give 0 instead of a negative number.
        const value_decl *v = scan_target(ctx, scope, part.expr);
        if (!v) return 2;
        if (v->code == TYPE_CHAR)
            strbuf_append_str(out, "QbPat::Char");
        else if (v->code == TYPE_FLOAT)
            strbuf_append_str(out, "QbPat::Float");
        else if (v->code == TYPE_INT)
            strbuf_append_str(out, "QbPat::Int");
        else
            strbuf_appendf(out, "QbPat::Word(%ld)", v->size < 2 ? 0L : (long)(v->size - 1));
    }
    return 0;
}
