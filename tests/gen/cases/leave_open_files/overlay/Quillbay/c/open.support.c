/* Opens the file whose path fmt builds; a mode other than "read" or "write" appends, and failure
   goes to qb_fault. */
static inline FILE *qb_open_file(const char *mode, const char *where, const char *fmt, ...) {
    char path[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(path, sizeof path, fmt, ap);
    va_end(ap);
    FILE *file = fopen(path, strcmp(mode, "read") == 0 ? "r" : strcmp(mode, "write") == 0 ? "w" : "a");
    if (!file) qb_fault(where, "cannot open %s", path);
    return file;
}
