// Staging and installation: every provider that needs installing is built
// in a private staging folder inside .quillbay/providers, verified, and read
// back; nothing reaches .quillbay/providers/SOURCE/VERSION here.
#pragma once

#include <string>
#include <vector>

struct install_item;

// Largest downloaded provider archive.
constexpr long provider_archive_limit = 25000000;

// Stages, verifies and reads back every item. *stage receives the staging
// folder as soon as it exists (empty until then); *made is set when this
// call created .quillbay/providers. 0; 1 after a reported refusal; 2 after
// a reported resource failure (or the status of a step it called).
int providers_install(std::vector<install_item> &items, std::string *stage, int *made);

// Walks the parent folders of an install path (.quillbay,
// .quillbay/providers, .../NS, .../NS/NAME). Check mode (create 0) refuses
// anything that is not a real folder; create mode makes the missing ones
// (mode 0755) and appends them to *created. 0; 2 after reporting.
int provider_cache_mkdirs(const std::string &install_path, int create, std::vector<std::string> *created);

// Removes a staging folder, warning when it stays.
void staging_remove(const std::string &path);

// Removes the staging folders of earlier runs, keeping (with a warning) one
// that holds a previous copy a failed commit could not restore.
void staging_cleanup_stale();
