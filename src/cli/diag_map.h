// Compiler messages about the generated file, mapped back to what produced
// each generated line: an ability, a provider's support code, or the code
// written around the abilities.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gen/gen_context.h"

struct project_context;
struct provider;

// Where one native expression lies in the generated text: line from 0,
// columns from 1, end just after its last character (0 when unusable).
struct native_span {
    int line = 0;
    int start = 0;
    int end = 0;
    int origin = 0;
};

struct source_map {
    std::vector<gen_span> origins;
    // Per generated line (line N at N-1): its origin's index, -1 for none.
    std::vector<int> line_origins;
    std::vector<native_span> native_spans;
};

// One compiler run's mapping state. The build fills the generation inputs
// and the compiled text; the runner fills the names.
struct diag_context {
    project_context *project = nullptr;
    provider *const *providers = nullptr;
    const std::vector<int> *run_order = nullptr;
    const char *text = nullptr;
    size_t length = 0;

    std::unique_ptr<source_map> map;  // built on first use
    int map_tried = 0;
    std::string given_name;
    std::string short_name;
    std::optional<std::string> absolute_name;
    std::optional<std::string> last_origin;
};

// The origin line to print after one line of compiler output (without its
// line feed), or none.
std::optional<std::string> diag_map_line(diag_context *ctx, const char *line, size_t length);

// Regenerates the program with markers (native expressions marked too when
// `native`) and maps every generated line; none when the marked program
// does not match the compiled text or cannot be made.
std::unique_ptr<source_map> source_map_build(diag_context *ctx, int native);

// The three lowest byte values from 1 to 31, leaving out 9 to 13, that the
// text does not hold; 0, or -1 when fewer than three are free.
int source_map_markers(const char *text, size_t length, char markers[3]);

// Reads a marked text whose origins are already in map->origins, checking
// it against the compiled text; 0 with the lines and native spans filled,
// -1 when the two do not match or the markers are malformed.
int source_map_walk(const char *marked, size_t marked_length, const char *text, size_t length,
                    const char markers[3], source_map *map);
