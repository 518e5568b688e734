// The commit of staged providers: each staged folder replaces its install
// path with one rename, the previous copy parked in the staging folder, then
// the new lock file is written. Any failure moves everything back.
#pragma once

#include <string>
#include <vector>

#include "install/lock_file.h"

struct install_item;

// 0 when every folder and the lock file are in place; 2 after a reported
// failure, with everything that could be put back restored. *keep is set
// when the staging folder still holds a copy the user needs.
int provider_install_commit(std::vector<install_item> &items, const std::string &stage,
                            const std::vector<lock_entry> &entries, int *keep);

// The rename the commit uses; tests replace it to make a step fail.
extern int (*commit_rename)(const char *from, const char *to);
