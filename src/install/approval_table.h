// The releases this program approves by itself: one row per shipped
// Quillbay/ provider release with the folder digest its provider folder must
// have. The rows are generated at build time from providers/SOURCE/VERSION/,
// so the table always matches what is installed beside the program.
#pragma once

struct approval_row {
    const char *source;
    const char *version;
    const char *digest;  // null when this build does not ship the release
};

constexpr int approval_table_rows = 24;
extern const approval_row approval_table[approval_table_rows];

// The rows that lookups read: the built-in table unless a test points them
// at rows of its own.
extern const approval_row *approval_rows;
extern int approval_row_count;

// The row with exactly this source and version (compared with case), or null.
const approval_row *approval_table_find(const char *source, const char *version);
