// The plan: what apply will do to bring the selected environment in line
// with the configuration, with the reasons, and the state it will record.
// The plan computation fills these records; plan_output and saved_plan read
// them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "cli/tracked_state.h"

// One attribute of an ability that changed; a missing side is none.
struct attribute_change {
    std::string name;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// Why program.app changes, per ability.
struct ability_change {
    char action = '~';    // '+' create, '~' update, '-' delete
    std::string address;  // the ability's address
    // "NAME: BEFORE -> AFTER" per changed attribute, "(none)" for a missing
    // side; the same changes as data in attributes.
    std::vector<std::string> lines;
    std::vector<attribute_change> attributes;
    const char *file = nullptr;  // borrowed from the configuration; none for a deleted ability
    source_loc loc = 0;          // the ability block's place; 0 for a deleted ability
};

struct plan_change {
    char action = '~';     // '+' create, '~' replace, '-' delete
    std::string address;   // program.app or export.NAME
    std::optional<std::string> path;      // where the resource lives (or lived, for a delete)
    std::optional<std::string> old_path;  // the recorded path of an export that moves
    const char *message = "";             // static text, e.g. "will be created"
    std::vector<ability_change> ability_changes;  // program.app only
    std::vector<std::string> notes;
};

// A default-constructed plan is empty. It owns its generated text, so it
// can be moved but not copied.
struct plan {
    tracked_state new_state;  // what apply records
    strbuf source;            // the generated main.c or main.rs
    // The C adapter source of this plan's own generation, when it needed
    // one. Kept here because the generator's copy does not outlive the next
    // generation; saved plans and the staleness test digest this copy.
    std::optional<std::string> adapter;
    std::vector<plan_change> changes;  // program.app, configured exports, removed exports
    int add = 0;
    int change = 0;
    int destroy = 0;
    int program_changes = 0;  // 1 when the program.app change stays and apply builds
};

// Appends the line and the data of one changed attribute.
void ability_change_add_attribute(ability_change *change, const std::string &name,
                                  const std::optional<std::string> &before,
                                  const std::optional<std::string> &after);
void plan_change_add_note(plan_change *change, std::string note);
