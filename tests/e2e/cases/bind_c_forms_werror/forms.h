/* One function per result and argument form the binder writes that the
   other bound cases leave out; inline, so the program links alone. */
#ifndef FORMS_H
#define FORMS_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* As a typedef of void, forms_box * is a plain void *, so calloc, free and forms_visit take or
   give it without a cast. */
typedef void forms_box; /* opaque to its callers */
enum forms_level { FORMS_LOW, FORMS_HIGH };

static inline int forms_open(forms_box **box) {
    *box = calloc(1, 64);
    /* calloc's NULL is already in *box on failure, so the caller gets -1 and no box to close. */
    return *box ? 0 : -1;
}

static inline void forms_close(forms_box *box) { free(box); }

static inline bool forms_flip(bool b) { return !b; }

static inline char forms_upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

static inline double forms_scale(float f, double d) { return (double)f * d; }

static inline uint8_t forms_low(int8_t a, int16_t b, uint16_t c, uint32_t d, uint64_t e, size_t f) {
    /* The unsigned sum wraps and the cast keeps its low eight bits: 250 + 10 gives 4, and -1 with
       zeros gives 255. */
    return (uint8_t)(a + b + c + d + e + f);
}

/* 10 is still FORMS_LOW; 11 is the first FORMS_HIGH. */
static inline enum forms_level forms_level_of(int n) { return n > 10 ? FORMS_HIGH : FORMS_LOW; }

static inline int forms_level_out(enum forms_level *target) {
    *target = FORMS_HIGH;
    return 0;
}

/* The cast cuts toward zero, so -2.5 gives -2 and true; v must fit a long. */
static inline void forms_split(double v, double *whole, bool *negative) {
    *whole = (double)(long)v;
    *negative = v < 0;
}

static inline unsigned forms_checksum(const uint8_t *data, size_t len) {
    unsigned s = 0;
    for (size_t i = 0; i < len; i++) s += data[i];
    return s;
}

static inline int forms_fill(uint8_t *buf, size_t *buflen) {
    /* *buflen is the capacity on entry and the bytes written on return, at most 3, with no
       terminator. */
    size_t n = *buflen < 3 ? *buflen : 3;
    memcpy(buf, "abc", n);
    *buflen = n;
    return 0;
}

/* The freer takes char *, not void *: a const text reaches it through a cast. */
static inline void forms_release(char *p) { free(p); }

/* The text is on the heap despite the const, so the caller owns it; NULL when malloc fails. */
static inline const char *forms_title(void) {
    char *t = malloc(8);
    if (t) snprintf(t, 8, "title");
    return t;
}

/* Hands out a string literal, which must be neither freed nor written to. */
static inline void forms_greeting(char **text) { *text = "hello"; }

static inline int forms_rows(int (*row)(void *user, int count, char **values), void *user) {
    /* These arrays end with the call, so a row handler must copy what it keeps. */
    char a[] = "x", b[] = "y";
    char *values[] = {a, b};
    return row ? row(user, 2, values) : 0;
}

static inline void forms_visit(forms_box *box, bool (*seen)(const char *name, forms_box *owner, bool flag, char mark,
                                                          const void *weight, void *user),
                               void *user) {
    double w = 2.5;
    if (seen) seen("first", box, true, 'm', &w, user);
}

static inline size_t forms_chunks(const char *text, char (*take)(char *ptr, size_t n, void *user), void *user) {
    char buf[4];
    /* At most three bytes are passed, without a terminator, so take must go by n. */
    size_t len = strlen(text) < 3 ? strlen(text) : 3;
    memcpy(buf, text, len);
    return take ? (size_t)take(buf, len, user) : len;
}

/* option 1 a bool, 2 a char, 3 a float, 4 a double, 5 a long */
static inline double forms_set(int option, ...) {
    va_list ap;
    va_start(ap, option);
    double r = 0;
    /* Variadic arguments are promoted: bool and char arrive as int, float as double. */
    if (option == 1 || option == 2) r = va_arg(ap, int);
    else if (option == 3 || option == 4) r = va_arg(ap, double);
    else r = (double)va_arg(ap, long);
    va_end(ap);
    return r;
}

#endif
