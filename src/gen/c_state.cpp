// The state structure, static declarations, signatures and locals.
#include <algorithm>
#include <cstring>

#include "base/diag.h"
#include "check/names.h"
#include "gen/c_decls.h"
#include "gen/state_use.h"
#include "project/context.h"
#include "provider/provider.h"

// Value abilities outside functions live in the state; atomic and guarded
// values have structures of their own.
static bool state_field(const value_decl &v) {
    // A value named in a function body becomes one of that function's locals, which gen_c_locals
    // writes, so it takes no field here.
    return v.is_value_ability && !v.in_function && !v.is_atomic && !v.guard_ref;
}

// Counts the items written, not the capacity: [1, 2] in a List of size 4 gives 2. A missing or
// non-list initialiser gives 0.
static int list_length(const expr_node *init) {
    return init && init->kind == EXPR_LIST ? init->element_count : 0;
}

// The provider's C type of the handle an ability produces, or null.
static const char *produced_handle_type(const project_context *ctx, const ability_decl &a) {
    // The index refers to the root's provider list, even when ctx is a module instance.
    const project_context *root = project_root(ctx);
    if (a.produced_handle.empty() || a.provider_index < 0 || (size_t)a.provider_index >= root->providers.size())
        return nullptr;
    // The returned pointer borrows the handle's own text, so it lasts only as long as that text
    // stays unchanged.
    const provider_handle *h = provider_find_handle(root->providers[(size_t)a.provider_index], a.produced_handle);
    return h ? h->type_text.c_str() : nullptr;
}

// Mode 0 writes member declarations and other modes write the initialiser. The initialiser is
// positional, so both passes must visit the same items in the same order; a skip or reorder in one
// branch alone would shift values into the wrong members. The caller zeroes count before each
// pass, and it keeps running through the nested instances.
void gen_c_state_struct(strbuf *out, project_context *ctx, const std::vector<int> &run_order, int mode, int *count) {
    for (const value_decl &v : ctx->values) {
        if (!state_field(v)) continue;
        const char *field = v.state_field.c_str();
        if (mode == 0) {
            strbuf_appendf(out, "    %s;\n", gen_c_declarator(ctx, &v, field).c_str());
            // The length member directly follows its array and is not counted apart: a List of
            // size 4 set to [1, 2] gives two members, initialised by "{ 1, 2 }, 2", but adds one
            // to count.
            if (v.is_list) strbuf_appendf(out, "    long %s_length;\n", field);
        } else {
            // The running count tells whether something was already written, also by an enclosing
            // context, so the list gets no leading comma.
            if (*count > 0) strbuf_append_str(out, ", ");
            gen_c_initial_value(out, ctx, &v, v.value);
            if (v.is_list) strbuf_appendf(out, ", %d", list_length(v.value));
        }
        (*count)++;
    }
    for (const ability_decl &a : ctx->abilities) {
        const char *type = produced_handle_type(ctx, a);
        if (!type) continue;
        if (mode == 0) {
            // The prefix sets a context's handle fields apart within the one flat structure. Kind
            // "counter" and name "c" give counter_c after it.
            std::string field = ctx->c_prefix + make_identifier(a.kind + "_" + a.name);
            size_t n = strlen(type);
            // A type text ending in a star joins the name directly, as in "struct tally_counter
            // *counter_c"; others need the space.
            strbuf_appendf(out, "    %s%s%s;\n", type, n > 0 && type[n - 1] == '*' ? "" : " ", field.c_str());
        } else {
            strbuf_append_str(out, *count > 0 ? ", NULL" : "NULL");
        }
        (*count)++;
    }
    // Run order numbers abilities first and modules after them: with 3 abilities, node 3 is module
    // 0. Ability nodes are passed over below because their fields are already written.
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        if (node < abilities || (size_t)(node - abilities) >= ctx->modules.size()) continue;
        for (auto &instance : ctx->modules[(size_t)(node - abilities)].instances)
            gen_c_state_struct(out, instance.get(), instance->run_order, mode, count);
    }
}

