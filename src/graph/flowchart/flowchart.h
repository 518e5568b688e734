// The flowchart engine: Mermaid flowchart text in, a drawing made of text
// characters (box-drawing or plain ASCII) out. Self-contained; keeps no
// state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/mem.h"

struct flowchart_options {
    int32_t ascii;      // non-zero: plain ASCII characters only
    int32_t padding_x;  // gap columns between node columns; 0 means 5
    int32_t padding_y;  // gap rows between node rows; 0 means 5
    int32_t border;     // blank space between a box and its label; 0 means 1
};

// The one failure a caller answers by calling again with retry 1.
#define FLOWCHART_OUTSIDE_MESSAGE "the flowchart cannot be drawn: a line runs outside the drawing"

// Draws `text` (valid UTF-8, at most 16 MiB; not checked here). On success
// appends the drawing to `out` and returns 0. On failure returns 1, leaves
// `out` as it was and stores a heap message in *error (the caller frees it).
int flowchart_render(const char *text, size_t length, const flowchart_options *options, int retry, strbuf *out,
                     char **error);

// Columns that UTF-8 text takes on a terminal, by extended grapheme cluster.
int32_t text_display_width(const char *text, size_t length);
