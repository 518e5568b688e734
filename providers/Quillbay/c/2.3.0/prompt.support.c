#ifndef QB_SCAN_LINE
#define QB_SCAN_LINE
#include <float.h>
#include <limits.h>

/* One line of any length, without its newline and without one carriage
   return before it; NULL at end of input when no byte was read. The caller
   frees the line. A line holding a NUL byte or invalid UTF-8 stops. */
__attribute__((unused)) static inline char *qb_read_line(FILE *qb_in, const char *qb_where) {
    size_t qb_len = 0, qb_cap = 64;
    char *qb_line = malloc(qb_cap);
    if (!qb_line) qb_fault(qb_where, "out of memory");
    int qb_ch;
    while ((qb_ch = getc(qb_in)) != EOF && qb_ch != '\n') {
        if (qb_len + 1 == qb_cap) {
            char *qb_grown = realloc(qb_line, qb_cap *= 2);
            if (!qb_grown) qb_fault(qb_where, "out of memory");
            qb_line = qb_grown;
        }
        qb_line[qb_len++] = (char)qb_ch;
    }
    if (qb_ch == EOF && ferror(qb_in)) {
        free(qb_line);
        qb_fault(qb_where, qb_in == stdin ? "cannot read from standard input" : "cannot read from the file");
        abort();
    }
    if (qb_ch == EOF && qb_len == 0) {
        free(qb_line);
        return NULL;
    }
    if (qb_len > 0 && qb_line[qb_len - 1] == '\r') qb_len--;
    qb_line[qb_len] = 0;
    const unsigned char *qb_p = (const unsigned char *)qb_line, *qb_end = qb_p + qb_len;
    while (qb_p < qb_end) {
        unsigned char qb_b = *qb_p;
        size_t qb_n = qb_b < 0x80 ? 1 : (qb_b & 0xE0) == 0xC0 ? 2 : (qb_b & 0xF0) == 0xE0 ? 3 : (qb_b & 0xF8) == 0xF0 ? 4 : 0;
        int qb_ok = qb_b != 0 && qb_n > 0 && (size_t)(qb_end - qb_p) >= qb_n;
        for (size_t qb_i = 1; qb_ok && qb_i < qb_n; qb_i++) qb_ok = (qb_p[qb_i] & 0xC0) == 0x80;
        if (qb_ok && qb_n == 2) qb_ok = qb_b >= 0xC2;
        if (qb_ok && qb_n == 3) {
            unsigned qb_cp = ((qb_b & 0x0Fu) << 12) | ((qb_p[1] & 0x3Fu) << 6) | (qb_p[2] & 0x3Fu);
            qb_ok = qb_cp >= 0x800 && (qb_cp < 0xD800 || qb_cp > 0xDFFF);
        }
        if (qb_ok && qb_n == 4) {
            unsigned long qb_cp = ((qb_b & 0x07ul) << 18) | ((qb_p[1] & 0x3Ful) << 12) | ((qb_p[2] & 0x3Ful) << 6) | (qb_p[3] & 0x3Ful);
            qb_ok = qb_cp >= 0x10000 && qb_cp <= 0x10FFFF;
        }
        if (!qb_ok) {
            free(qb_line);
            qb_fault(qb_where, "input is not valid UTF-8");
            abort();
        }
        qb_p += qb_n;
    }
    return qb_line;
}

__attribute__((unused)) static inline int qb_scan_space(char qb_ch) {
    return qb_ch == ' ' || qb_ch == '\t' || qb_ch == '\n' || qb_ch == '\v' || qb_ch == '\f' || qb_ch == '\r';
}

/* Scans a line with a format of literal text and the conversions %ld,
   %f, %lf, %c, %Ns and %%. Returns how many targets got a value before the
   first conversion or literal that does not match; later targets are left
   as they were. Unlike sscanf, a number out of range does not match, and
   inf, nan and hexadecimal forms are not numbers. */
