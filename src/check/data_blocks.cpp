// Produced handles, data kinds, data blocks in read order with their data
// values, and the read scope of data bound to an ability's handler lists.
//
// Blocks read blocks: every walk from one block to the blocks it reads keeps
// its own stack (a chain of thousands of blocks is a valid project) and
// visits in the order plain recursion would, so the same block is reported.
#include "check/data_blocks.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "check/attribute_values.h"
#include "check/check_run.h"
#include "check/expr_check.h"
#include "check/expr_walks.h"
#include "check/names.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// An ability that already has a handle keeps it, so running this again changes nothing. An ability
// for which no provider yields a handle is left empty without a report.
int abilities_produced_handles(check_run *run) {
    for (ability_decl &a : run->ctx->abilities) {
        if (!a.produced_handle.empty()) continue;
        for (int p = 0; p < run->provider_count; p++) {
            const std::string *handle = nullptr;
            // There is no break here, so the last type of that name in a provider decides. If one
            // type produces a handle and a later one of the same name produces none, handle ends
            // up null and the next provider is tried.
            for (const ability_type &t : run->providers[p]->abilities)
                if (t.name == a.kind) handle = t.produces ? &*t.produces : nullptr;
            if (handle) {
                a.produced_handle = *handle;
                break;
            }
        }
    }
    return 0;
}

int data_blocks_link_kinds(check_run *run) {
    for (ability_decl &d : run->ctx->data_blocks) {
        // A block linked earlier keeps its provider and kind.
        if (d.type_index >= 0) continue;
        // Collects the kind names that did not match, for the suggestion. It is complete exactly
        // when it is needed, since a failed search has passed every kind.
        std::vector<std::string> passed;
        // The break below leaves just the inner loop; the test of type_index here stops the search
        // at the first provider that matches.
        for (int p = 0; p < run->provider_count && d.type_index < 0; p++) {
            const std::vector<ability_type> &kinds = run->providers[p]->data_kinds;
            for (size_t k = 0; k < kinds.size(); k++) {
                if (kinds[k].name == d.kind) {
                    d.provider_index = p;
                    d.type_index = (int)k;
                    break;
                }
                passed.push_back(kinds[k].name);
            }
        }
        if (d.type_index < 0) {
            diag_error(d.file, d.loc, did_you_mean(d.kind, passed), "unknown data kind \"%s\"", d.kind.c_str());
            return 1;
        }
    }
    return 0;
}

namespace {

// The data blocks one block reads, in attribute and walk order, duplicates
// kept.
std::vector<int> blocks_read_by(const project_context *ctx, const ability_decl &block) {
    data_ref_list list{ctx, {}};
    // A block without a body reads nothing and gives an empty list.
    for (int i = 0; block.body && i < block.body->attr_count; i++)
        expr_for_each_dotted_ref(block.body->attrs[i].value, check_collect_data_ref, &list);
    // The list is a member of a local, which a plain return would copy, so it is moved out
    // explicitly.
    return std::move(list.blocks);
}

// One level of the walk. The reads are collected once, when the block is entered, and next
// remembers where to go on after a deeper block is finished.
struct order_frame {
    int block;
    std::vector<int> reads;
    size_t next = 0;
};

}  // namespace

// The caller passes a block whose mark is 0 and an order array with room for every block. If A
// reads B and C, and B reads C, the stack grows to A, B, C and the order comes out as C, B, A;
// when A reaches C its mark is already 2 and it is skipped. After a report, marks and order are
// left half filled.
int data_order_visit(const project_context *ctx, int block, unsigned char *marks, int *order, int *order_count) {
    const std::vector<ability_decl> &blocks = ctx->data_blocks;
    std::vector<order_frame> stack;
    marks[block] = 1;
    stack.push_back(order_frame{block, blocks_read_by(ctx, blocks[(size_t)block])});
    while (!stack.empty()) {
        order_frame &top = stack.back();
        // All reads are in the order by now, so the block can follow them. Its mark turns to 2
        // here, which keeps it from being added twice.
        if (top.next == top.reads.size()) {
            marks[top.block] = 2;
            order[(*order_count)++] = top.block;
            stack.pop_back();
            continue;
        }
        // Advanced before anything is pushed, so the walk resumes at the following read and does
        // not repeat this one.
        int read = top.reads[top.next++];
        // Mark 1 means the block is still on the stack, so this read closes a ring. With A reading
        // B and B reading A, the report stands at A and names B as the way through. A block that
        // reads itself directly is caught too, as it is marked before its reads are looked at.
        if (marks[read] == 1) {
            const ability_decl &c = blocks[(size_t)read], &b = blocks[(size_t)top.block];
            diag_error(c.file, c.loc, nullptr, "data.%s.%s reads itself through data.%s.%s", c.kind.c_str(),
                       c.name.c_str(), b.kind.c_str(), b.name.c_str());
            return 1;
        }
        if (marks[read] == 0) {
            marks[read] = 1;
            // The push may move the frames, so top must not be used after it.
            stack.push_back(order_frame{read, blocks_read_by(ctx, blocks[(size_t)read])});
        }
    }
    return 0;
}

