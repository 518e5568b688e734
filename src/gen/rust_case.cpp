// The match arms of a switch in Rust output.
#include <cstring>
#include <string>
#include <vector>

#include "check/names.h"
#include "gen/main_body.h"
#include "gen/rust.h"
#include "project/context.h"

namespace {

// Writes the arms of a Rust match from a list of case objects. rs_emit_case_list first gathers the
// cases into case_arm records, because a case that falls through needs the lists of the cases
// after it, and then writes each arm with arm_value and the handler writer. Fall through is
// reproduced by repeating those lists in the arm, so a long chain makes the text grow. A nonzero
// status from a handler list is returned at once and leaves a partial match in out.
struct case_arm {
    const expr_node *value = nullptr;
    const expr_node *run = nullptr;
    bool falls = false;
};

void arm_value(strbuf *out, const project_context *ctx, const expr_node *v) {
    if (v && v->kind == EXPR_REF) {
        // Members are recognised by address, so a constant that merely shares a member's name is
        // not written as Enum::Member. A name that is not found matches no member either and is
        // written as it stands.
        const value_decl *d = decl_lookup(ctx, v->ref_name);
        for (const enum_decl &en : project_root(ctx)->enums)
            for (const value_decl &m : en.members)
                if (&m == d) {
                    strbuf_appendf(out, "%s::%s", rust_ident(en.name.c_str()).c_str(), rust_ident(m.name.c_str()).c_str());
                    return;
                }
        strbuf_append_str(out, v->ref_name);
    } else if (v && v->kind == EXPR_NUMBER) {
        strbuf_append_str(out, v->number_text ? v->number_text : "0");
    } else {
        // Whatever is left is written as a character literal from the first byte of the text: "ab"
        // gives 'a'.
        const char *text = v && v->kind == EXPR_TEMPLATE && v->part_count > 0 && !v->parts[0].is_expr && v->parts[0].text
                               ? v->parts[0].text
                               : "";
        strbuf_append_char(out, '\'');
        strbuf_append_rust_escaped(out, (unsigned char)text[0], '\'');
        strbuf_append_char(out, '\'');
    }
}

}  // namespace

int rs_emit_case_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *cases,
                      const expr_node *default_list, const char *indentation) {
    std::vector<case_arm> arms;
    if (cases && cases->kind == EXPR_LIST)
        for (int i = 0; i < cases->element_count; i++) {
            const expr_node *c = cases->elements[i];
            if (!c || c->kind != EXPR_OBJECT) continue;
            case_arm arm;
            for (int k = 0; k < c->item_count; k++) {
                const object_item &item = c->items[k];
                // Any key other than value and run turns fall through on when it is literally
                // true.
                if (strcmp(item.key, "value") == 0)
                    arm.value = item.value;
                else if (strcmp(item.key, "run") == 0)
                    arm.run = item.value;
                else if (item.value->kind == EXPR_BOOL && item.value->bool_value)
                    arm.falls = true;
            }
            arms.push_back(arm);
        }
    std::string inner = std::string(indentation) + "    ";
    for (size_t i = 0; i < arms.size(); i++) {
        // The first arm gets no line break, since it continues at the place where out already
        // stands.
        if (i > 0) strbuf_appendf(out, "\n%s", indentation);
        arm_value(out, ctx, arms[i].value);
        strbuf_appendf(out, " => {\n%s", inner.c_str());
        if (int rc = gen_emit_handler_list(out, ctx, providers, arms[i].run, inner.c_str())) return rc;
        // Rust has no fall through: the arm runs the following lists as C
        // would, up to the first case that ends, or on into the default.
        size_t next = i;
        // With cases 0 and 1 falling and case 2 ending, arm 0 gets lists 0, 1 and 2, and arm 1
        // gets 1 and 2. If the last case falls, next reaches arms.size() and the default list is
        // taken; the break then has to come before the loop condition reads arms[next].
        while (arms[next].falls) {
            next++;
            const expr_node *list = next < arms.size() ? arms[next].run : default_list;
            strbuf_appendf(out, "\n%s", inner.c_str());
            if (int rc = gen_emit_handler_list(out, ctx, providers, list, inner.c_str())) return rc;
            if (next >= arms.size()) break;
        }
        strbuf_appendf(out, "\n%s}", indentation);
    }
    // The wildcard arm has to be last: Rust tries arms in order, and an earlier _ would catch the
    // cases after it.
    if (default_list) {
        if (!arms.empty()) strbuf_appendf(out, "\n%s", indentation);
        strbuf_appendf(out, "_ => {\n%s", inner.c_str());
        if (int rc = gen_emit_handler_list(out, ctx, providers, default_list, inner.c_str())) return rc;
        strbuf_appendf(out, "\n%s}", indentation);
    }
    return 0;
}
