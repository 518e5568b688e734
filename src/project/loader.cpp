/*
 * Turns folders of .qb and .qbvars files into the records of a project_context. A file is parsed,
 * has environment.name replaced by text, and its blocks go one by one to a reader that either
 * fills ctx at once or parks the block in load_deferred until the folder's last file is in. Module
 * folders take the same path through a folder_cache, whose parsed trees stay untouched while each
 * instance reads its own view of them. A full project load ends by expanding the modules, which
 * call back into this code for their folders. The first nonzero status ends the load.
 */
#include "project/loader.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"
#include "lang/parser.h"
#include "lang/syntax_clone.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/decls.h"
#include "project/modules.h"
#include "project/quillbay_block.h"

// The length test comes first because s.size() - n is unsigned and would wrap around for a name
// shorter than the suffix, such as "a.c" against ".qbvars" with 3 - 7.
static bool ends_with(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The working folder adds no prefix, so a root file is shown as main.qb, while a file of module
// folder ./calc is shown as ./calc/main.qb.
static std::string join_path(const std::string &folder, const std::string &name) {
    return folder == "." ? name : folder + "/" + name;
}

// Reads and parses one file, recording its path in `files`. The body is
// null on failure, with the status in *status.
static syntax_body *read_and_parse(std::deque<std::string> *files, const std::string &path, int *status) {
    // The path is listed before the file is opened, so an unreadable file is in the list too. The
    // parser gets a pointer into this string, and a deque leaves its elements in place when it
    // grows at the end, so the pointer holds while later files are added.
    files->push_back(path);
    const char *shown = files->back().c_str();
    std::optional<std::string> text = read_file(path);
    if (!text) {
        diag_error_noloc("cannot read %s: %s", shown, file_error_text(errno));
        *status = 2;
        return nullptr;
    }
    syntax_body *body = parse_source(shown, text->c_str(), text->size());
    if (!body) {
        *status = 1;
        return nullptr;
    }
    // Done once, right after parsing, so the block readers and the trees kept in a folder_cache
    // already have plain text where the reference stood.
    body_substitute_environment_name(body);
    *status = 0;
    return body;
}

// Only pointers to the attributes go into ctx, so body has to outlive it. Both checks come before
// the first push, which means a refused file adds nothing.
int vars_file_add(project_context *ctx, syntax_body *body) {
    if (body->block_count > 0) {
        const syntax_block &b = body->blocks[0];
        diag_error(b.file, b.loc, nullptr, "blocks are not allowed in .qbvars files; use Name = value");
        return 1;
    }
    // A repeated name is an error within one file only; between variables.qbvars and the
    // environment's file it is settled by var_assignments_merge.
    if (block_check_duplicate_attributes(body)) return 1;
    for (int i = 0; i < body->attr_count; i++) ctx->var_assignments.push_back(&body->attrs[i]);
    return 0;
}

// Works in place: entries with other names slide down over the removed ones in their old order,
// then the new entry is appended. Merging b=20 into a=1 b=2 c=3 keeps two entries and gives a=1
// c=3 b=20. If a name repeats within assignments, its last entry wins.
void var_assignments_merge(project_context *ctx, syntax_attr *assignments, int count) {
    for (int i = 0; i < count; i++) {
        syntax_attr *a = &assignments[i];
        std::vector<syntax_attr *> &list = ctx->var_assignments;
        size_t kept = 0;
        for (size_t j = 0; j < list.size(); j++)
            if (strcmp(list[j]->name, a->name) != 0) list[kept++] = list[j];
        list.resize(kept);
        list.push_back(a);
    }
}

static bool is_environment_name_ref(const expr_node *e) {
    return e && e->kind == EXPR_REF && strcmp(e->ref_name, "environment.name") == 0;
}

// Changes nodes in place, so whoever holds a node sees the result. A null node is accepted, which
// lets the operator cases below pass both sides without testing them.
void substitute_environment_name(expr_node *e) {
    if (!e) return;
    switch (e->kind) {
    case EXPR_REF:
        if (is_environment_name_ref(e)) {
            // The node itself stays and only becomes a template with one literal part, so pointers
            // to it remain good and its file and location are kept. With staging selected, a bare
            // environment.name ends up in the shape of the text "staging".
            template_part *part = (template_part *)syntax_alloc(sizeof(template_part));
            part->is_expr = 0;
            part->text = syntax_strdup(selected_environment.c_str());
            part->expr = nullptr;
            e->kind = EXPR_TEMPLATE;
            e->parts = part;
            e->part_count = 1;
        }
        break;
    case EXPR_TEMPLATE: {
        bool any = false;
        // The first pass searches other interpolations at any depth, while a direct
        // environment.name only sets the flag. Without the flag this node's part array is left as
        // it is.
        for (int i = 0; i < e->part_count; i++) {
            if (e->parts[i].is_expr && is_environment_name_ref(e->parts[i].expr))
                any = true;
            else if (e->parts[i].is_expr)
                substitute_environment_name(e->parts[i].expr);
        }
        if (!any) break;
        // Rebuild the parts: the name becomes literal text, joined with its
        // literal neighbours.
        template_part *parts = (template_part *)syntax_alloc(sizeof(template_part) * (size_t)e->part_count);
        // The new array has part_count slots, which is enough because each part written uses up at
        // least one old part.
        int count = 0;
        // Collects a run of literal text until another expression or the end closes it. With
        // staging selected, "app-${environment.name}.log" goes from three parts to pending =
        // "app-staging.log", which is written as one part after the loop.
        std::string pending;
        // Kept apart from pending, because a run can exist and still be empty text.
        bool have_pending = false;
        for (int i = 0; i < e->part_count; i++) {
            const template_part &p = e->parts[i];
            if (!p.is_expr || is_environment_name_ref(p.expr)) {
                pending += p.is_expr ? selected_environment : std::string(p.text);
                have_pending = true;
                continue;
            }
            if (have_pending) {
                parts[count++] = template_part{0, syntax_strdup(pending.c_str()), nullptr};
                pending.clear();
                have_pending = false;
            }
            // Its inner nodes were already handled in the first pass, so the part is copied as it
            // stands.
            parts[count++] = p;
        }
        if (have_pending) parts[count++] = template_part{0, syntax_strdup(pending.c_str()), nullptr};
        e->parts = parts;
        e->part_count = count;
        break;
    }
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++) substitute_environment_name(e->items[i].value);
        break;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++) substitute_environment_name(e->elements[i]);
        break;
    case EXPR_CALL:
        for (int i = 0; i < e->arg_count; i++) substitute_environment_name(e->args[i]);
        break;
    case EXPR_BINARY:
    case EXPR_UNARY:
    case EXPR_INDEX:
    case EXPR_FIELD:
        substitute_environment_name(e->left);
        substitute_environment_name(e->right);
        break;
    default:
        break;
    }
}