namespace {

// The type of one return of a checked block, into v.
int data_value_type(check_run *run, const ability_decl &block, const returns_decl &r, value_decl *v) {
    // A return with same_as takes the type of what the named attribute was given; otherwise it is
    // a handle or the fixed type in the declaration. The attribute must have passed its own check
    // before this runs.
    if (r.same_as) {
        syntax_attr *attr = block.body ? body_find_attr(block.body, r.same_as->c_str()) : nullptr;
        if (!attr) return 0;  // the attribute is required: reported before
        v->source_expr = attr->value;
        const value_decl *from =
            attr->value->kind == EXPR_REF ? decl_lookup(run->ctx, attr->value->ref_name) : nullptr;
        // A declaration knows more than an expression's type: size, list, alias and handle type
        // are copied as well. The fields are copied and the pointer is not kept, because the new
        // value is later appended to ctx->values, which may move its elements.
        if (from) {
            v->code = from->code;
            v->target = from->target;
            v->index = from->index;
            v->size = from->size;
            v->is_list = from->is_list;
            v->alias_name = from->alias_name;
            v->handle_type = from->handle_type;
            return 0;
        }
        // Any other expression has to be checked first, since its type is read from the node right
        // after.
        if (int rc = expr_check(run->ctx, nullptr, attr->value, 0)) return rc;
        v->code = attr->value->type.code;
        v->target = attr->value->type.target;
        v->index = attr->value->type.index;
        return 0;
    }
    if (r.handle) {
        v->code = TYPE_HANDLE;
        // Interned in run->root and not in the block's own context, so the index refers to the
        // root's handle types.
        v->index = handle_type_intern(run->root, r.handle->c_str());
        return 0;
    }
    v->code = r.code;
    v->target = r.element_code;
    v->index = r.width;
    v->is_list = r.list;
    return 0;
}

// Attributes are checked before any value is made, because a return may take its type from one.
// The blocks that this one reads must have been through here already, or their values would not be
// found.
int data_block_check(check_run *run, int b) {
    project_context *ctx = run->ctx;
    const ability_decl &block = ctx->data_blocks[(size_t)b];
    const ability_type *kind = block_data_kind(run->providers, run->provider_count, block);
    if (!kind) return 0;  // unlinked blocks were reported
    syntax_body *body = block.body;
    if (body && body->block_count > 0) {
        diag_error(body->blocks[0].file, body->blocks[0].loc, nullptr, "blocks are not allowed inside a data block");
        return 1;
    }
    for (int i = 0; body && i < body->attr_count; i++) {
        syntax_attr &attr = body->attrs[i];
        const attribute_decl *decl = nullptr;
        for (const attribute_decl &d : kind->attrs)
            if (d.name == attr.name) {
                decl = &d;
                break;
            }
        if (!decl) {
            std::vector<std::string> names;
            for (const attribute_decl &d : kind->attrs) names.push_back(d.name);
            diag_error(attr.file, attr.loc, did_you_mean(attr.name, names), "unknown attribute \"%s\" in data.%s.%s",
                       attr.name, block.kind.c_str(), block.name.c_str());
            return 1;
        }
        if (int rc = check_attribute(ctx, &ctx->data_blocks[(size_t)b], nullptr, decl, &attr)) return rc;
    }
    // Runs after the attributes that are present, so an unknown attribute is reported ahead of a
    // missing one. A block without a body lacks every required attribute.
    for (const attribute_decl &d : kind->attrs) {
        if (d.required && !(body && body_find_attr(body, d.name.c_str()))) {
            diag_error(block.file, block.loc, nullptr, "data.%s.%s is missing required attribute \"%s\"",
                       block.kind.c_str(), block.name.c_str(), d.name.c_str());
            return 1;
        }
    }
    for (size_t r = 0; r < kind->returns.size(); r++) {
        // Read the block again each time: appending values leaves data_blocks alone,
        // but keep to indices across appends all the same.
        const ability_decl &d = ctx->data_blocks[(size_t)b];
        value_decl v;
        v.name = d.kind + "." + d.name + "." + kind->returns[r].name;
        if (int rc = data_value_type(run, d, kind->returns[r], &v)) return rc;
        // Counted from 1, so block 0 is stored as 1 and 0 stays free for values of no data block.
        // data_read_scope_check subtracts the 1 again.
        v.data_block_ref = b + 1;
        v.returns_index = (int)r;
        v.data_context = ctx;
        v.c_name = ctx->c_prefix + make_identifier(v.name);
        v.file = d.file;
        v.loc = d.loc;
        ctx->values.push_back(std::move(v));
    }
    return 0;
}

}  // namespace

