// The drawings the engine's tests check again and again: every golden case
// with the options its .args file gives, and every fuzz seed with the options
// its first byte picks (as the fuzz target reads it).
#pragma once

#include <string>
#include <vector>

#include "graph/flowchart/flowchart.h"

struct flow_test_input {
    std::string name, text;
    flowchart_options options;
};

std::vector<flow_test_input> flow_golden_inputs();
std::vector<flow_test_input> flow_seed_inputs();