void body_substitute_environment_name(syntax_body *body) {
    for (int i = 0; i < body->attr_count; i++) substitute_environment_name(body->attrs[i].value);
    for (int i = 0; i < body->block_count; i++) body_substitute_environment_name(body->blocks[i].body);
}

int block_check_duplicate_attributes(const syntax_body *body) {
    // Each body gets a new set, so a name may be used in a block and again in a block nested in
    // it. The views stay valid because the names belong to the tree.
    std::unordered_set<std::string_view> seen;
    for (int i = 0; i < body->attr_count; i++) {
        if (!seen.insert(body->attrs[i].name).second) {
            diag_error(body->attrs[i].file, body->attrs[i].loc, nullptr, "attribute \"%s\" is set more than once",
                       body->attrs[i].name);
            return 1;
        }
    }
    for (int i = 0; i < body->block_count; i++)
        if (block_check_duplicate_attributes(body->blocks[i].body)) return 1;
    return 0;
}

// Serves ability and data blocks alike. The record points to the block's body but not to the
// block, which matters for module instances, where the block sits in an array that is dropped
// after the load.
static ability_decl ability_from_block(syntax_block *b) {
    ability_decl a;
    a.kind = b->label1 ? b->label1 : "";
    a.name = b->label2 ? b->label2 : "";
    a.body = b->body;
    a.file = b->file;
    a.loc = b->loc;
    return a;
}

