#include "base/deep_stack.h"

#include <gtest/gtest.h>

namespace {
// Each level keeps 64 KiB live on the stack, so 1,000 levels need far more
// than a default 8 MiB stack.
int depth(int n) {
    volatile char block[64 * 1024];
    block[0] = (char)n;
    block[sizeof block - 1] = (char)n;
    if (n == 0) return block[0];
    return depth(n - 1) + 1 + (block[sizeof block - 1] - (char)n);
}

int deep(void *data) { return depth(*static_cast<int *>(data)); }
}  // namespace

TEST(DeepStack, RecursionPastTheDefaultStackReturnsItsResult) {
    int levels = 1000;
    EXPECT_EQ(run_on_deep_stack((size_t)256 << 20, deep, &levels), 1000);
}
