/*
 * Checks module blocks and turns each into instances, every one a project_context of its own.
 * module_block_read runs while a folder loads and only records a module_decl; modules_expand runs
 * afterwards and goes through those records depth first, loading each child's folder before
 * expanding the child's own modules. The recursion carries a module_chain of enclosing folders,
 * for the cycle and depth checks, and an expansion with the instance total and the parsed folders.
 * The first error stops the whole walk.
 */
#include "project/modules.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unordered_set>

#include "base/diag.h"
#include "base/mem.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"

// The record is added only after every check, so a failed block leaves ctx->modules as it was. It
// keeps pointers to the block's attributes, so the body has to outlive it.
int module_block_read(project_context *ctx, const syntax_block *block) {
    if (block->label_count != 1) {
        diag_error(block->file, block->loc, nullptr, "module block needs exactly one name, e.g. module \"calc\" { ... }");
        return 1;
    }
    const char *name = block->label1;
    if (name_check(name, block->file, block->loc)) return 1;
    const syntax_body *body = block->body;
    if (body->block_count > 0) {
        diag_error(body->blocks[0].file, body->blocks[0].loc, nullptr, "blocks are not allowed inside a module block");
        return 1;
    }
    module_decl m;
    m.name = name;
    m.file = block->file;
    m.loc = block->loc;
    const syntax_attr *source = body_find_attr(body, "source");
    if (!source) {
        diag_error(block->file, block->loc, nullptr, "module \"%s\" needs source = \"./path\" or \"Namespace/name\"", name);
        return 1;
    }
    if (setting_plain_string(source->value, "source", &m.source)) return 1;
    // The start of the text alone decides: ./calc is a folder path, while calc/util is refused.
    if (m.source.compare(0, 2, "./") != 0 && m.source.compare(0, 3, "../") != 0) {
        diag_error(source->value->file, source->value->loc, nullptr,
                   "shared module sources such as \"%s\" are not supported yet; use a folder path starting with ./ or ../",
                   m.source.c_str());
        return 1;
    }
    const syntax_attr *count = body_find_attr(body, "count");
    const syntax_attr *for_each = body_find_attr(body, "for_each");
    if (count && for_each) {
        diag_error(block->file, block->loc, nullptr, "count and for_each cannot both be set on module \"%s\"", name);
        return 1;
    }
    if (count) {
        const expr_node *v = count->value;
        // The number has to be a literal, since the count is fixed while the folder is still
        // loading. 0 is allowed and gives no instances.
        if (v->kind != EXPR_NUMBER || v->is_fraction || v->int_value < 0 || v->int_value > 1000) {
            diag_error(v->file, v->loc, nullptr, "count must be a whole number from 0 to 1000");
            return 1;
        }
        m.instance_count = (int)v->int_value;
        m.has_count = 1;
    } else if (for_each) {
        const expr_node *v = for_each->value;
        if (v->kind != EXPR_LIST) {
            diag_error(v->file, v->loc, nullptr, "for_each must be a list of unique strings");
            return 1;
        }
        std::unordered_set<std::string> seen;
        for (int i = 0; i < v->element_count; i++) {
            const expr_node *el = v->elements[i];
            std::string key;
            if (setting_plain_string(el, "for_each item", &key)) return 1;
            // The key is part of the instance's address, so a repeated key would give two
            // instances the same one.
            if (!seen.insert(key).second) {
                diag_error(el->file, el->loc, nullptr, "for_each must be a list of unique strings");
                return 1;
            }
            m.for_each_keys.push_back(std::move(key));
        }
        m.has_for_each = 1;
        m.instance_count = (int)m.for_each_keys.size();
    }
    // Whatever is not source, count, for_each or depends_on becomes an input, in source order.
    // Names are not compared with the module's variables here.
    for (int i = 0; i < body->attr_count; i++) {
        syntax_attr *a = &body->attrs[i];
        if (strcmp(a->name, "depends_on") == 0) {
            m.depends_on = a;
        } else if (strcmp(a->name, "source") && strcmp(a->name, "count") && strcmp(a->name, "for_each")) {
            m.inputs.push_back(a);
        }
    }
    ctx->modules.push_back(std::move(m));
    return 0;
}

// The input's value for instance i: count.index and each.key / each.value
// replaced when they are the whole value. Null after reporting.
static expr_node *instance_input_value(const module_decl &m, const syntax_attr *input, int i) {
    expr_node *v = input->value;
    if (v->kind != EXPR_REF) return v;
    const char *ref = v->ref_name;
    bool is_count = strncmp(ref, "count.", 6) == 0;
    bool is_each = strncmp(ref, "each.", 5) == 0;
    if (!is_count && !is_each) return v;
    if (is_count && !m.has_count) {
        diag_error(v->file, v->loc, nullptr, "%s is only allowed in a module block with %s", ref, "count");
        return nullptr;
    }
    if (is_each && !m.has_for_each) {
        diag_error(v->file, v->loc, nullptr, "%s is only allowed in a module block with %s", ref, "for_each");
        return nullptr;
    }
    if (strcmp(ref, "count.index") == 0) {
        // A new node is needed because all instances share input->value. Writing into it would
        // leave the next instance a number instead of the reference. With count = 3 the values are
        // 0, 1 and 2.
        expr_node *n = expr_new(EXPR_NUMBER, v->file, v->loc);
        n->int_value = i;
        n->number_text = syntax_strdup(std::to_string(i).c_str());
        n->end_line = v->end_line;
        return n;
    }
    // List elements have no separate key, so both names give the element itself: for ["a", "b"],
    // instance 1 gets "b".
    if (strcmp(ref, "each.key") == 0 || strcmp(ref, "each.value") == 0) {
        expr_node *n = expr_new(EXPR_TEMPLATE, v->file, v->loc);
        template_part *part = (template_part *)syntax_alloc(sizeof(template_part));
        part->is_expr = 0;
        part->text = syntax_strdup(m.for_each_keys[(size_t)i].c_str());
        part->expr = nullptr;
        n->parts = part;
        n->part_count = 1;
        n->end_line = v->end_line;
        return n;
    }
    diag_error(v->file, v->loc, nullptr, "unknown reference \"%s\"; use count.index, each.value or each.key", ref);
    return nullptr;
}