// Checks labels and enabled, passes the block to the reader for its type, then records it. Struct,
// class, component and value blocks wait in deferred, since they may name a type declared further
// down or in a later file. A type without a branch here is recorded with no more checks in this
// function.
static int read_ability_block(project_context *ctx, syntax_block *b, load_deferred *deferred) {
    if (b->label_count != 2) {
        diag_error(b->file, b->loc, nullptr,
                   "ability block needs a type and a name, e.g. ability \"print\" \"Greeting\" { ... }");
        return 1;
    }
    if (name_check(b->label1, b->file, b->loc) || name_check(b->label2, b->file, b->loc)) return 1;
    // Turning an ability off does not skip anything here: with enabled = false the block is still
    // checked, its declarations are still read and the record is still made.
    int enabled = 1;
    if (const syntax_attr *en = body_find_attr(b->body, "enabled")) {
        if (en->value->kind != EXPR_BOOL) {
            diag_error(en->value->file, en->value->loc, nullptr, "enabled must be true or false");
            return 1;
        }
        enabled = en->value->bool_value ? 1 : 0;
    }
    const char *type = b->label1;
    bool in_module = ctx->parent != nullptr;
    // This is the position the record takes in the push_back at the end. It is needed earlier
    // because a deferred type carries it along with its block.
    int index = (int)ctx->abilities.size();
    // Both are refused inside a module even when enabled is false. A define is read at once, while
    // a macro only gets its ability record.
    if (strcmp(type, "define") == 0 || strcmp(type, "macro") == 0) {
        if (in_module) {
            diag_error(b->file, b->loc, nullptr, "macros belong to the root");
            return 1;
        }
        if (strcmp(type, "define") == 0 && decl_read_define(ctx, b)) return 1;
    } else if (strcmp(type, "type") == 0) {
        if (decl_read_type_alias(ctx, b)) return 1;
    } else if (strcmp(type, "enum") == 0) {
        if (decl_read_enum(ctx, b)) return 1;
    } else if (strcmp(type, "interface") == 0) {
        if (decl_read_interface(ctx, b)) return 1;
    } else if (strcmp(type, "struct") == 0 || strcmp(type, "class") == 0 || strcmp(type, "component") == 0) {
        deferred->types.push_back(deferred_type{b, index});
    } else if (strcmp(type, "value") == 0) {
        deferred->values.push_back(b);
    }
    // Comes last, so a block whose reader failed leaves no ability record behind.
    ability_decl a = ability_from_block(b);
    a.enabled = enabled;
    ctx->abilities.push_back(std::move(a));
    return 0;
}

// The pair of kind and name has to be unique in ctx. Since data_blocks gathers the blocks of all
// the folder's files, a clash between two files is found as well, and the message gives the place
// of the earlier one.
static int read_data_block(project_context *ctx, syntax_block *b) {
    if (b->label_count != 2) {
        diag_error(b->file, b->loc, nullptr, "expected data \"<kind>\" \"<name>\" { ... }");
        return 1;
    }
    if (name_check(b->label1, b->file, b->loc) || name_check(b->label2, b->file, b->loc)) return 1;
    for (const ability_decl &d : ctx->data_blocks) {
        if (d.kind == b->label1 && d.name == b->label2) {
            diag_error(b->file, b->loc, nullptr, "data.%s.%s is already declared on %s line %d", b->label1, b->label2,
                       d.file, (int)loc_line(d.loc));
            return 1;
        }
    }
    ctx->data_blocks.push_back(ability_from_block(b));
    return 0;
}

