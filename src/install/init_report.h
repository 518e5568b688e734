// What init tells the user after a successful run: each installed provider,
// and the newer releases passed over because they need a newer program.
#pragma once

#include <vector>

struct install_item;

// Prints the report; in -json mode also appends one provider object per
// installed provider to the result document's "providers" array.
void init_report(const std::vector<install_item> &items);