// The text of a template string's first piece, or null.
static const char *first_piece(const expr_node *init) {
    // A piece that is an expression has no literal text to offer, so a template that starts with
    // one gives null as well.
    if (!init || init->kind != EXPR_TEMPLATE || init->part_count == 0 || init->parts[0].is_expr) return nullptr;
    return init->parts[0].text;
}

// A value the configuration declares but never reads is valid, so its
// declaration must not warn.
void gen_c_static_decl(strbuf *out, project_context *ctx, const value_decl *value) {
    strbuf_appendf(out, "__attribute__((unused)) static %s = ", gen_c_declarator(ctx, value, value->c_name.c_str()).c_str());
    // An assigned value takes precedence over the declared one.
    const expr_node *init = value->assigned ? value->assigned : value->value;
    if (value->code == TYPE_ARRAY) {
        value_decl element;
        element.code = value->target;
        element.index = value->index;
        int items = list_length(init);
        strbuf_append_str(out, "{ ");
        for (int i = 0; i < items; i++) {
            if (i) strbuf_append_str(out, ", ");
            gen_c_initial_value(out, ctx, &element, init->elements[i]);
        }
        // Standard C before C23 has no empty initialiser braces, so one zero element is written
        // and C zeroes the rest.
        if (items == 0) {
            if (value->target == TYPE_CHAR)
                strbuf_append_str(out, "'\\0'");
            else
                gen_c_initial_value(out, ctx, &element, nullptr);
        }
        strbuf_append_str(out, " };\n");
        if (value->is_list) strbuf_appendf(out, "__attribute__((unused)) static long %s_length = %d;\n", value->c_name.c_str(), items);
        return;
    }
    // A sized String is a char array, which needs a literal as its initialiser. With no literal
    // first piece it starts as an empty string.
    if (value->code == TYPE_STRING && value->size != 0) {
        const char *text = first_piece(init);
        strbuf_append_c_string(out, text ? text : "");
    } else {
        gen_c_initial_value(out, ctx, value, init);
    }
    strbuf_append_str(out, ";\n");
}

// Writes neither "static" nor a final semicolon, so the same text serves a prototype and a
// definition. The state pointer, where the ability is marked, comes before the declared
// parameters.
void gen_c_signature(strbuf *out, project_context *ctx, const ability_decl *ability) {
    bool state = gen_symbol_is_marked(ctx, ability);
    std::string result = ability->return_code < 0
                             ? std::string("void ")
                             : gen_c_type_name(ctx, ability->return_code, -1, ability->return_index, nullptr, 0);
    strbuf_appendf(out, "%s%s(", result.c_str(), ability->function_ident.c_str());
    // Parameters are the leading entries of locals; the minimum keeps the loop inside the vector.
    int params = std::min(ability->param_count, (int)ability->locals.size());
    if (state) strbuf_append_str(out, "struct qb_state *qb");
    // Before C23, empty parentheses in C leave the parameters unspecified instead of declaring
    // none.
    if (!state && params == 0) strbuf_append_str(out, "void");
    for (int i = 0; i < params; i++) {
        const value_decl &p = ability->locals[(size_t)i];
        // A parameter the body never reads is valid configuration; it must
        // not fail a build with warnings as errors.
        strbuf_appendf(out, "%s__attribute__((unused)) %s%s", state || i > 0 ? ", " : "",
                       gen_c_value_type(ctx, &p).c_str(), p.c_name.c_str());
    }
    strbuf_append_char(out, ')');
}

static const char *zero_of(type_code code) {
    switch (code) {
    case TYPE_STRING:
        return "\"\"";
    case TYPE_POINTER:
    case TYPE_FILE:
        return "NULL";
    case TYPE_STRUCT:
    case TYPE_INTERFACE:
        return "{ 0 }";
    default:
        return "0";
    }
}

