// A data block's returned value, read through its data template's
// {{#returns NAME}} section.
#include <cstring>
#include <string>

#include "gen/gen_context.h"
#include "gen/templates.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// The blank is in the set, so a text like "sizeof x" counts as having an operator. strchr also
// finds the terminating NUL, so callers must stop before passing it, as the loop below does.
bool is_operator_char(char c) { return strchr(" +-*/%<>=&|^?:!,~", c) != nullptr; }

// C pastes the text in place of a value: it needs parentheses when an
// operator stands outside brackets and quotes ("->" is no operator). An
// unterminated quote gets none.
bool needs_parentheses(const char *text) {
    // Only operators at depth 0 count: "a + b" gives true, while "f(a, b)" and "x->y[i - 1]" give
    // false.
    int depth = 0;
    bool found = false;
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c == '"' || c == '\'') {
            // Jumps over the quoted text, stepping two characters at a backslash so that an
            // escaped quote does not end it.
            const char *q = p + 1;
            while (*q && *q != c) q += (*q == '\\' && q[1]) ? 2 : 1;
            if (!*q) return false;
            p = q;
        } else if (c == '(' || c == '[') {
            depth++;
        } else if (c == ')' || c == ']') {
            // A stray closing bracket must not push the depth below 0, or later operators outside
            // brackets would be missed.
            if (depth > 0) depth--;
        } else if (c == '-' && p[1] == '>') {
            p++;
        } else if (depth == 0 && is_operator_char(c)) {
            // The scan goes on after a hit because an unterminated quote further along still turns
            // the answer into false.
            found = true;
        }
    }
    return found;
}

}  // namespace

// Finds the block, provider and kind behind a data value, cuts the named section out of the kind's
// template and expands it into out. Returns 1 for an unsupported combination, 2 for a broken link
// or missing section, and otherwise the status of the expansion.
int gen_data_returns_expr(strbuf *out, project_context *ctx, provider *const *providers, const ability_decl *scope,
                          const value_decl *value) {
    // data_owner is changed for the length of this call, so each return below has to put the saved
    // value back first.
    const void *saved_owner = gen_context.data_owner;
    project_context *dctx = value->data_context;
    // The scope is passed on as owner only when the value belongs to the project being written;
    // for another project's data there is none.
    gen_context.data_owner = dctx == ctx ? scope : nullptr;
    if (gen_context.is_rust && scope && dctx != ctx && !gen_context.rc_mode) gen_context.rc_requested = 1;

    // References count from 1. A 0 wraps to a huge index here, which the test for a positive
    // reference on the next line keeps from being used.
    size_t b = (size_t)(value->data_block_ref - 1);
    ability_decl *block = dctx && value->data_block_ref > 0 && b < dctx->data_blocks.size() ? &dctx->data_blocks[b]
                                                                                              : nullptr;
    // The providers are the root's, whoever passes them.
    const project_context *root = project_root(ctx);
    if (!providers) providers = root->providers.data();
    // The count comes from the root even when the caller passes its own array, so that array must
    // be at least as long as the root's list.
    int count = (int)root->providers.size();
    const provider *p = block && block->provider_index >= 0 && block->provider_index < count
                            ? providers[block->provider_index]
                            : nullptr;
    const ability_type *kind = p && block->type_index >= 0 && (size_t)block->type_index < p->data_kinds.size()
                                   ? &p->data_kinds[(size_t)block->type_index]
                                   : nullptr;
    // A failed lookup above leaves null for the next one, so this single test catches a bad block,
    // provider or kind as well as a bad returns index.
    if (!kind || value->returns_index < 0 || (size_t)value->returns_index >= kind->returns.size()) {
        gen_context.data_owner = saved_owner;
        diag_error_noloc("internal error: data value \"%s\" is not linked to a data kind", value->name.c_str());
        return 2;
    }
    // Must come before the section lookup, so that Rust output reports the unsupported adapter
    // even when the section is missing too.
    if (gen_context.is_rust && p->lang == "C" && p->source.compare(0, 9, "Quillbay/") != 0) {
        gen_context.data_owner = saved_owner;
        diag_error(block->file, block->loc, nullptr, "C adapter does not support data \"%s\" of %s yet",
                   kind->name.c_str(), p->source.c_str());
        return 1;
    }
    const std::string &name = kind->returns[(size_t)value->returns_index].name;
    std::string marker = "{{#returns " + name + "}}";
    const char *text = kind->main_template ? kind->main_template->c_str() : "";
    const char *start = strstr(text, marker.c_str());
    // The search starts behind the marker and takes the nearest closing tag, so sections cannot be
    // nested.
    const char *end = start ? strstr(start + marker.size(), "{{/returns}}") : nullptr;
    if (!end) {
        gen_context.data_owner = saved_owner;
        diag_error_noloc("provider %s: data template %s has no {{#returns %s}} ... {{/returns}} section",
                         p->source.c_str(), kind->name.c_str(), name.c_str());
        return 2;
    }
    const char *body_start = start + marker.size();
    // Drops one newline, so a section may start on the line after its marker; further newlines are
    // kept.
    if (*body_start == '\n' && body_start < end) body_start++;
    std::string body(body_start, (size_t)(end - body_start));

    // Expanded apart from out because the need for parentheses depends on the final text: a
    // placeholder's value can bring in an operator.
    strbuf scratch;
    // The expansion runs in the project that owns the data, with the block itself as scope, so
    // placeholders read the block's attributes.
    int rc = gen_expand_template(&scratch, dctx, providers, block, kind, p, body.c_str());
    bool wrap = !gen_context.is_rust && needs_parentheses(scratch.c_str());
    if (wrap) strbuf_append_char(out, '(');
    // The text is appended whatever the expansion returned, so callers must look at the status
    // before using it.
    strbuf_append(out, scratch.c_str(), scratch.len);
    if (wrap) strbuf_append_char(out, ')');
    gen_context.data_owner = saved_owner;
    return rc;
}
