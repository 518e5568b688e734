// References typed as expressions and as attribute targets, with the
// messages for names that name nothing.
#include <cstring>
#include <string>
#include <vector>

#include "check/declared_values.h"
#include "check/expr_check.h"
#include "check/lookup_index.h"
#include "check/text_util.h"
#include "check/names.h"
#include "project/context.h"
#include "project/usertypes.h"

// Names of ctx's values that keep() accepts, for suggestions.
template <typename Keep>
static std::vector<std::string> value_names(const project_context *ctx, Keep keep) {
    std::vector<std::string> names;
    for (const value_decl &v : ctx->values)
        if (keep(v)) names.push_back(v.name);
    return names;
}

// The reference's base (name's first prefix_len bytes) and one field access
// per word after it, each typed as it is added; the outermost takes the
// node's place. The chain is built without recursion, however many dots the
// name holds; on a failure the node stays the reference it was.
static int field_chain_from_name(project_context *ctx, const ability_decl *scope, expr_node *node,
                                 size_t prefix_len) {
    // For "var.cfg.size.w" with prefix_len 7 the base is var.cfg, and the result is w of (size of
    // var.cfg). Building from the inside out gives expr_field_type an already typed left side each
    // time.
    const char *name = node->ref_name;
    expr_node *chain = expr_new(EXPR_REF, node->file, node->loc);
    *chain = *node;
    // The struct copy brought over the full dotted text. The base must carry only the prefix, or
    // checking it would meet the same unresolved name again.
    chain->ref_name = syntax_strndup(name, prefix_len);
    if (int rc = expr_check(ctx, scope, chain, 0)) return rc;
    for (const char *p = name + prefix_len; *p == '.';) {
        const char *word = p + 1;
        // An empty word, from two adjacent dots or a trailing one, still becomes a field node, so
        // expr_field_type is what judges it.
        size_t n = strcspn(word, ".");
        expr_node *field = expr_new(EXPR_FIELD, node->file, node->loc);
        field->left = chain;
        field->field_name = syntax_strndup(word, n);
        if (int rc = expr_field_type(ctx, field)) return rc;
        chain = field;
        p = word + n;
    }
    *node = *chain;
    return 0;
}