// Writes locals from up to but not including to. The caller has already indented the first line,
// so indentation goes only before later ones, and no newline ends the text.
void gen_c_locals(strbuf *out, project_context *ctx, const ability_decl *ability, int from, int to,
                  const char *indentation) {
    to = std::min(to, (int)ability->locals.size());
    for (int i = from; i < to; i++) {
        const value_decl &v = ability->locals[(size_t)i];
        const char *name = v.c_name.c_str();
        long size = (long)v.size;
        bool sized_string = v.code == TYPE_STRING && v.size != 0;
        if (i > from) strbuf_appendf(out, "\n%s", indentation);
        if (v.in_function) {
            if (sized_string) {
                // A static initialiser would run only once, so snprintf refills the buffer each
                // time control gets here. With size 16 it keeps at most 15 characters and the
                // terminator.
                strbuf_appendf(out, "static char %s[%ld];\n%ssnprintf(%s, %ld, \"%%s\", ", name, size, indentation, name,
                               size);
                gen_c_initial_value(out, ctx, &v, v.value);
                strbuf_append_str(out, ");");
            } else {
                strbuf_appendf(out, "%s = ", gen_c_declarator(ctx, &v, name).c_str());
                gen_c_initial_value(out, ctx, &v, v.value);
                strbuf_append_char(out, ';');
                if (v.is_list) strbuf_appendf(out, "\n%slong %s_length = %d;", indentation, name, list_length(v.value));
            }
        } else if (sized_string) {
            // The buffer still holds the last call's text, so it is emptied by a statement and not
            // by an initialiser.
            strbuf_appendf(out, "static char %s[%ld];\n%s%s[0] = '\\0';", name, size, indentation, name);
        } else if (i < ability->param_count) {
            // Reached only when from lies below param_count; the parameter is declared without a
            // value.
            strbuf_appendf(out, "__attribute__((unused)) %s%s;", gen_c_value_type(ctx, &v).c_str(), name);
        } else {
            // Like parameters, a local may be declared and never read.
            strbuf_appendf(out, "__attribute__((unused)) %s%s = %s;", gen_c_value_type(ctx, &v).c_str(), name,
                           zero_of(v.code));
        }
    }
}

// Sized String locals are static buffers, so every activation of a
// function shares them: a function that reaches itself through calls would
// read its inner call's text. Refused, in ctx and its module instances.
int gen_refuse_recursive_buffers(project_context *ctx) {
    std::vector<std::vector<int>> calls;
    bool any = false;
    for (const ability_decl &a : ctx->abilities) {
        if (a.kind != "function" || !a.enabled) continue;
        // Starts after the parameters. The clamp matters because a negative count cast to size_t
        // would become huge and skip the locals.
        for (size_t i = (size_t)std::max(a.param_count, 0); i < a.locals.size() && !any; i++)
            any = a.locals[i].code == TYPE_STRING && a.locals[i].size != 0;
    }
    if (any) gen_function_calls(ctx, &calls);
    for (size_t f = 0; any && f < ctx->abilities.size(); f++) {
        const ability_decl &a = ctx->abilities[f];
        const value_decl *buffer = nullptr;
        for (size_t i = (size_t)std::max(a.param_count, 0); i < a.locals.size() && !buffer; i++)
            if (a.locals[i].code == TYPE_STRING && a.locals[i].size != 0) buffer = &a.locals[i];
        if (a.kind != "function" || !a.enabled || !buffer) continue;
        // Depth-first over the call graph from f's callees.
        std::vector<unsigned char> seen(ctx->abilities.size(), 0);
        // Starts from the callees, not from f, so f is found only through a real call. With f
        // calling g and g calling f, g is popped, pushes f, and f is then popped as a match.
        std::vector<int> stack(calls[f].begin(), calls[f].end());
        bool reaches = false;
        while (!stack.empty() && !reaches) {
            int c = stack.back();
            stack.pop_back();
            // Without this mark, a cycle among other functions would keep the walk going forever.
            if (seen[(size_t)c]) continue;
            seen[(size_t)c] = 1;
            reaches = (size_t)c == f;
            for (int next : calls[(size_t)c]) stack.push_back(next);
        }
        if (reaches) {
            diag_error(a.file, a.loc, nullptr,
                       "function \"%s\" cannot call itself: its sized String \"%s\" is one buffer shared by every call",
                       a.name.c_str(), buffer->name.c_str());
            // Stops at the first refusal, so one run reports a single function.
            return 1;
        }
    }
    // Instances hold their own abilities, so each one is searched with its own call graph.
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances)
            if (int rc = gen_refuse_recursive_buffers(instance.get())) return rc;
    return 0;
}
