// What the trust roots' verified indexes look like to the user: the index
// list of the -json result document and the warning about stale indexes.
#pragma once

struct cJSON;

// Appends one object per root that holds a verified index, or whose refresh
// was attempted: root, serial, state, issued, stale. Returns how many.
int indexes_json(cJSON *array);
// Warns once per root (not in -json mode) when its verified index was issued
// more than 30 days ago.
void index_age_warn();
