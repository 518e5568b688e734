/* The formatted text in a heap buffer the caller frees; its length in
   *length. */
__attribute__((unused)) static inline char *qb_format_heap(size_t *length, const char *where, const char *fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(NULL, 0, fmt, ap);
    char *text = n < 0 ? NULL : malloc((size_t)n + 1);
    if (!text) qb_fault(where, "out of memory");
    (void)vsnprintf(text, (size_t)n + 1, fmt, again);
    va_end(again);
    *length = (size_t)n;
    return text;
}

/* Writes a formatted text into a sized String, or appends it. The text is
   formatted completely before the destination is touched (it may read the
   destination), and a result that does not fit stops the program instead
   of being cut, so a UTF-8 character is never split. */
__attribute__((unused)) static inline void qb_string_write(char *dst, long size, int append, const char *where, const char *fmt, ...) {
    size_t n;
    va_list ap;
    va_start(ap, fmt);
    char *text = qb_format_heap(&n, where, fmt, ap);
    va_end(ap);
    size_t kept = append ? strlen(dst) : 0;
    size_t total = kept + n;
    if (size < 1 || total > (size_t)size - 1) {
        free(text);
        qb_fault(where, "text of %zu bytes does not fit a String of size %ld", total, size);
        abort();
    }
    memcpy(dst + kept, text, n + 1);
    free(text);
}

__attribute__((unused)) static inline long qb_for_step(long step, const char *where) {
    if (step < 1) qb_fault(where, "step must be at least 1, got %ld", step);
    return step;
}
