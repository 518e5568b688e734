// Running a deeply recursive step on a stack of its own.
#pragma once

#include <cstddef>

// Runs fn(data) on a thread whose stack holds `bytes` and waits for it to
// end; returns fn's result. Only the pages the step touches are used. When
// no such thread can be made, fn runs on the caller's stack.
int run_on_deep_stack(size_t bytes, int (*fn)(void *), void *data);
