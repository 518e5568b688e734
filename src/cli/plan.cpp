/*
 * Appends to the change records of a plan, keeping the printed lines and the structured attributes
 * in step, one entry each per call.
 */
#include "cli/plan.h"

#include <utility>

void ability_change_add_attribute(ability_change *change, const std::string &name,
                                  const std::optional<std::string> &before,
                                  const std::optional<std::string> &after) {
    // Only the printed line gets "(none)"; the structured entry keeps the side empty, so real text
    // reading "(none)" stays distinguishable.
    change->lines.push_back(name + ": " + before.value_or("(none)") + " -> " + after.value_or("(none)"));
    change->attributes.push_back({name, before, after});
}

void plan_change_add_note(plan_change *change, std::string note) { change->notes.push_back(std::move(note)); }