static int read_output_block(project_context *ctx, syntax_block *b) {
    if (!ctx->parent) {
        diag_error(b->file, b->loc, nullptr, "output blocks are only allowed inside modules");
        return 1;
    }
    if (b->label_count != 1) {
        diag_error(b->file, b->loc, nullptr, "output block needs exactly one name, e.g. output \"total\" { ... }");
        return 1;
    }
    if (name_check(b->label1, b->file, b->loc)) return 1;
    const syntax_body *body = b->body;
    // Only the shape is checked: one attribute called value and no nested block. The expression is
    // stored as it is, without a look at what it refers to.
    if (body->attr_count != 1 || strcmp(body->attrs[0].name, "value") != 0 || body->block_count != 0) {
        diag_error(b->file, b->loc, nullptr,
                   "output \"%s\" must contain only value = <reference>, where the reference is var.<name>, "
                   "const.<name>, a data read (data.<kind>.<name>.<attr>) or a field of one",
                   b->label1);
        return 1;
    }
    output_decl o;
    o.name = b->label1;
    o.value = body->attrs[0].value;
    o.file = b->file;
    o.loc = b->loc;
    ctx->outputs.push_back(std::move(o));
    return 0;
}

// Counts only the blocks directly in this body, because those are the ones read_qb_body turns into
// records.
static size_t ability_block_count(const syntax_body *body) {
    size_t n = 0;
    for (int i = 0; i < body->block_count; i++) n += strcmp(body->blocks[i].kind, "ability") == 0;
    return n;
}

// Sends the top-level blocks to their readers in source order and stops at the first failure.
// Value blocks are just queued, in the order they are met across files.
static int read_qb_body(project_context *ctx, syntax_body *body, load_deferred *deferred) {
    if (body->attr_count > 0) {
        const syntax_attr &a = body->attrs[0];
        diag_error(a.file, a.loc, nullptr, "unexpected attribute \"%s\"; .qb files contain only blocks", a.name);
        return 1;
    }
    if (block_check_duplicate_attributes(body)) return 1;
    // Room for the file's abilities at once: a folder that is mostly one
    // file gets no spare records, and no record is moved per block.
    size_t need = ctx->abilities.size() + ability_block_count(body);
    // Once the list has records, growth at least doubles it, so a folder of many small files does
    // not move the records for each file. With 10 records in a capacity of 10, a file with one
    // ability makes need 11 and reserves 20.
    if (need > ctx->abilities.capacity())
        ctx->abilities.reserve(ctx->abilities.empty() ? need : std::max(need, ctx->abilities.capacity() * 2));
    for (int i = 0; i < body->block_count; i++) {
        syntax_block *b = &body->blocks[i];
        const char *kind = b->kind;
        int rc = 0;
        if (strcmp(kind, "quillbay") == 0) {
            if (ctx->parent) {
                diag_error(b->file, b->loc, nullptr, "a module must not contain a quillbay block");
                return 1;
            }
            rc = quillbay_block_read(ctx, b);
        } else if (strcmp(kind, "constant") == 0 || strcmp(kind, "variable") == 0 || strcmp(kind, "parameter") == 0) {
            deferred->values.push_back(b);
        } else if (strcmp(kind, "ability") == 0) {
            rc = read_ability_block(ctx, b, deferred);
        } else if (strcmp(kind, "data") == 0) {
            rc = read_data_block(ctx, b);
        } else if (strcmp(kind, "module") == 0) {
            rc = module_block_read(ctx, b);
        } else if (strcmp(kind, "output") == 0) {
            rc = read_output_block(ctx, b);
        } else {
            // These names feed the suggestion for a misspelt type, and 8 is their number. A new
            // block type needs a branch above, its name here and a higher count.
            static const char *const kinds[] = {"quillbay", "constant", "variable", "parameter",
                                                "ability",  "module",   "output",   "data"};
            diag_error(b->file, b->loc, did_you_mean(kind, kinds, 8), "unknown block type \"%s\"", kind);
            return 1;
        }
        if (rc) return rc;
    }
    return 0;
}

// Nodes the checker only types, and types the same in every instance:
// numbers, booleans and texts without interpolations.
static bool literal_value(const expr_node *e) {
    if (e->kind == EXPR_NUMBER || e->kind == EXPR_BOOL) return true;
    // Any other kind counts as not literal, even a list of plain numbers, because the list node
    // itself may be rewritten.
    if (e->kind != EXPR_TEMPLATE) return false;
    for (int i = 0; i < e->part_count; i++)
        if (e->parts[i].is_expr) return false;
    return true;
}

