// What a command holds until it returns (the checked project, the states,
// the plan) is hundreds of thousands of small blocks; freeing them one by
// one is work the process's end does at once. Outside the sanitizers the
// last command's records are kept, still reachable, until exit; under a
// sanitizer they are freed as usual, so its checks see every path.
#pragma once

#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_FREE_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(leak_sanitizer)
#define QB_FREE_AT_EXIT 1
#endif
#endif

// Takes `owned`; a command run again in the same process frees the records
// its previous run left.
template <typename T>
void command_leave(std::unique_ptr<T> owned) {
#ifdef QB_FREE_AT_EXIT
    owned.reset();
#else
    static T *kept = nullptr;
    delete kept;
    kept = owned.release();
#endif
}
