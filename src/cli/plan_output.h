// A plan shown to the user: the text that plan and apply print (and that a
// saved plan's fingerprint covers, byte for byte) and its JSON form.
#pragma once

#include <cstdio>
#include <string>

#include "cli/plan.h"

struct cJSON;

// Prints the text form on the stream.
void plan_print(const plan &p, FILE *out);
// The same text in memory.
std::string plan_text(const plan &p);
// Adds "summary" and "changes" to the object.
void plan_json(cJSON *object, const plan &p);
