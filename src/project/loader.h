// Reading a project folder into a project_context: every .qb file, the
// variable files, the quillbay block, declarations and module instances.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "lang/syntax.h"

struct project_context;

// The working folder into the zero-filled root: 0, 1 (reported error) or 2
// (unreadable file or folder).
int project_load(project_context *ctx);

// Only intent.qb and its quillbay block, for commands that need no more
// than the build target.
int project_read_target(project_context *ctx);

// One folder into ctx (the root or a module instance).
int project_load_folder(const char *folder, project_context *ctx);

// The .qb files of module folders as parsed, by folder path as shown: a
// folder is read and parsed for its first instance only.
struct folder_cache {
    std::unordered_map<std::string, std::vector<syntax_body *>> folders;
};

// A module instance's folder into ctx, through the cache.
int project_load_module_folder(const char *folder, project_context *ctx, folder_cache *cache);

// The assignments of a .qbvars file; 0 or 1.
int vars_file_add(project_context *ctx, syntax_body *body);

// Each new assignment replaces every earlier one of the same name and goes
// to the end.
void var_assignments_merge(project_context *ctx, syntax_attr *assignments, int count);

// environment.name becomes the selected environment's name as text.
void substitute_environment_name(expr_node *node);
void body_substitute_environment_name(syntax_body *body);

// Reports the first attribute set twice in one body (then in nested
// bodies); 0 or 1.
int block_check_duplicate_attributes(const syntax_body *body);
