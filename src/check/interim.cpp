/*
 * Answers questions about expressions: which functions they call, which inputs or pointers they
 * read, and how far their data reaches back. Some functions walk the syntax tree with a shared
 * helper and a lambda that inspects each node. Others are callbacks that receive one dotted name
 * at a time and add to a record owned by the caller. Results build up in these records and are not
 * reset here, so one record can cover several expressions but must start out initialised.
 */
#include "check/interim.h"

#include <cstring>

#include "check/check.h"
#include "check/names.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// Calls fn on every node below e in the common walk order.
template <typename Fn> static void walk(const expr_node *e, Fn &fn) {
    // Visits a node before its children, left to right. When fn returns false the children of that
    // node are skipped, but its siblings are still visited, so a search that wants to stop early
    // has to return false for all later nodes as well.
    if (!e) return;
    if (!fn(e)) return;
    switch (e->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr) walk(e->parts[i].expr, fn);
        break;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++) walk(e->items[i].value, fn);
        break;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++) walk(e->elements[i], fn);
        break;
    case EXPR_BINARY:
    case EXPR_INDEX:
        walk(e->left, fn);
        walk(e->right, fn);
        break;
    case EXPR_UNARY:
    case EXPR_FIELD:
        walk(e->left, fn);
        break;
    case EXPR_CALL:
        for (int i = 0; i < e->arg_count; i++) walk(e->args[i], fn);
        break;
    default:
        break;
    }
}

// marks needs an element for each ability of ctx. Entries are set to 1 and not cleared, so marks
// from several expressions add up. All functions and macros with the called name are marked.
void expr_mark_called_functions(const project_context *ctx, const expr_node *expr, unsigned char *marks) {
    auto fn = [&](const expr_node *n) {
        if (n->kind == EXPR_CALL)
            for (size_t i = 0; i < ctx->abilities.size(); i++) {
                const ability_decl &a = ctx->abilities[i];
                if ((a.kind == "function" || a.kind == "macro") && a.name == n->call_name) marks[i] = 1;
            }
        return true;
    };
    walk(expr, fn);
}

// A call whose name is no function or macro of the context is not counted. The break makes a call
// count once even if two abilities share the name, and string_calls is a part of calls.
void expr_count_calls(const expr_node *expr, call_count_record *r) {
    auto fn = [&](const expr_node *n) {
        if (n->kind == EXPR_CALL) {
            for (const ability_decl &a : r->ctx->abilities) {
                if ((a.kind == "function" || a.kind == "macro") && a.name == n->call_name) {
                    r->calls++;
                    if (a.return_code == TYPE_STRING) r->string_calls++;
                    break;
                }
            }
        }
        if (n->kind == EXPR_REF && r->watched) {
            for (const value_decl &v : r->watched->locals) {
                if (v.code != TYPE_STRING && v.code != TYPE_STRUCT) continue;
                size_t len = v.name.size();
                // The local has to match the whole first part of the name. For a local "row",
                // "row.x" matches because a dot follows the 3 characters, while "rows" does not.
                // The character at len is read after the first len have matched, so it is at most
                // the terminator.
                if (strncmp(n->ref_name, v.name.c_str(), len) == 0 && (n->ref_name[len] == 0 || n->ref_name[len] == '.'))
                    r->reads_watched = 1;
            }
        }
        return true;
    };
    walk(expr, fn);
}

// Returns the first match in walk order, or null. The node belongs to the tree passed in, and the
// cast lets the caller change it there.
expr_node *expr_find_bytes_call(const expr_node *expr) {
    expr_node *found = nullptr;
    auto fn = [&](const expr_node *n) {
        if (found) return false;
        if (n->kind == EXPR_CALL && strcmp(n->call_name, "bytes") == 0 && !n->ref_name) {
            found = const_cast<expr_node *>(n);
            return false;
        }
        return true;
    };
    walk(expr, fn);
    return found;
}