// The whole order is settled before the first block is checked, so a ring anywhere is reported
// ahead of any attribute error. Walks start in declaration order, and blocks that do not read each
// other keep it.
int data_blocks_check(check_run *run) {
    const project_context *ctx = run->ctx;
    size_t n = ctx->data_blocks.size();
    // Shared by all the walks: a block reached from an earlier start is not visited again, so
    // order never needs more than n entries.
    std::vector<unsigned char> marks(n, 0);
    std::vector<int> order(n);
    int count = 0;
    for (size_t b = 0; b < n; b++)
        if (!marks[b])
            if (int rc = data_order_visit(ctx, (int)b, marks.data(), order.data(), &count)) return rc;
    for (int i = 0; i < count; i++)
        if (int rc = data_block_check(run, order[(size_t)i])) return rc;
    return 0;
}

namespace {

// Whether reader (of reader_ctx) sits inside a handler list of ability owner
// of ctx: some ability on its parent chain is listed in one of owner's
// handler lists, with no function or macro on the way. Parent rings end
// after ability count + 1 steps.
bool reads_inside_handlers(const project_context *reader_ctx, const ability_decl *reader, const project_context *ctx,
                           int owner, int owner_allowed) {
    if (reader_ctx != ctx) return false;
    // The owner is not inside its own lists, so it passes just when the caller allows it.
    if (owner_allowed && reader == &ctx->abilities[(size_t)owner]) return true;
    size_t count = ctx->abilities.size();
    const ability_decl *a = reader;
    for (size_t step = 0; step <= count; step++) {
        // Tested before the parent, so a function or macro does not pass even when it is itself
        // listed as a handler.
        if (is_function_or_macro(a->kind)) return false;
        // The flag is read from the ability directly below owner, not from reader. A reader nested
        // deeper passes once the climb reaches the listed ability that contains it.
        if (a->parent == owner && a->handler_scope) return true;
        if (a->parent < 0 || (size_t)a->parent >= count) return false;
        a = &ctx->abilities[(size_t)a->parent];
    }
    return false;
}

// ctx can differ from frame to frame, as a value may belong to a block of another context. outer
// is null in the first frame, whose references are the reader's own.
struct scope_frame {
    const project_context *ctx;  // where the references are looked up
    std::vector<expr_node *> refs;
    size_t next = 0;
    const expr_node *outer;
};

}  // namespace

