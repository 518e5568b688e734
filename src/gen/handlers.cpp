// Handler functions: the functions a provider's handler template makes of
// an ability's handler attributes (callbacks, actions), each written once,
// after the handlers its own handler bodies name.
#include <cstring>
#include <string>

#include "check/names.h"
#include "gen/abilities.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/gen_context.h"
#include "gen/list_indent.h"
#include "gen/templates.h"
#include "gen/main_body.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// What the helpers below need to write one handler function. It owns nothing: its pointers must
// outlive the copy_template call it is made for.
struct handler_frame {
    strbuf *out;
    project_context *ctx;
    provider *const *providers;
    ability_decl *ability;
    const provider *owner;
    const ability_type *type;
    const attribute_decl *attr;
    int position;         // the attribute's position among the type's attributes
    int own_template;     // the attribute has a template of its own
    const expr_node *list;
};

int unclosed(const handler_frame &h) {
    diag_error_noloc("provider %s: unclosed \"{{\" in a handler template of %s", h.owner->source.c_str(),
                     h.type->name.c_str());
    return 2;
}

// The last line of out when it holds only spaces; empty otherwise.
std::string last_line_indent(const strbuf *out) {
    std::string indent;
    gen_last_line_indent(out, &indent);
    return indent;
}

// Writes the value the handler returns. The first attribute that names this handler in result_of
// and is set in the ability's body supplies it; candidates left unset are passed over. With none
// set, a default is written that depends on whose template is used.
void write_result(const handler_frame &h) {
    for (const attribute_decl &d : h.type->attrs) {
        if (!d.result_of || *d.result_of != h.attr->name) continue;
        const syntax_attr *set = body_find_attr(h.ability->body, d.name.c_str());
        if (!set) continue;
        if (gen_context.is_rust)
            gen_rust_expr(h.out, h.ctx, h.ability, set->value);
        else
            gen_c_expr(h.out, h.ctx, h.ability, set->value);
        return;
    }
    if (gen_context.is_rust)
        strbuf_append_str(h.out, h.own_template ? "Default::default()" : "false");
    else
        strbuf_append_str(h.out, h.own_template ? "0" : "FALSE");
}

// Writes the handler's own locals, then its list of actions, all at the indentation of the
// placeholder.
int write_body(const handler_frame &h) {
    // Read before anything is written, while the last line of out is still the template text in
    // front of the placeholder.
    std::string indent = last_line_indent(h.out);
    const std::vector<value_decl> &locals = h.ability->locals;
    bool declared = false;
    for (size_t i = 0; i < locals.size();) {
        // Locals carry the attribute's position plus one. For position 1 and scopes 1, 2, 2, 3, 2
        // the loop declares the ranges [1, 3) and [4, 5).
        if (locals[i].handler_scope != h.position + 1) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < locals.size() && locals[end].handler_scope == h.position + 1) end++;
        // The first range continues the placeholder's line; later ones need a new line of their
        // own.
        if (declared) strbuf_appendf(h.out, "\n%s", indent.c_str());
        if (gen_context.is_rust)
            gen_rust_locals(h.out, h.ctx, h.ability, (int)i, (int)end, indent.c_str());
        else
            gen_c_locals(h.out, h.ctx, h.ability, (int)i, (int)end, indent.c_str());
        declared = true;
        i = end;
    }
    if (declared) strbuf_appendf(h.out, "\n%s", indent.c_str());
    return gen_emit_handler_list(h.out, h.ctx, h.providers, h.list, indent.c_str());
}

// Past one newline that follows a removed tag.
size_t skip_newline(const char *t, size_t at) { return t[at] == '\n' ? at + 1 : at; }