__attribute__((unused)) static inline int qb_scan_line(const char *qb_line, const char *qb_format, ...) {
    va_list qb_ap;
    va_start(qb_ap, qb_format);
    const char *qb_sp = qb_line, *qb_fm = qb_format;
    int qb_count = 0;
    while (*qb_fm) {
        if (qb_scan_space(*qb_fm)) {
            while (qb_scan_space(*qb_fm)) qb_fm++;
            while (qb_scan_space(*qb_sp)) qb_sp++;
            continue;
        }
        if (*qb_fm != '%' || qb_fm[1] == '%') {
            if (*qb_sp != *qb_fm) break;
            qb_sp++;
            qb_fm += *qb_fm == '%' ? 2 : 1;
            continue;
        }
        qb_fm++;
        if (*qb_fm == 'c') {
            qb_fm++;
            if (*qb_sp == 0 || (unsigned char)*qb_sp >= 0x80) break;
            *va_arg(qb_ap, char *) = *qb_sp++;
            qb_count++;
            continue;
        }
        while (qb_scan_space(*qb_sp)) qb_sp++;
        if (*qb_fm >= '0' && *qb_fm <= '9') {
            size_t qb_width = 0;
            while (*qb_fm >= '0' && *qb_fm <= '9') qb_width = qb_width * 10 + (size_t)(*qb_fm++ - '0');
            qb_fm++; /* the 's' */
            if (*qb_sp == 0) break;
            char *qb_out = va_arg(qb_ap, char *);
            size_t qb_taken = 0;
            while (qb_sp[qb_taken] && !qb_scan_space(qb_sp[qb_taken])) {
                unsigned char qb_b = (unsigned char)qb_sp[qb_taken];
                size_t qb_n = qb_b < 0x80 ? 1 : qb_b >= 0xF0 ? 4 : qb_b >= 0xE0 ? 3 : 2;
                if (qb_taken + qb_n > qb_width) break;
                qb_taken += qb_n;
            }
            memcpy(qb_out, qb_sp, qb_taken);
            qb_out[qb_taken] = 0;
            qb_sp += qb_taken;
            qb_count++;
            continue;
        }
        if (qb_fm[0] == 'l' && qb_fm[1] == 'd') {
            qb_fm += 2;
            const char *qb_p = qb_sp;
            int qb_neg = *qb_p == '-';
            if (*qb_p == '+' || *qb_p == '-') qb_p++;
            if (*qb_p < '0' || *qb_p > '9') break;
            long qb_value = 0;
            int qb_fits = 1;
            for (; *qb_p >= '0' && *qb_p <= '9'; qb_p++) {
                int qb_d = *qb_p - '0';
                if (qb_neg ? qb_value < (LONG_MIN + qb_d) / 10 : qb_value > (LONG_MAX - qb_d) / 10) qb_fits = 0;
                if (qb_fits) qb_value = qb_value * 10 + (qb_neg ? -qb_d : qb_d);
            }
            if (!qb_fits) break;
            *va_arg(qb_ap, long *) = qb_value;
            qb_sp = qb_p;
            qb_count++;
            continue;
        }
        /* %f or %lf */
        int qb_wide = *qb_fm == 'l';
        qb_fm += qb_wide ? 2 : 1;
        const char *qb_p = qb_sp;
        size_t qb_digits = 0;
        if (*qb_p == '+' || *qb_p == '-') qb_p++;
        for (; *qb_p >= '0' && *qb_p <= '9'; qb_p++) qb_digits++;
        if (*qb_p == '.')
            for (qb_p++; *qb_p >= '0' && *qb_p <= '9'; qb_p++) qb_digits++;
        if (qb_digits == 0) break;
        if (*qb_p == 'e' || *qb_p == 'E') {
            const char *qb_ep = qb_p + 1;
            if (*qb_ep == '+' || *qb_ep == '-') qb_ep++;
            if (*qb_ep >= '0' && *qb_ep <= '9') {
                while (*qb_ep >= '0' && *qb_ep <= '9') qb_ep++;
                qb_p = qb_ep;
            }
        }
        /* strtod and strtof read the same grammar, except a hexadecimal
           "0x" after a zero that was taken as the whole number. */
        int qb_hex = (*qb_p == 'x' || *qb_p == 'X') && qb_p[-1] == '0' && qb_p - qb_sp == 1 + (*qb_sp == '+' || *qb_sp == '-');
        if (qb_wide) {
            double qb_value = qb_hex ? (*qb_sp == '-' ? -0.0 : 0.0) : strtod(qb_sp, NULL);
            if (qb_value > DBL_MAX || qb_value < -DBL_MAX) break;
            *va_arg(qb_ap, double *) = qb_value;
        } else {
            float qb_value = qb_hex ? (*qb_sp == '-' ? -0.0f : 0.0f) : strtof(qb_sp, NULL);
            if (qb_value > FLT_MAX || qb_value < -FLT_MAX) break;
            *va_arg(qb_ap, float *) = qb_value;
        }
        qb_sp = qb_p;
        qb_count++;
    }
    va_end(qb_ap);
    return qb_count;
}
#endif
