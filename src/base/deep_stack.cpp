/*
 * Packs the function, its argument and a result slot into one struct that the new thread fills in.
 */
#include "base/deep_stack.h"

#include <pthread.h>

namespace {
struct deep_call {
    int (*fn)(void *);
    void *data;
    int result;
};

void *deep_call_run(void *arg) {
    deep_call *c = static_cast<deep_call *>(arg);
    c->result = c->fn(c->data);
    return nullptr;
}
}  // namespace

int run_on_deep_stack(size_t bytes, int (*fn)(void *), void *data) {
    deep_call call{fn, data, 0};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fn(data);
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                   pthread_create(&thread, &attr, deep_call_run, &call) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return fn(data);
    // The join must come before the return: call lives in this frame and the thread writes its
    // result there.
    pthread_join(thread, nullptr);
    return call.result;
}