// Depth first through the reader's references and those of each block they lead to, stopping at
// the first finding. References that do not resolve to a data value are passed over without a
// report.
int data_read_scope_check(const project_context *ctx, const ability_decl *reader, const expr_node *expr,
                          const expr_node *outer, provider *const *providers, int provider_count, int owner_allowed) {
    std::vector<scope_frame> stack;
    stack.push_back(scope_frame{ctx, {}, 0, outer});
    expr_collect_refs(const_cast<expr_node *>(expr), &stack.back().refs);
    // A block whose attributes were walked without a finding is not walked
    // again: the answer depends on the reader and the owners, not on the path.
    std::set<std::pair<const project_context *, int>> walked;
    while (!stack.empty()) {
        scope_frame &top = stack.back();
        if (top.next == top.refs.size()) {
            stack.pop_back();
            continue;
        }
        const expr_node *ref = top.refs[top.next++];
        if (!name_after(ref->ref_name, "data.")) continue;
        const value_decl *v = decl_lookup(top.ctx, ref->ref_name);
        if (!v || !v->data_block_ref) continue;
        // The block index counts within the context that made the value, so the lookup context
        // serves only when the value names none.
        const project_context *x = v->data_context ? v->data_context : top.ctx;
        int b = v->data_block_ref - 1;
        if ((size_t)b >= x->data_blocks.size()) continue;
        const ability_decl &d = x->data_blocks[(size_t)b];
        if (const ability_type *kind = block_data_kind(providers, provider_count, d)) {
            for (const attribute_decl &decl : kind->attrs) {
                // Such an attribute names the owning ability. The block is bound only if the
                // attribute is given as a plain reference to an ability that exists.
                if (!decl.handlers_of || !d.body) continue;
                const syntax_attr *attr = body_find_attr(d.body, decl.name.c_str());
                if (!attr || attr->value->kind != EXPR_REF) continue;
                int owner = ability_index_by_address(x, attr->value->ref_name);
                if (owner < 0 || reads_inside_handlers(ctx, reader, x, owner, owner_allowed)) continue;
                const ability_decl &h = x->abilities[(size_t)owner];
                // When the read came through other blocks, the report stands at the reference
                // written by the reader. If it reads data.k.a, and that block reads the bound
                // data.k.b, the message is placed at data.k.a and names both.
                if (top.outer)
                    diag_error(top.outer->file, top.outer->loc, nullptr,
                               "%s reads data.%s.%s, so it can be read only inside the handler lists of ability.%s.%s",
                               top.outer->ref_name, d.kind.c_str(), d.name.c_str(), h.kind.c_str(), h.name.c_str());
                else
                    diag_error(ref->file, ref->loc, nullptr, "data.%s.%s is read outside the handler lists of ability.%s.%s",
                               d.kind.c_str(), d.name.c_str(), h.kind.c_str(), h.name.c_str());
                return 1;
            }
        }
        // Comes after the binding test, so each arrival at a block is tested and just the descent
        // is skipped. This also ends the walk when blocks read each other in a ring.
        if (!walked.insert({x, b}).second || !d.body) continue;
        // An outer reference already set is passed on unchanged, so at any depth it is still the
        // one in the reader's expression. The frame is completed before the push, which may move
        // top.
        scope_frame next{x, {}, 0, top.outer ? top.outer : ref};
        for (int i = 0; i < d.body->attr_count; i++) expr_collect_refs(d.body->attrs[i].value, &next.refs);
        stack.push_back(std::move(next));
    }
    return 0;
}

int abilities_check_data_read_scope(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t i = 0; i < ctx->abilities.size(); i++) {
        const ability_decl &a = ctx->abilities[i];
        const ability_type *type = nullptr;
        // An ability not linked to a provider type leaves type null; its attributes are still
        // walked, with the owner's exception off.
        if (a.provider_index >= 0 && a.provider_index < run->provider_count && a.type_index >= 0 &&
            (size_t)a.type_index < run->providers[a.provider_index]->abilities.size())
            type = &run->providers[a.provider_index]->abilities[(size_t)a.type_index];
        for (int k = 0; a.body && k < a.body->attr_count; k++) {
            const syntax_attr &attr = a.body->attrs[k];
            // Starts at 0 for each attribute, so an attribute declared with result_of opens the
            // exception for itself and not for the ones after it.
            int owner_allowed = 0;
            for (size_t t = 0; type && t < type->attrs.size(); t++)
                if (type->attrs[t].name == attr.name) {
                    owner_allowed = type->attrs[t].result_of ? 1 : 0;
                    break;
                }
            if (int rc = data_read_scope_check(ctx, &a, attr.value, nullptr, run->providers, run->provider_count,
                                               owner_allowed))
                return rc;
        }
    }
    return 0;
}