static bool literal_body(const syntax_body *body) {
    for (int i = 0; i < body->attr_count; i++)
        if (!literal_value(body->attrs[i].value)) return false;
    for (int i = 0; i < body->block_count; i++)
        if (!literal_body(body->blocks[i].body)) return false;
    return true;
}

// A module instance's view of one parsed file. The checker rewrites nodes
// in place (names, lists, calls), so an instance gets its own copy of every
// block body that holds more than literal values; literal bodies are
// shared by all instances. The top-level blocks are read only while the
// folder loads (the records keep the bodies), so their array is not kept.
struct instance_file {
    syntax_body body;
    std::vector<syntax_block> blocks;
};

// Bodies are swapped only in the copied block array, so the parsed tree is unchanged for the next
// instance. The result points into files, where a deque keeps earlier entries in place as more are
// added.
static syntax_body *instance_file_make(const syntax_body *parsed, std::deque<instance_file> *files) {
    if (parsed->attr_count > 0) return syntax_body_clone(parsed);  // refused by the reader
    instance_file &f = files->emplace_back();
    f.blocks.assign(parsed->blocks, parsed->blocks + parsed->block_count);
    for (syntax_block &b : f.blocks)
        if (!literal_body(b.body)) b.body = syntax_body_clone(b.body);
    // This copy also brings the parsed tree's blocks pointer, so the pointer to the new array has
    // to be set after it.
    f.body = *parsed;
    f.body.blocks = f.blocks.data();
    return &f.body;
}

// Loads an instance from its folder's parsed files.
static int load_parsed_folder(project_context *ctx, const std::vector<syntax_body *> &bodies) {
    // Summed over all files so that one reservation covers the folder and read_qb_body finds the
    // capacity already there. The test for having .qb files is not repeated, as a folder enters
    // the cache only after passing it.
    size_t abilities = 0;
    for (const syntax_body *b : bodies) abilities += ability_block_count(b);
    ctx->abilities.reserve(ctx->abilities.size() + abilities);
    load_deferred deferred;
    // Has to live until decl_read_deferred returns, because deferred holds pointers to blocks
    // inside these copies.
    std::deque<instance_file> copies;
    for (const syntax_body *b : bodies)
        if (int rc = read_qb_body(ctx, instance_file_make(b, &copies), &deferred)) return rc;
    return decl_read_deferred(ctx, &deferred);
}

