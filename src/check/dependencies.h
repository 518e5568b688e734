// The dependency lists that the run order is computed from: module
// depends_on, nesting rings, links between lists, `inside` kinds, the
// modules each ability and module reads, and the order of ability lists.
#pragma once

struct check_run;

// An ability that uses a module's outputs (itself, through an
// ability nested in it, or through functions it calls, directly or not)
// gets that module's node among its deps, and a module declaration the
// modules its inputs read. 0, or 1 after reporting.
int dependencies_check(check_run *run);
