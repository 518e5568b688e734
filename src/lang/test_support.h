// Helpers shared by the front end's tests: collect reported errors instead
// of printing them, and parse small texts.
#pragma once

#include <string>

#include "base/diag.h"
#include "lang/parser.h"

// Collects the errors reported while it lives.
struct diag_capture {
    bool saved = json_mode;
    diag_capture() {
        json_mode = true;
        diag_list.clear();
    }
    ~diag_capture() {
        json_mode = saved;
        diag_list.clear();
    }
    // "LINE:COLUMN message" of the first error, or "" when none.
    std::string first() const {
        if (diag_list.empty()) return "";
        const diagnostic &d = diag_list[0];
        return std::to_string(loc_line(d.loc)) + ":" + std::to_string(loc_column(d.loc)) + " " + d.message;
    }
};

inline syntax_body *parse_text(const std::string &text) {
    return parse_source("t.qb", text.c_str(), text.size());
}