// Copies the template into out with its placeholders and sections.
int copy_template(const handler_frame &h, const char *t) {
    // One template syntax serves both languages, but sections and the receiver placeholder are
    // treated differently in C and Rust.
    bool c = !gen_context.is_rust;
    size_t i = 0, n = strlen(t);
    while (i < n) {
        // Looking one character ahead is fine at the end, where it meets the terminating zero. A
        // single brace is ordinary text.
        if (t[i] != '{' || t[i + 1] != '{') {
            strbuf_append_char(h.out, t[i++]);
            continue;
        }
        const char *close = strstr(t + i + 2, "}}");
        if (!close) return unclosed(h);
        // For {{name}} at i = 5, close is at 11, so the tag has 11 - 5 - 2 = 4 characters and
        // copying resumes at 13.
        std::string tag(t + i + 2, (size_t)(close - t) - i - 2);
        size_t after = (size_t)(close - t) + 2;
        char sigil = tag.empty() ? 0 : tag[0];
        if (sigil == '#' || sigil == '/' || sigil == '^') {
            std::string name = tag.substr(1);
            bool known = name == "state" || name == "event_arg";
            // C accepts only the two known names and no inverted section. Rust accepts any name,
            // since it never keeps a # section.
            if (c && (!known || sigil == '^')) {
                diag_error_noloc("provider %s: handler template uses unknown section \"%s\"", h.owner->source.c_str(),
                                 name.c_str());
                return 2;
            }
            // In Rust this is false for every section, so # sections vanish, while ^ sections lose
            // only their tags: {{#state}}A{{/state}}{{^state}}B{{/state}} becomes B.
            bool keep = c && sigil == '#' && (name == "state" ? gen_context.state_has_fields : h.attr->event_arg > 0);
            if (sigil == '#' && !keep) {
                // The first closing tag of the same name ends the section, so sections of one name
                // cannot be nested.
                std::string end_tag = "{{/" + name + "}}";
                const char *end = strstr(t + after, end_tag.c_str());
                if (!end) return unclosed(h);
                after = (size_t)(end - t) + end_tag.size();
            }
            // Only the tag itself is dropped when the content stays; the content is then copied by
            // the main loop, placeholders included. A line break right after the tag goes too, so
            // a tag does not leave an empty line behind.
            i = skip_newline(t, after);
            continue;
        }
        if (tag == "name") {
            // With an empty prefix, the identifier ok_button and the attribute on_click give
            // qb_ok_button_on_click.
            strbuf_appendf(h.out, "qb_%s%s_%s", h.ctx->c_prefix.c_str(), make_identifier(h.ability->name).c_str(),
                           h.attr->name.c_str());
        } else if (tag == "receiver" && !c) {
            // Exists for Rust only; in C the tag falls through to the unknown placeholder error.
            // With shared state the method takes a reference-counted self instead of a mutable
            // borrow.
            strbuf_append_str(h.out, gen_context.shared_state ? "self: &Rc<Self>" : "&mut self");
        } else if (tag == "result") {
            write_result(h);
        } else if (tag == "body") {
            if (int rc = write_body(h)) return rc;
        } else {
            diag_error_noloc("provider %s: handler template uses unknown placeholder \"{{%s}}\"",
                             h.owner->source.c_str(), tag.c_str());
            return 2;
        }
        i = after;
    }
    return 0;
}

}  // namespace

// Writes the handler functions of one ability, after those of the abilities its handler lists
// refer to. done needs one entry per ability and is shared by all nested calls, which keeps each
// ability from being written twice. A nonzero result stops everything and leaves the text written
// so far in out.
int gen_emit_handlers(strbuf *out, project_context *ctx, provider *const *providers, int index,
                      std::vector<unsigned char> *done) {
    if (index < 0 || (size_t)index >= ctx->abilities.size()) return 0;
    // The mark is set before any nested call, so abilities whose handlers name each other do not
    // recurse forever.
    if ((*done)[(size_t)index]) return 0;
    (*done)[(size_t)index] = 1;
    ability_decl *a = &ctx->abilities[(size_t)index];
    // A disabled ability stays marked as done but writes nothing.
    if (!a->enabled) return 0;
    const ability_type *type = gen_ability_type(ctx, providers, a);
    if (!type || !a->body) return 0;
    const provider *owner = providers[a->provider_index];

    // The handlers a body names come first, so that every handler function
    // is defined before one that may name it.
    for (const attribute_decl &attr : type->attrs) {
        const syntax_attr *set = attr.handler ? body_find_attr(a->body, attr.name.c_str()) : nullptr;
        if (!set || !set->value || set->value->kind != EXPR_LIST) continue;
        for (int e = 0; e < set->value->element_count; e++) {
            const expr_node *item = set->value->elements[e];
            // Only direct references to abilities in the list matter for the order; other items
            // are passed over, as are addresses that match no ability.
            if (!item || item->kind != EXPR_REF || strncmp(item->ref_name, "ability.", 8) != 0) continue;
            int named = ability_index_by_address(ctx, item->ref_name);
            if (named < 0) continue;
            // Goes through the whole project because the abilities below the named one may have
            // handlers of their own.
            for (size_t j = 0; j < ctx->abilities.size(); j++)
                if (ability_descends_from(ctx, (int)j, named))
                    if (int rc = gen_emit_handlers(out, ctx, providers, (int)j, done)) return rc;
        }
    }

    for (size_t k = 0; k < type->attrs.size(); k++) {
        const attribute_decl &attr = type->attrs[k];
        const syntax_attr *set = attr.handler ? body_find_attr(a->body, attr.name.c_str()) : nullptr;
        if (!set) continue;
        // The attribute's own template wins over the provider's common one. With neither, the
        // attribute yields no function, and that is not an error.
        const std::string *text = attr.handler_template ? &*attr.handler_template
                                  : owner->handler_template ? &*owner->handler_template
                                                            : nullptr;
        if (!text) continue;
        strbuf_append_char(out, '\n');
        // Taken after the separating newline, so that a marked span starts at the function's own
        // text.
        size_t start = out->len;
        // k becomes the position that write_body matches against the scopes of the locals, so it
        // has to count all attributes, not just handlers.
        handler_frame h{out, ctx, providers, a, owner, type, &attr, (int)k, attr.handler_template ? 1 : 0, set->value};
        if (int rc = copy_template(h, text->c_str())) return rc;
        // Templates may lack a final newline; adding it keeps the next function from starting on
        // this one's last line.
        if (out->len && out->data[out->len - 1] != '\n') strbuf_append_char(out, '\n');
        if (gen_context.span_list) gen_mark_span(out, start, 'a', gen_ability_address(ctx, a).c_str(), a->file, a->loc);
    }
    return 0;
}
