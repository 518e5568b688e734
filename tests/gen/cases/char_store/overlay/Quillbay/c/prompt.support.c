/* Reads a line of any length into a heap buffer the caller frees, and scans values out of a line
   with a scanf format. */
static inline char *qb_read_line(FILE *in, const char *where) {
    size_t len = 0, cap = 64;
    char *line = malloc(cap);
    if (!line) qb_fault(where, "out of memory");
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') {
        /* Keeps a byte for the terminator: at len 63 the 64 bytes double to 128. */
        if (len + 1 == cap) {
            char *grown = realloc(line, cap *= 2);
            if (!grown) qb_fault(where, "out of memory");
            line = grown;
        }
        line[len++] = (char)c;
    }
    /* An empty line still returns "", so NULL means the input has ended. */
    if (c == EOF && len == 0) {
        free(line);
        return NULL;
    }
    line[len] = 0;
    return line;
}

static inline int qb_scan_line(const char *line, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsscanf(line, format, ap);
    va_end(ap);
    return n;
}
