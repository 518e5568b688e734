/* Formats into dst, after its present text when append is set, and exits with status 1 if the text
   and its terminator do not fit. */
static inline void qb_string_write(char *dst, long size, int append, const char *where, const char *fmt, ...) {
    size_t used = append ? strlen(dst) : 0;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(dst + used, (size_t)size - used, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= (size_t)size - used) {
        fprintf(stderr, "%s: text of %d bytes does not fit a String of size %ld\n", where, n, size);
        exit(1);
    }
}
