#include <pthread.h>

__attribute__((unused)) static inline void qb_thread_start(pthread_t *handle, void *(*work)(void *), void *job, const char *where) {
    if (pthread_create(handle, NULL, work, job) != 0) qb_fault(where, "cannot start a thread");
}

__attribute__((unused)) static inline void qb_thread_join(pthread_t handle, const char *where) {
    if (pthread_join(handle, NULL) != 0) qb_fault(where, "cannot join a thread");
}