// The whole text is tried first, then a resolving prefix with field steps. Names that are no
// declared value come after: a module output that is a field access and an ability that produces a
// handle can still succeed there, and the rest end in the most specific message that fits.
int expr_check_name(project_context *ctx, const ability_decl *scope, expr_node *node, int whole_ok) {
    const char *r = node->ref_name;
    if (value_decl *v = scope_lookup(ctx, scope, r)) {
        // A rest parameter counts as an array whatever its own type code, hence the second test;
        // below it is typed as an Array of strings.
        if ((v->code == TYPE_ARRAY || v->rest) && !whole_ok) {
            diag_error(node->file, node->loc, nullptr, "use %s[i]; an array cannot be used whole", r);
            return 1;
        }
        if (v->code == TYPE_BLOCK && !whole_ok) {
            diag_error(node->file, node->loc, nullptr, "use %s[i] or length(%s); a Block cannot be used whole", r, r);
            return 1;
        }
        node->type = v->rest ? expr_type{TYPE_ARRAY, TYPE_STRING, -1} : value_type(*v);
        return 0;
    }
    const char *dot = strchr(r, '.');
    bool module_ref = name_after(r, "module.") != nullptr;
    if (dot && !module_ref) {
        size_t prefix_len;
        if (scope_lookup_prefix(ctx, scope, r, &prefix_len)) return field_chain_from_name(ctx, scope, node, prefix_len);
    }
    if (name_after(r, "param.") && ctx->parent) {
        diag_error(node->file, node->loc, nullptr, "parameters belong to the root; pass %s in as a module input", r);
        return 1;
    }
    // Bare names are looked up in the scope alone, so a variable written without its prefix lands
    // here and gets its full spelling.
    if (!dot && decl_lookup(ctx, (std::string("var.") + r).c_str())) {
        diag_error(node->file, node->loc, nullptr, "use var.%s; bare names are only for params and locals inside a function",
                   r);
        return 1;
    }
    if (module_ref) {
        project_context *instance;
        output_decl *output;
        // The output may well exist: scope_lookup also gives null when its value is not a
        // reference. This call reports a missing one; a field access is typed by
        // expr_check_module_output, and other values fall to the last report.
        if (module_output_resolve(ctx, r, node->file, node->loc, 1, &instance, &output)) return 1;
        if (output->value && output->value->kind == EXPR_FIELD)
            return expr_check_module_output(ctx, scope, node, output->value);
    } else {
        const project_context *root = project_root(ctx);
        // Enums are looked up in the root, from modules too. A known enum here means the member is
        // wrong, since a right one resolved above: Color.Rde finds Color and seeks a suggestion
        // for Rde.
        int e = dot ? index_find(context_index(root).enums, std::string_view(r, (size_t)(dot - r))) : -1;
        if (e >= 0) {
            const enum_decl &en = root->enums[(size_t)e];
            std::vector<std::string> members;
            for (const value_decl &m : en.members) members.push_back(m.name);
            diag_error(node->file, node->loc, did_you_mean(dot + 1, members), "enum \"%s\" has no value \"%s\"",
                       en.name.c_str(), dot + 1);
            return 1;
        }
        if (name_after(r, "data.")) {
            data_ref_report(ctx, r, node->file, node->loc);
            return 1;
        }
        // An ability address names no value, so scope_lookup missed it. It is accepted only when
        // the ability has a produced_handle, whose text gives the handle type.
        int a = ability_index_by_address(ctx, r);
        if (a >= 0) {
            ability_decl &ability = ctx->abilities[(size_t)a];
            if (ability.produced_handle.empty()) {
                diag_error(node->file, node->loc, nullptr,
                           "%s is not a widget; only abilities that create a Widget can be referred to here", r);
                return 1;
            }
            ability.handle_referred = 1;
            // The pending list borrows its texts: a new name gets an arena copy.
            project_context *root = project_root(ctx);
            // Growth of the list tells a newly added name from a known one, so that known entries
            // keep the text they have.
            size_t known = root->type_names.size();
            int h = handle_type_intern(ctx, ability.produced_handle.c_str());
            if (root->type_names.size() > known) root->type_names[(size_t)h] = syntax_strdup(ability.produced_handle.c_str());
            node->type = expr_type{TYPE_HANDLE, -1, h};
            return 0;
        }
        // Both are exactly 0 or 1 because the filter compares them with the declarations' flags by
        // ==. For const.wdth they are 1 and 0, so only constants are suggested, and wanted is
        // wdth.
        int constant = name_after(r, "const.") != nullptr, parameter = name_after(r, "param.") != nullptr;
        if (constant || parameter || name_after(r, "var.")) {
            std::vector<std::string> names = value_names(ctx, [&](const value_decl &v) {
                return !v.is_value_ability && !v.data_block_ref && v.is_parameter == parameter && v.is_constant == constant;
            });
            const char *wanted = dot + 1;
            diag_error(node->file, node->loc, did_you_mean(wanted, names), "undeclared %s \"%s\"",
                       parameter ? "parameter" : constant ? "constant" : "variable", wanted);
            return 1;
        }
    }
    diag_error(node->file, node->loc, nullptr, "unknown name \"%s\"", r);
    return 1;
}