// Made once per modules_expand call and passed by reference, so the limit and the cache reach
// across all levels of nesting.
struct expansion {
    long instances = 0;  // made so far in the whole project
    folder_cache folders;
};

static int expand(project_context *ctx, module_chain &chain, expansion &ex);

static int expand_module(project_context *ctx, module_decl &m, module_chain &chain, expansion &ex) {
    // Sources are relative to the folder that names them: from ./calc, ../util gives
    // ./calc/../util. This text is also the cache key, so another spelling of the same folder is
    // parsed again.
    std::string folder = ctx->folder == "." ? m.source : ctx->folder + "/" + m.source;
    char real[PATH_MAX];
    struct stat st;
    // realpath resolves links and .. steps, so the cycle test compares folders and not spellings.
    if (!realpath(folder.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        diag_error(m.file, m.loc, nullptr, "module folder %s not found", m.source.c_str());
        return 1;
    }
    // The chain holds only enclosing modules, so siblings may share a folder. If ./a uses ../b and
    // that uses ../a, the match is at k = 0 and the text is "./a -> ../b -> ../a".
    for (size_t k = 0; k < chain.size(); k++) {
        if (chain[k].real_path != real) continue;
        std::string text;
        for (size_t j = k; j < chain.size(); j++) text += chain[j].source + " -> ";
        text += m.source;
        diag_error(m.file, m.loc, nullptr, "module \"%s\" uses itself: %s", m.name.c_str(), text.c_str());
        return 1;
    }
    // Placed after the folder and cycle tests, so even a module without instances must name an
    // existing folder.
    if (m.instance_count == 0) return 0;
    if ((int)chain.size() >= MODULE_DEPTH_LIMIT) {
        diag_error(m.file, m.loc, nullptr, "module \"%s\" is nested more than %d modules deep", m.name.c_str(),
                   MODULE_DEPTH_LIMIT);
        return 1;
    }
    // Tested before any context is made. A nested module counts once per parent instance: count =
    // 3 inside count = 2 adds 2, then 3 twice, 8 in all.
    if (ex.instances + m.instance_count > MODULE_INSTANCE_LIMIT) {
        diag_error(m.file, m.loc, nullptr,
                   "module \"%s\" makes the project more than %ld module instances; use smaller count or for_each "
                   "values",
                   m.name.c_str(), MODULE_INSTANCE_LIMIT);
        return 1;
    }
    ex.instances += m.instance_count;

    std::string ident = make_identifier(m.name);
    const char *sep = ctx->address_prefix.empty() ? "" : ".";
    // One entry serves all instances, as they share the folder. Errors return without the pop,
    // which has no effect because the callers stop too and the chain is a working copy.
    chain.push_back(module_chain_entry{real, m.source});
    m.instances.reserve((size_t)m.instance_count);
    for (int i = 0; i < m.instance_count; i++) {
        auto child = std::make_unique<project_context>();
        project_context *c = child.get();
        m.instances.push_back(std::move(child));
        // Must be set before the load, which uses it to refuse quillbay blocks and macros and to
        // skip variable files.
        c->parent = ctx;
        c->folder = folder;
        // The address shows the key, but the C prefix uses the position, since a key can hold
        // characters an identifier cannot. For module calc over ["a", "b"], instance 1 gets
        // module.calc["b"] and calc_1_.
        if (m.has_for_each) {
            c->address_prefix = strprintf("%s%smodule.%s[\"%s\"]", ctx->address_prefix.c_str(), sep, m.name.c_str(),
                                          m.for_each_keys[(size_t)i].c_str());
        } else if (m.has_count) {
            c->address_prefix = strprintf("%s%smodule.%s[%d]", ctx->address_prefix.c_str(), sep, m.name.c_str(), i);
        } else {
            c->address_prefix = strprintf("%s%smodule.%s", ctx->address_prefix.c_str(), sep, m.name.c_str());
        }
        if (m.has_for_each || m.has_count)
            c->c_prefix = strprintf("%s%s_%d_", ctx->c_prefix.c_str(), ident.c_str(), i);
        else
            c->c_prefix = strprintf("%s%s_", ctx->c_prefix.c_str(), ident.c_str());
        for (const syntax_attr *in : m.inputs) {
            expr_node *value = instance_input_value(m, in, i);
            if (!value) return 1;
            c->module_inputs.push_back(module_input{in->name, value, in->file, in->loc});
        }
        if (int rc = project_load_module_folder(c->folder.c_str(), c, &ex.folders)) return rc;
        // Follows the load because the child's module records exist only once its folder is read.
        if (int rc = expand(c, chain, ex)) return rc;
    }
    chain.pop_back();
    return 0;
}

static int expand(project_context *ctx, module_chain &chain, expansion &ex) {
    for (module_decl &m : ctx->modules)
        if (int rc = expand_module(ctx, m, chain, ex)) return rc;
    return 0;
}

// Works on a copy, so the caller's chain is unchanged. A null chain means that no module encloses
// ctx.
int modules_expand(project_context *ctx, const module_chain *chain) {
    module_chain work = chain ? *chain : module_chain{};
    expansion ex;
    return expand(ctx, work, ex);
}
