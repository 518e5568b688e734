#include "lang/syntax.h"

#include <sys/mman.h>

#include <algorithm>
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
    size_t dirty;  // bytes before this may hold old data; after it, zeros
};

// Chunks start small (a short file needs little) and double up to 8 MB
// for large trees.
constexpr size_t FIRST_CHUNK = 256u << 10;
constexpr size_t LAST_CHUNK = 8u << 20;
std::vector<arena_chunk> chunks;
// Released chunks kept for reuse (newest last), so that formatting file
// after file does not map and unmap memory each time.
std::vector<arena_chunk> spare;
size_t spare_bytes;
constexpr size_t SPARE_LIMIT = 16u << 20;
size_t allocated_bytes;

// Fresh zeroed memory straight from the system; large chunks ask for huge
// pages where the system offers them, which makes big trees much cheaper
// to build.
char *chunk_map(size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) oom_exit();
#ifdef MADV_HUGEPAGE
    if (size >= (2u << 20)) madvise(p, size, MADV_HUGEPAGE);
#endif
    return (char *)p;
}

}  // namespace

void *syntax_alloc(size_t size) {
    size = (size + 7) & ~(size_t)7;
    if (size == 0) size = 8;
    if (chunks.empty() || chunks.back().cap - chunks.back().used < size) {
        size_t cap = chunks.empty() ? FIRST_CHUNK : std::min(chunks.back().cap * 2, LAST_CHUNK);
        if (!spare.empty() && spare.back().cap >= size) {
            chunks.push_back(spare.back());
            spare.pop_back();
            spare_bytes -= chunks.back().cap;
        } else {
            cap = std::max(cap, size);
            chunks.push_back({chunk_map(cap), 0, cap, 0});
        }
    }
    arena_chunk &c = chunks.back();
    char *p = c.data + c.used;
    if (c.used < c.dirty) memset(p, 0, std::min(size, c.dirty - c.used));
    c.used += size;
    c.dirty = std::max(c.dirty, c.used);
    allocated_bytes += size;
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
        arena_chunk c = chunks.back();
        chunks.pop_back();
        allocated_bytes -= c.used;
        if (spare_bytes + c.cap <= SPARE_LIMIT) {
            c.used = 0;
            spare.push_back(c);
            spare_bytes += c.cap;
        } else {
            munmap(c.data, c.cap);
        }
    }
    if (!chunks.empty()) {
        allocated_bytes -= chunks.back().used - used;
        chunks.back().used = used;
    }
}

size_t syntax_arena_bytes() { return allocated_bytes; }
