/*
 * Starts and joins POSIX threads, passing qb_where on to qb_fault when either call returns
 * nonzero.
 */
#include <pthread.h>

__attribute__((unused)) static inline void qb_thread_start(pthread_t *qb_handle, void *(*qb_work)(void *), void *qb_job, const char *qb_where) {
    if (pthread_create(qb_handle, NULL, qb_work, qb_job) != 0) qb_fault(qb_where, "cannot start a thread");
}

__attribute__((unused)) static inline void qb_thread_join(pthread_t qb_handle, const char *qb_where) {
    if (pthread_join(qb_handle, NULL) != 0) qb_fault(qb_where, "cannot join a thread");
}