// Finds the first read of a Pointer local and stores its declaration in *decl, which is left
// untouched when there is none. skip excludes one node by address, so another reference to the
// same pointer still counts.
expr_node *expr_find_local_pointer_read(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                                        const expr_node *skip, value_decl **decl) {
    expr_node *found = nullptr;
    auto fn = [&](const expr_node *n) {
        if (found) return false;
        if (n->kind != EXPR_REF || n == skip) return true;
        value_decl *v = scope_lookup(ctx, scope, n->ref_name);
        if (!v || v->code != TYPE_POINTER || v->data_block_ref || v->component_ref) return true;
        bool local = false, param = false;
        // The position in locals tells parameters apart, since they come first: with param_count
        // 2, entries 0 and 1 are parameters and entry 2 is a local. Parameters are passed over
        // below, while a value declared inside the function counts like a local.
        for (size_t i = 0; i < scope->locals.size(); i++) {
            if (&scope->locals[i] != v) continue;
            local = true;
            param = (int)i < scope->param_count;
        }
        if (param || !(local || v->in_function)) return true;
        found = const_cast<expr_node *>(n);
        *decl = v;
        return false;
    };
    walk(expr, fn);
    return found;
}

void ref_first_input_cb(const char *name, void *record) {
    first_input_record *r = static_cast<first_input_record *>(record);
    // The first input wins. found points at the name it was given, not at a copy, so it is valid
    // no longer than that string.
    if (r->found) return;
    if (name_after(name, "var.") || name_after(name, "param.") || name_after(name, "module.")) {
        r->found = name;
    } else if ((name_after(name, "ability.value.") || name_after(name, "data.")) &&
               data_changing_source(r->ctx, r->scope, name)) {
        r->found = name;
        r->through_changing = 1;
    }
}

// Follows data references through the blocks they read. A returned value with a positive keeps
// adds 1 to count and may lower smallest, where 0 means none seen yet. Two such values with keeps
// 3 and 2 give count 2 and smallest 2.
void ref_data_depth_cb(const char *name, void *record) {
    data_depth_record *r = static_cast<data_depth_record *>(record);
    if (!name_after(name, "data.")) return;
    const value_decl *v = decl_lookup(r->ctx, name);
    if (!v || !v->data_block_ref) return;
    // The block may belong to another context than the one being read. Names in its attributes are
    // resolved there, so r->ctx is switched for the nested walk and put back afterwards.
    const project_context *dctx = v->data_context ? v->data_context : r->ctx;
    const ability_decl &b = dctx->data_blocks[(size_t)v->data_block_ref - 1];
    if (b.provider_index >= 0 && b.provider_index < r->provider_count) {
        const provider *p = r->providers[b.provider_index];
        if (b.type_index >= 0 && (size_t)b.type_index < p->data_kinds.size()) {
            const ability_type &k = p->data_kinds[(size_t)b.type_index];
            if (v->returns_index >= 0 && (size_t)v->returns_index < k.returns.size()) {
                int keeps = k.returns[(size_t)v->returns_index].keeps;
                if (keeps > 0) {
                    r->count++;
                    if (!r->smallest || keeps < r->smallest) r->smallest = keeps;
                }
            }
        }
    }
    // Blocks on the current path are not entered again (a ring of blocks
    // is refused elsewhere, possibly later).
    static std::vector<const ability_decl *> path;
    // path is shared by the nested calls and holds the blocks being entered at the moment. A block
    // is removed when its walk ends, so one reached by two separate routes is entered, and its own
    // reads counted, both times.
    for (const ability_decl *on : path)
        if (on == &b) return;
    const project_context *saved = r->ctx;
    r->ctx = dctx;
    path.push_back(&b);
    for (int i = 0; b.body && i < b.body->attr_count; i++) expr_for_each_dotted_ref(b.body->attrs[i].value, ref_data_depth_cb, r);
    path.pop_back();
    r->ctx = saved;
}

void ref_foreign_handler_local_cb(const char *name, void *record) {
    foreign_local_record *r = static_cast<foreign_local_record *>(record);
    // Keeps the first foreign local and skips the lookup for the names after it.
    if (!r->result) r->result = ref_foreign_handler_local(r->ctx, r->scope, name);
}

// Compares what the name finally leads to with the target, by address. found is set on a match and
// otherwise left alone, so a match from an earlier name stays recorded.
bool scope_alias_target_matches(const char *name, alias_record *r) {
    if (decl_follow_data(r->ctx, r->scope, name) != r->target) return false;
    r->found = 1;
    return true;
}

bool is_function_or_macro(const std::string &kind) { return kind == "function" || kind == "macro"; }
