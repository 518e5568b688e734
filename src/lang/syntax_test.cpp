/*
 * Tests the arena's promise of zeroed memory across release and reuse, and the starting state of
 * new nodes, texts and bodies.
 */
#include "lang/syntax.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(SyntaxArena, ReleasedMemoryComesBackZeroed) {
    size_t mark = syntax_arena_mark();
    size_t before = syntax_arena_bytes();
    // Enough to span several chunks, including one larger than any chunk.
    std::vector<unsigned char *> blocks;
    // From an empty arena, 300000 overflows the first 256 KB chunk, and the next two sizes each
    // get a chunk of their own.
    for (size_t size : {24u, 1000u, 300000u, 5000000u, 20000000u, 16u}) {
        unsigned char *p = (unsigned char *)syntax_alloc(size);
        for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size;
        // Leaves nonzero bytes behind, so reused memory that was not cleared fails the second
        // round.
        memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    EXPECT_GT(syntax_arena_bytes(), before);
    syntax_arena_release(mark);
    EXPECT_EQ(syntax_arena_bytes(), before);
    // Small enough to be served from the chunks kept at release; the 20 MB one exceeds the spare
    // limit and is unmapped.
    for (size_t size : {16u, 1000u, 300000u, 5000000u}) {
        unsigned char *p = (unsigned char *)syntax_alloc(size);
        for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size;
    }
    syntax_arena_release(mark);
}

TEST(SyntaxArena, NewNodesAndTexts) {
    expr_node *e = expr_new(EXPR_REF, "f.qb", loc_make(3, 4));
    EXPECT_EQ(e->kind, EXPR_REF);
    EXPECT_EQ(e->loc, loc_make(3, 4));
    EXPECT_EQ(e->type.code, -1);
    EXPECT_EQ(e->type.target, -1);
    EXPECT_EQ(e->type.index, -1);
    EXPECT_EQ(e->left, nullptr);
    EXPECT_EQ(e->number_source, nullptr);
    EXPECT_STREQ(syntax_strndup("abcdef", 3), "abc");
    syntax_body *b = syntax_body_new();
    EXPECT_EQ(b->attr_count + b->block_count, 0);
}

}  // namespace
