/* Opens the formatted path in mode read, write (truncating) or append
   (creating); a path that cannot be opened stops the program. */
__attribute__((unused)) static inline FILE *qb_open_file(const char *mode, const char *where, const char *fmt, ...) {
    size_t n;
    va_list ap;
    va_start(ap, fmt);
    char *path = qb_format_heap(&n, where, fmt, ap);
    va_end(ap);
    FILE *file = fopen(path, strcmp(mode, "write") == 0 ? "w" : strcmp(mode, "append") == 0 ? "a" : "r");
    if (!file) {
        qb_fault(where, "cannot open %s", path);
        abort();
    }
    free(path);
    return file;
}
