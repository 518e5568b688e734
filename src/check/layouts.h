// Layout files: an attribute with `ids_for` holds the path of a layout file
// (read whole, its widget ids are the texts between ` id="` and the next
// double quote); an attribute with `id_of` holds a widget id that must be in
// the layout loaded into the VarRef attribute it names.
#pragma once

#include <string>
#include <vector>

struct ability_decl;
struct ability_type;
struct check_run;
struct project_context;
struct provider;

// The largest layout file read; a larger one counts as unreadable.
constexpr size_t layout_file_limit = 16u << 20;

// Appends the ids of the layout file at path (absolute, or relative to
// folder) to *ids, in file order. The number of ids, or -1 when the path is
// not a readable regular file of at most layout_file_limit bytes. Never
// blocks on a FIFO or device.
int layout_read_ids(const std::string &folder, const std::string &path, std::vector<std::string> *ids);

// The ids_for and id_of attributes of one ability or data block of ctx
// against the layout files on disk (relative paths from ctx's folder). 0, or
// 1 after reporting.
int layout_check(const project_context *ctx, const ability_decl *item, const ability_type *type,
                 provider *const *providers, int provider_count);

// layout_check on every ability of the run's context with its ability type,
// then on every data block with its data kind.
int layouts_check_all(const check_run *run);