// The prefix picks one branch, and each branch returns. Unlike expr_check_name, this takes no
// field steps and no enum values. A refused function local returns 1 with *decl already set, so
// callers must go by the return value.
int ref_resolve(const project_context *ctx, const ability_decl *scope, const char *name, const char *file,
                source_loc loc, value_decl **decl) {
    *decl = nullptr;
    if (name_after(name, "module.")) {
        project_context *instance;
        output_decl *output;
        // This call is made for its report, as decl_lookup stays silent. An output whose value is
        // not a reference leaves *decl null and still returns 0.
        if (module_output_resolve(ctx, name, file, loc, 1, &instance, &output)) return 1;
        *decl = decl_lookup(ctx, name);
        return 0;
    }
    if (!strchr(name, '.')) {
        if ((*decl = scope_lookup(ctx, scope, name))) return 0;
        diag_error(file, loc, nullptr, "unknown name \"%s\"; use var.%s for a variable", name, name);
        return 1;
    }
    const char *rest = name_after(name, "var.");
    int constant = 0;
    if (!rest && (rest = name_after(name, "const."))) constant = 1;
    if (rest) {
        if ((*decl = scope_lookup(ctx, scope, name))) return 0;
        // The same name under the other prefix is tried before any spelling guess: const.size with
        // only var.size declared says what size is and offers var.size.
        std::string other = std::string(constant ? "var." : "const.") + rest;
        const char *wanted = constant ? "constant" : "variable";
        if (const value_decl *v = decl_lookup(ctx, other.c_str())) {
            diag_error(file, loc, other.c_str(), "\"%s\" is a %s, not a %s", rest, value_kind_word(*v), wanted);
            return 1;
        }
        std::vector<std::string> names = value_names(ctx, [&](const value_decl &v) {
            return !v.is_parameter && !v.is_value_ability && !v.data_block_ref && v.is_constant == constant;
        });
        diag_error(file, loc, did_you_mean(rest, names), "undeclared %s \"%s\"", wanted, rest);
        return 1;
    }
    if (name_after(name, "ability.value.") || name_after(name, "data.")) {
        if ((*decl = scope_lookup(ctx, scope, name))) {
            // The lookup can also find a value ability inside another function, because
            // decl_lookup does not test in_function; this second check sorts those out.
            if (!ref_foreign_local(ctx, scope, name)) return 0;
            diag_error(file, loc, nullptr, "%s is a local of the function that lists it; only that function can use it",
                       name);
            return 1;
        }
        if (name_after(name, "data."))
            data_ref_report(ctx, name, file, loc);
        else
            diag_error(file, loc, nullptr, "unknown ability \"%s\"", name);
        return 1;
    }
    if ((rest = name_after(name, "param."))) {
        if ((*decl = scope_lookup(ctx, scope, name))) return 0;
        if (ctx->parent) {
            diag_error(file, loc, nullptr, "parameters belong to the root; pass %s in as a module input", name);
        } else {
            std::vector<std::string> names = value_names(ctx, [](const value_decl &v) { return v.is_parameter != 0; });
            diag_error(file, loc, did_you_mean(rest, names), "undeclared parameter \"%s\"", rest);
        }
        return 1;
    }
    // Enum values and addresses such as ability.KIND.NAME come here too: expressions can read
    // them, but they are not attribute targets.
    diag_error(file, loc, nullptr, "invalid reference \"%s\"; use var.<name>, const.<name> or param.<name>", name);
    return 1;
}

void data_ref_report(const project_context *ctx, const char *text, const char *file, source_loc loc) {
    const char *rest = name_after(text, "data.");
    if (!rest) rest = text;
    // The first two dots split the text: data.file.conf.sze gives kind file, name conf and
    // attribute sze. Further dots stay in the attribute.
    const char *d1 = strchr(rest, '.');
    const char *d2 = d1 ? strchr(d1 + 1, '.') : nullptr;
    if (!d2) {
        diag_error(file, loc, nullptr, "use data.<kind>.<name>.<attribute>");
        return;
    }
    std::string kind(rest, d1), name(d1 + 1, d2);
    const char *attribute = d2 + 1;
    if (index_find(context_index(ctx).data_blocks, kind + "." + name) >= 0) {
        // Data values are named KIND.NAME.ATTRIBUTE. The closing dot in the prefix keeps the
        // attributes of conf2 out of the suggestions for conf.
        std::string prefix = kind + "." + name + ".";
        std::vector<std::string> names;
        for (const value_decl &v : ctx->values)
            if (v.data_block_ref && v.name.compare(0, prefix.size(), prefix) == 0) names.push_back(v.name.substr(prefix.size()));
        diag_error(file, loc, did_you_mean(attribute, names), "data \"%s\" has no attribute \"%s\"", kind.c_str(),
                   attribute);
        return;
    }
    diag_error(file, loc, nullptr, "data.%s.%s is not declared; add data \"%s\" \"%s\" { ... }", kind.c_str(), name.c_str(),
               kind.c_str(), name.c_str());
}
