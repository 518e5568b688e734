// Template expansion: conditional sections over the whole template first,
// then the placeholders of the kept text in order.
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>

#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/templates.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/attributes.h"
#include "provider/provider.h"

namespace {

// Sixteen sections may be open at once; opening a seventeenth is reported as an error.
constexpr int max_open_sections = 16;

// What the template is expanded for, for the section facts and messages.
struct section_site {
    project_context *ctx;
    ability_decl *ability;
    const ability_type *type;
    const provider *owner;
};

// Looks at the body alone, so an attribute that merely has a default does not count as set.
bool body_sets(const ability_decl *ability, const char *name) {
    return ability->body && body_find_attr(ability->body, name);
}

// The words of a section tag as sscanf(tag, "%15s %63s %63s") splits
// them (a word too long runs on into the next), without its cost: a
// template expands once per ability. The number of words read.
int tag_words(const char *tag, char *keyword, char *name, char *value) {
    // The caller's buffers must hold 16, 64 and 64 characters, one more than each width, for the
    // terminator.
    char *const fields[3] = {keyword, name, value};
    const size_t widths[3] = {15, 63, 63};
    const char *p = tag;
    int words = 0;
    // Reading stops after three words and ignores what follows. A first word of 20 letters fills
    // the keyword with 15, and the other 5 become the name.
    for (; words < 3; words++) {
        while (isspace((unsigned char)*p)) p++;
        if (!*p) break;
        size_t n = 0;
        while (n < widths[words] && *p && !isspace((unsigned char)*p)) fields[words][n++] = *p++;
        fields[words][n] = '\0';
    }
    return words;
}

// 1 or 0 for a fact that holds or not, -1 for an invalid tag, 2 after the
// owner report.
int section_fact(const section_site &s, char sigil, const char *tag) {
    char keyword[16] = "", name[64] = "", value[64] = "";
    int words = tag_words(tag, keyword, name, value);
    if (words < 1) return -1;
    const ability_decl *a = s.ability;
    if (words == 1) {
        if (strcmp(keyword, "printed") == 0) {
            // The ability is matched to an enum by name; without a match the fact does not hold.
            for (const enum_decl &e : s.ctx->enums)
                if (e.name == a->name) return e.printed ? 1 : 0;
            return 0;
        }
        if (strcmp(keyword, "addressed") == 0) return a->handle_referred ? 1 : 0;
        // The state fact exists for C output only; under Rust the tag counts as invalid.
        if (strcmp(keyword, "state") == 0) return gen_context.is_rust ? -1 : (gen_context.state_has_fields ? 1 : 0);
        return -1;
    }
    if (words == 2 && strcmp(keyword, "owner") == 0) {
        // The name must be an ability kind of the provider, so a misspelled one is reported
        // instead of quietly never holding. The answer 2 tells the caller that the message is
        // already out.
        if (!provider_find_ability(s.owner, name)) {
            diag_error_noloc("provider %s: template %s.c.tmpl: {{%c%s}} names no ability of provider %s",
                             s.owner->source.c_str(), s.type->name.c_str(), sigil, tag, s.owner->source.c_str());
            return 2;
        }
        // parent is an index into the context's abilities and negative for an ability without one;
        // either way out of range means that no owner matches.
        if (a->parent < 0 || (size_t)a->parent >= s.ctx->abilities.size()) return 0;
        return s.ctx->abilities[(size_t)a->parent].kind == name ? 1 : 0;
    }
    if (words == 2 && strcmp(keyword, "set") == 0) {
        const attribute_decl *attr = schema_find_attribute(s.type, name);
        if (!attr) return -1;
        // Holds when there are more locals than parameters: 3 entries with 2 parameters do, 2 with
        // 2 do not.
        if (attr->kind == ATTR_PARAM_LIST && attr->name == "locals")
            return (int)a->locals.size() > a->param_count ? 1 : 0;
        // An empty parameter list is as good as none: a template writes the
        // comma before the names only when there is a name.
        if (attr->kind == ATTR_PARAM_LIST) {
            const expr_node *v = gen_attribute_value(a, attr);
            return v && v->kind == EXPR_LIST && v->element_count > 0 ? 1 : 0;
        }
        return body_sets(a, name) ? 1 : 0;
    }
    if (words == 2 && strcmp(keyword, "auto") == 0) {
        const attribute_decl *attr = schema_find_attribute(s.type, name);
        if (!attr || attr->kind != ATTR_LENGTH) return -1;
        const expr_node *v = gen_attribute_value(a, attr);
        // A missing value counts as auto, just like one whose count is 0. With size = 4 the fact
        // does not hold.
        return !v || value_count_or_auto(v) == 0 ? 1 : 0;
    }
    if (words == 2 && strcmp(keyword, "buffer") == 0) {
        const attribute_decl *attr = schema_find_attribute(s.type, name);
        if (!attr || attr->kind != ATTR_VAR_REF) return -1;
        const expr_node *v = gen_attribute_value(a, attr);
        if (!v || v->kind != EXPR_REF) return 0;
        // The reference is resolved in the scope of the function around the ability, so a local
        // name can be found. Only a String with a size counts as a buffer.
        const value_decl *d = scope_lookup(s.ctx, gen_enclosing_function(s.ctx, a), v->ref_name);
        return d && d->code == TYPE_STRING && d->size > 0 ? 1 : 0;
    }
    if (words == 3 && strcmp(keyword, "is") == 0) {
        const attribute_decl *attr = schema_find_attribute(s.type, name);
        if (!attr || attr->kind != ATTR_KEYWORD) return -1;
        // The word comes from the body or else from the default. With neither it is null and the
        // fact does not hold, so a {{^is ...}} section keeps its text.
        const char *word = expr_plain_word(gen_attribute_value(a, attr));
        return word && strcmp(word, value) == 0 ? 1 : 0;
    }
    return -1;
}

// Phase 1: the text the sections keep, placeholders left as written.
int keep_sections(const section_site &s, const char *text, std::string *kept) {
    // Each entry is the value that on had outside an open section, to be restored when that
    // section closes.
    int stack[max_open_sections];
    int depth = 0;
    int on = 1;
    const char *p = text;
    for (;;) {
        const char *open = strstr(p, "{{");
        if (!open) {
            if (on) kept->append(p);
            return 0;
        }
        if (on) kept->append(p, (size_t)(open - p));
        const char *close = strstr(open + 2, "}}");
        if (!close) {
            diag_error_noloc("provider %s: unclosed \"{{\" in %s.c.tmpl", s.owner->source.c_str(),
                             s.type->name.c_str());
            return 2;
        }
        char sigil = open[2];
        const char *after = close + 2;
        if (sigil == '#' || sigil == '^') {
            std::string tag(open + 3, (size_t)(close - (open + 3)));
            // The fact is worked out even while text is being dropped, so a bad tag is reported
            // whatever the ability sets.
            int fact = section_fact(s, sigil, tag.c_str());
            if (fact == 2) return 2;
            if (fact < 0) {
                diag_error_noloc("provider %s: template %s.c.tmpl has an invalid section {{%c%s}}",
                                 s.owner->source.c_str(), s.type->name.c_str(), sigil, tag.c_str());
                return 2;
            }
            // This must be tested before the push, as the stack has no slot beyond the sixteenth.
            if (depth == max_open_sections) {
                diag_error_noloc("provider %s: template %s.c.tmpl nests sections too deeply", s.owner->source.c_str(),
                                 s.type->name.c_str());
                return 2;
            }
            stack[depth++] = on;
            // A section inside a dropped one stays dropped whatever its own fact. With label
            // unset, {{#set label}}{{#set label}}x{{/set}}y{{/set}}z takes on from 1 to 0 and 0,
            // then back to 0 and 1, which leaves "z".
            on = on && fact == (sigil == '#' ? 1 : 0);
        } else if (sigil == '/') {
            // The name in a closing tag is not compared; the tag closes the innermost section.
            // With none open it turns the text on.
            on = depth > 0 ? stack[--depth] : 1;
        } else {
            // A placeholder is copied with its braces for the second phase. The continue skips the
            // newline step below, so a line break after a placeholder survives.
            if (on) kept->append(open, (size_t)(after - open));
            p = after;
            continue;
        }
        // A tag on a line of its own leaves no empty line.
        if (*after == '\n') after++;
        // A newline directly behind a section tag is skipped even when other text precedes the tag
        // on its line.
        p = after;
    }
}

}  // namespace

// Sections are settled before any placeholder is expanded, so a placeholder in dropped text is
// never looked up. A section error also returns before anything reaches out. A null or empty
// template succeeds and writes nothing.
int gen_expand_template(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                        const ability_type *type, const provider *owner, const char *template_text) {
    if (!template_text || !*template_text) return 0;
    section_site site{ctx, ability, type, owner};
    std::string kept;
    if (int rc = keep_sections(site, template_text, &kept)) return rc;

    const char *p = kept.c_str();
    for (;;) {
        const char *open = strstr(p, "{{");
        const char *close = open ? strstr(open + 2, "}}") : nullptr;
        // No complete placeholder is left, so the rest is written as it stands.
        if (!close) {
            strbuf_append_str(out, p);
            return 0;
        }
        strbuf_append(out, p, (size_t)(open - p));
        std::string name(open + 2, (size_t)(close - (open + 2)));
        // The first placeholder that fails ends the expansion with its code, and the text appended
        // so far stays in out.
        if (int rc = gen_placeholder(out, ctx, providers, ability, type, owner, name.c_str())) return rc;
        p = close + 2;
    }
}
