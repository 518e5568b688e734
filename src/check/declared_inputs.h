// Where declared values get their values from: command-line parameters,
// the storage rules of Block values, assignments from .qbvars files (and a
// test run's variables), struct field defaults and every value's initial
// value. Steps of the declaration phase, in this order, after the duplicate
// checks and before the C names; each reports at most one error. 0 or 1 (or
// a called check's nonzero result).
#pragma once

struct check_run;

// Positions 1, 2, ... without gaps or repeats, a rest parameter last and
// String, a named parameter with a default, optional before required never.
int parameters_check(check_run *run);

// A provider with checked allocate, resize and release; an element type a
// Block can hold (an `of` naming a provider enum becomes that enum), of at
// most 1048576 bytes.
int block_values_check(check_run *run);

// Each assignment names a variable or project constant, which gets it as its
// `assigned` expression. Parameters, provider constants, defines and Arrays
// are refused; value abilities are never matched.
int var_assignments_check(check_run *run);

// Every struct and class field default against its field's type.
int struct_defaults_check(check_run *run);

// Defaults, initials and assigned values against their value's type;
// Pointer values start empty; a constant needs a value.
int initial_values_check(check_run *run);