// A folder found in the cache is loaded from its trees without touching the disk; otherwise it is
// read here and stored at the end. With a null cache the blocks are read straight from the parsed
// tree, with no copies per instance.
static int load_folder(const char *folder, project_context *ctx, folder_cache *cache) {
    if (cache) {
        auto found = cache->folders.find(folder);
        if (found != cache->folders.end()) return load_parsed_folder(ctx, found->second);
    }
    std::optional<std::vector<std::string>> names = list_dir_sorted(folder);
    if (!names) {
        diag_error_noloc("cannot read directory %s: %s", folder, strerror(errno));
        return 2;
    }
    std::string env_file = selected_environment + ".qbvars";
    // Under the name default no environment file is read, even if a default.qbvars exists.
    bool env_selected = selected_environment != "default";
    load_deferred deferred;
    // Held back until the loop is over: names come sorted, so prod.qbvars is met before
    // variables.qbvars, yet its values have to win.
    syntax_body *env_body = nullptr;
    // Parsed once for every instance: the paths live with the root, the
    // trees stay as parsed and each instance reads a copy.
    std::vector<syntax_body *> parsed;
    std::deque<std::string> *files = cache ? &project_root(ctx)->files : &ctx->files;
    std::deque<instance_file> copies;
    int qb_files = 0;
    for (const std::string &name : *names) {
        if (name[0] == '.') continue;
        bool is_qb = name.size() >= 3 && ends_with(name, ".qb");
        bool is_vars = name.size() > 6 && ends_with(name, ".qbvars");
        if (!is_qb && !is_vars) continue;
        bool is_variables = false;
        if (is_vars) {
            // Variable files count in the root only; in a module folder they are passed over
            // without an error.
            if (ctx->parent) continue;
            is_variables = name == "variables.qbvars";
            // Another environment's file is skipped before it is opened, so a mistake inside it
            // cannot fail this load.
            if (!is_variables && !(env_selected && name == env_file)) continue;
        }
        int status;
        syntax_body *body = read_and_parse(files, join_path(folder, name), &status);
        if (!body) return status;
        if (is_vars) {
            if (is_variables) {
                if (vars_file_add(ctx, body)) return 1;
            } else {
                env_body = body;
            }
            continue;
        }
        qb_files++;
        if (cache) {
            // The tree is stored as parsed and reading goes on with a copy, so the first instance
            // is treated just like the later ones.
            parsed.push_back(body);
            body = instance_file_make(body, &copies);
        }
        if (int rc = read_qb_body(ctx, body, &deferred)) return rc;
    }
    if (decl_read_deferred(ctx, &deferred)) return 1;
    if (env_body) {
        // A scratch context gathers the file's assignments under the same checks as
        // variables.qbvars. They are then merged one at a time, because var_assignments_merge
        // takes an array of attributes and this is a list of pointers.
        project_context scratch;
        if (vars_file_add(&scratch, env_body)) return 1;
        for (syntax_attr *a : scratch.var_assignments) var_assignments_merge(ctx, a, 1);
    }
    // Only .qb files count, so a folder with nothing but variable files ends here too.
    if (qb_files == 0) {
        if (strcmp(folder, ".") == 0)
            diag_error_noloc("no .qb files found in this directory");
        else
            diag_error_noloc("no .qb files found in %s", folder);
        return 1;
    }
    // Stored last, so a folder whose load failed does not enter the cache.
    if (cache) cache->folders.emplace(folder, std::move(parsed));
    return 0;
}

int project_load_folder(const char *folder, project_context *ctx) { return load_folder(folder, ctx, nullptr); }

int project_load_module_folder(const char *folder, project_context *ctx, folder_cache *cache) {
    return load_folder(folder, ctx, cache);
}

// Modules are expanded only after the whole root is read, as module blocks can stand in any of its
// files, and only once a quillbay block has been found. The empty prefixes are the start on which
// instance addresses and C prefixes are built.
int project_load(project_context *ctx) {
    ctx->folder = ".";
    ctx->address_prefix.clear();
    ctx->c_prefix.clear();
    if (int rc = project_load_folder(".", ctx)) return rc;
    if (!ctx->quillbay_file) {
        diag_error_noloc("no quillbay block found; add one to intent.qb");
        return 1;
    }
    return modules_expand(ctx, nullptr);
}

// Looks only at the quillbay blocks, so the content of other blocks is not checked, though a
// syntax error anywhere in the file still gives 1.
int project_read_target(project_context *ctx) {
    ctx->folder = ".";
    ctx->address_prefix.clear();
    ctx->c_prefix.clear();
    ctx->files.push_back("intent.qb");
    const char *path = ctx->files.back().c_str();
    std::optional<std::string> text = read_file(path);
    // A missing file is not treated as unreadable: ENOENT falls through to the message about the
    // quillbay block and gives 1, while any other read error gives 2.
    if (!text && errno != ENOENT) {
        diag_error_noloc("cannot read %s: %s", path, file_error_text(errno));
        return 2;
    }
    if (text) {
        syntax_body *body = parse_source(path, text->c_str(), text->size());
        if (!body) return 1;
        for (int i = 0; i < body->block_count; i++) {
            if (strcmp(body->blocks[i].kind, "quillbay") != 0) continue;
            if (quillbay_block_read(ctx, &body->blocks[i])) return 1;
        }
    }
    if (!ctx->quillbay_file) {
        diag_error_noloc("no quillbay block found; add one to intent.qb");
        return 1;
    }
    return 0;
}
