/* Opens the formatted path in mode read, write (truncating) or append
   (creating); a path that cannot be opened stops the program. */
__attribute__((unused)) static inline FILE *qb_open_file(const char *qb_mode, const char *qb_where, const char *qb_fmt, ...) {
    size_t qb_n;
    va_list qb_ap;
    va_start(qb_ap, qb_fmt);
    char *qb_path = qb_format_heap(&qb_n, qb_where, qb_fmt, qb_ap);
    va_end(qb_ap);
    FILE *qb_fp = fopen(qb_path, strcmp(qb_mode, "write") == 0 ? "w" : strcmp(qb_mode, "append") == 0 ? "a" : "r");
    if (!qb_fp) {
        qb_fault(qb_where, "cannot open %s", qb_path);
        abort();
    }
    free(qb_path);
    return qb_fp;
}
