/* The formatted text in a heap buffer the caller frees; its length in
   *qb_length. */
__attribute__((unused)) static inline char *qb_format_heap(size_t *qb_length, const char *qb_where, const char *qb_fmt, va_list qb_ap) {
    va_list qb_again;
    va_copy(qb_again, qb_ap);
    int qb_n = vsnprintf(NULL, 0, qb_fmt, qb_ap);
    char *qb_heap = qb_n < 0 ? NULL : malloc((size_t)qb_n + 1);
    if (!qb_heap) qb_fault(qb_where, "out of memory");
    (void)vsnprintf(qb_heap, (size_t)qb_n + 1, qb_fmt, qb_again);
    va_end(qb_again);
    *qb_length = (size_t)qb_n;
    return qb_heap;
}

/* Writes a formatted text into a sized String, or appends it. The text is
   formatted completely before the destination is touched (it may read the
   destination), and a result that does not fit stops the program instead
   of being cut, so a UTF-8 character is never split. */
__attribute__((unused)) static inline void qb_string_write(char *qb_dst, long qb_size, int qb_append, const char *qb_where, const char *qb_fmt, ...) {
    size_t qb_n;
    va_list qb_ap;
    va_start(qb_ap, qb_fmt);
    char *qb_heap = qb_format_heap(&qb_n, qb_where, qb_fmt, qb_ap);
    va_end(qb_ap);
    size_t qb_kept = qb_append ? strlen(qb_dst) : 0;
    size_t qb_total = qb_kept + qb_n;
    if (qb_size < 1 || qb_total > (size_t)qb_size - 1) {
        free(qb_heap);
        qb_fault(qb_where, "text of %zu bytes does not fit a String of size %ld", qb_total, qb_size);
        abort();
    }
    memcpy(qb_dst + qb_kept, qb_heap, qb_n + 1);
    free(qb_heap);
}

__attribute__((unused)) static inline long qb_for_step(long qb_step, const char *qb_where) {
    if (qb_step < 1) qb_fault(qb_where, "step must be at least 1, got %ld", qb_step);
    return qb_step;
}
