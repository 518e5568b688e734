#include "lang/syntax.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"

const char *const expr_op_text[EXPR_OP_COUNT] = {
    "||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "-", "!",
};
const int expr_op_precedence[EXPR_OP_COUNT] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7};

namespace {

// Chunks of bump-allocated memory. A mark is the chunk count in the high
// bits and the fill of the last chunk in the low 32 bits.
struct arena_chunk {
    char *data;
    size_t used;
    size_t cap;
};

constexpr size_t CHUNK_SIZE = 1u << 20;
std::vector<arena_chunk> chunks;
size_t allocated_bytes;

}  // namespace

void *syntax_alloc(size_t size) {
    size = (size + 15) & ~(size_t)15;
    if (size == 0) size = 16;
    if (chunks.empty() || chunks.back().cap - chunks.back().used < size) {
        size_t cap = size > CHUNK_SIZE ? size : CHUNK_SIZE;
        // Fresh chunks come zeroed from calloc; reused space is cleared below.
        char *data = (char *)calloc(1, cap);
        if (!data) oom_exit();
        chunks.push_back({data, 0, cap});
        arena_chunk &c = chunks.back();
        c.used = size;
        allocated_bytes += size;
        return c.data;
    }
    arena_chunk &c = chunks.back();
    char *p = c.data + c.used;
    c.used += size;
    allocated_bytes += size;
    memset(p, 0, size);
    return p;
}

const char *syntax_strndup(const char *text, size_t n) {
    char *p = (char *)syntax_alloc(n + 1);
    memcpy(p, text, n);
    p[n] = '\0';
    return p;
}

const char *syntax_strdup(const char *text) { return syntax_strndup(text, strlen(text)); }

expr_node *expr_new(expr_kind kind, const char *file, source_loc loc) {
    expr_node *e = (expr_node *)syntax_alloc(sizeof(expr_node));
    e->kind = kind;
    e->file = file;
    e->loc = loc;
    e->type = expr_type{};
    return e;
}

syntax_body *syntax_body_new() { return (syntax_body *)syntax_alloc(sizeof(syntax_body)); }

size_t syntax_arena_mark() {
    if (chunks.empty()) return 0;
    return (chunks.size() << 32) | chunks.back().used;
}

void syntax_arena_release(size_t mark) {
    size_t count = mark >> 32;
    size_t used = mark & 0xffffffffu;
    while (chunks.size() > count) {
        allocated_bytes -= chunks.back().used;
        free(chunks.back().data);
        chunks.pop_back();
    }
    if (!chunks.empty()) {
        allocated_bytes -= chunks.back().used - used;
        chunks.back().used = used;
    }
}

size_t syntax_arena_bytes() { return allocated_bytes; }
