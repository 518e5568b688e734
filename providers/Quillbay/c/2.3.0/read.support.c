#ifndef QB_SCAN_LINE
#define QB_SCAN_LINE
#include <float.h>
#include <limits.h>

/* One line of any length, without its newline and without one carriage
   return before it; NULL at end of input when no byte was read. The caller
   frees the line. A line holding a NUL byte or invalid UTF-8 stops. */
__attribute__((unused)) static inline char *qb_read_line(FILE *in, const char *where) {
    size_t len = 0, cap = 64;
    char *line = malloc(cap);
    if (!line) qb_fault(where, "out of memory");
    int c;
    while ((c = getc(in)) != EOF && c != '\n') {
        if (len + 1 == cap) {
            char *grown = realloc(line, cap *= 2);
            if (!grown) qb_fault(where, "out of memory");
            line = grown;
        }
        line[len++] = (char)c;
    }
    if (c == EOF && ferror(in)) {
        free(line);
        qb_fault(where, in == stdin ? "cannot read from standard input" : "cannot read from the file");
        abort();
    }
    if (c == EOF && len == 0) {
        free(line);
        return NULL;
    }
    if (len > 0 && line[len - 1] == '\r') len--;
    line[len] = 0;
    const unsigned char *p = (const unsigned char *)line, *end = p + len;
    while (p < end) {
        unsigned char b = *p;
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        int ok = b != 0 && n > 0 && (size_t)(end - p) >= n;
        for (size_t i = 1; ok && i < n; i++) ok = (p[i] & 0xC0) == 0x80;
        if (ok && n == 2) ok = b >= 0xC2;
        if (ok && n == 3) {
            unsigned cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok && n == 4) {
            unsigned long cp = ((b & 0x07ul) << 18) | ((p[1] & 0x3Ful) << 12) | ((p[2] & 0x3Ful) << 6) | (p[3] & 0x3Ful);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (!ok) {
            free(line);
            qb_fault(where, "input is not valid UTF-8");
            abort();
        }
        p += n;
    }
    return line;
}

__attribute__((unused)) static inline int qb_scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Scans a line with a format of literal text and the conversions %ld,
   %f, %lf, %c, %Ns and %%. Returns how many targets got a value before the
   first conversion or literal that does not match; later targets are left
   as they were. Unlike sscanf, a number out of range does not match, and
   inf, nan and hexadecimal forms are not numbers. */
__attribute__((unused)) static inline int qb_scan_line(const char *line, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const char *s = line, *f = format;
    int count = 0;
    while (*f) {
        if (qb_scan_space(*f)) {
            while (qb_scan_space(*f)) f++;
            while (qb_scan_space(*s)) s++;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*s != *f) break;
            s++;
            f += *f == '%' ? 2 : 1;
            continue;
        }
        f++;
        if (*f == 'c') {
            f++;
            if (*s == 0 || (unsigned char)*s >= 0x80) break;
            *va_arg(ap, char *) = *s++;
            count++;
            continue;
        }
        while (qb_scan_space(*s)) s++;
        if (*f >= '0' && *f <= '9') {
            size_t width = 0;
            while (*f >= '0' && *f <= '9') width = width * 10 + (size_t)(*f++ - '0');
            f++; /* the 's' */
            if (*s == 0) break;
            char *out = va_arg(ap, char *);
            size_t taken = 0;
            while (s[taken] && !qb_scan_space(s[taken])) {
                unsigned char b = (unsigned char)s[taken];
                size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                if (taken + n > width) break;
                taken += n;
            }
            memcpy(out, s, taken);
            out[taken] = 0;
            s += taken;
            count++;
            continue;
        }
        if (f[0] == 'l' && f[1] == 'd') {
            f += 2;
            const char *p = s;
            int negative = *p == '-';
            if (*p == '+' || *p == '-') p++;
            if (*p < '0' || *p > '9') break;
            long value = 0;
            int fits = 1;
            for (; *p >= '0' && *p <= '9'; p++) {
                int d = *p - '0';
                if (negative ? value < (LONG_MIN + d) / 10 : value > (LONG_MAX - d) / 10) fits = 0;
                if (fits) value = value * 10 + (negative ? -d : d);
            }
            if (!fits) break;
            *va_arg(ap, long *) = value;
            s = p;
            count++;
            continue;
        }
        /* %f or %lf */
        int wide = *f == 'l';
        f += wide ? 2 : 1;
        const char *p = s;
        size_t digits = 0;
        if (*p == '+' || *p == '-') p++;
        for (; *p >= '0' && *p <= '9'; p++) digits++;
        if (*p == '.')
            for (p++; *p >= '0' && *p <= '9'; p++) digits++;
        if (digits == 0) break;
        if (*p == 'e' || *p == 'E') {
            const char *e = p + 1;
            if (*e == '+' || *e == '-') e++;
            if (*e >= '0' && *e <= '9') {
                while (*e >= '0' && *e <= '9') e++;
                p = e;
            }
        }
        /* strtod and strtof read the same grammar, except a hexadecimal
           "0x" after a zero that was taken as the whole number. */
        int hex = (*p == 'x' || *p == 'X') && p[-1] == '0' && p - s == 1 + (*s == '+' || *s == '-');
        if (wide) {
            double value = hex ? (*s == '-' ? -0.0 : 0.0) : strtod(s, NULL);
            if (value > DBL_MAX || value < -DBL_MAX) break;
            *va_arg(ap, double *) = value;
        } else {
            float value = hex ? (*s == '-' ? -0.0f : 0.0f) : strtof(s, NULL);
            if (value > FLT_MAX || value < -FLT_MAX) break;
            *va_arg(ap, float *) = value;
        }
        s = p;
        count++;
    }
    va_end(ap);
    return count;
}
#endif
