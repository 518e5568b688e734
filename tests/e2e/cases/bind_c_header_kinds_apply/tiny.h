/* A small library in one header, its functions defined inline, so a
   program on the provider bind writes for it needs no library to link. */
#ifndef TINY_H
#define TINY_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TINY_LIMIT 40
#define TINY_NAME "tiny"

typedef void tiny_bag; /* opaque to its callers */
/* What a tiny_bag * points to; tiny_new zeroes it, so total and step start at 0 and name is empty. */
struct tiny_bag_impl {
    long total;
    long step;
    char name[16];
};
enum tiny_mode { TINY_ADD, TINY_SUB };

static inline tiny_bag *tiny_new(void) { return calloc(1, sizeof(struct tiny_bag_impl)); }

static inline void tiny_free(tiny_bag *bag) { free(bag); }

static inline void tiny_put(tiny_bag *bag, enum tiny_mode mode, long amount) {
    struct tiny_bag_impl *b = bag;
    b->total += mode == TINY_SUB ? -amount : amount;
}

static inline int tiny_total(tiny_bag *bag, long *total) {
    *total = ((struct tiny_bag_impl *)bag)->total;
    return 0;
}

/* nitems counts elements, while width is the caller's element size in bytes; a width other than 4
   gives -1. */
static inline long tiny_sum(const int32_t *items, size_t nitems, size_t width) {
    long s = 0;
    for (size_t i = 0; i < nitems; i++) s += items[i];
    return width == sizeof(int32_t) ? s : -1;
}

static inline char *tiny_label(long n) {
    /* 32 bytes hold the longest 64-bit value: 6 for the prefix, 20 for the number, 1 for the
       terminator. The caller frees the text. */
    char *t = malloc(32);
    if (t) snprintf(t, 32, "label-%ld", n);
    return t;
}

/* const, yet the caller frees it */
static inline const char *tiny_owned_name(void) {
    char *t = malloc(8);
    if (t) snprintf(t, 8, "owned");
    return t;
}

static inline const char *tiny_mode_name(enum tiny_mode m) { return m == TINY_SUB ? "sub" : "add"; }

static inline int tiny_describe(tiny_bag *bag, char **out) {
    *out = malloc(48);
    /* On -1 *out is NULL; on 0 the caller owns the text. */
    if (!*out) return -1;
    snprintf(*out, 48, "%s total %ld", ((struct tiny_bag_impl *)bag)->name,
             ((struct tiny_bag_impl *)bag)->total);
    return 0;
}

/* option 1 takes an int32_t step, option 2 a name */
static inline int tiny_set(tiny_bag *bag, int option, ...) {
    struct tiny_bag_impl *b = bag;
    va_list ap;
    va_start(ap, option);
    if (option == 1) b->step = va_arg(ap, int32_t);
    else snprintf(b->name, sizeof b->name, "%s", va_arg(ap, const char *));
    va_end(ap);
    return 0;
}

static inline void tiny_each(tiny_bag *bag, void (*visit)(const void *item, void *ctx), void *ctx) {
    struct tiny_bag_impl *b = bag;
    /* Step 2 and total 6 visit 2, 4 and 6. The step must be positive for the walk to end, and
       tiny_new leaves it 0 until tiny_set gives one. The item points at the loop variable, so it
       is good only during the visit. */
    for (long v = b->step; v <= b->total; v += b->step) visit(&v, ctx);
}

static inline size_t tiny_chunks(const char *text, size_t (*take)(char *ptr, size_t size, size_t nmemb, void *user),
                                 void *user) {
    char buf[8];
    size_t n = strlen(text), done = 0;
    while (done < n) {
        size_t len = n - done < 3 ? n - done : 3;
        memcpy(buf, text + done, len); /* not terminated: the handler copies */
        /* The handler's count moves the position: "abcdefg" goes as 3, 3 and 1 bytes when all are
           taken, and a short count has the rest offered again. */
        done += take(buf, 1, len, user);
    }
    return done;
}

/* Counts from 1, so times 3 passes 1, 2 and 3; zero or less rings nothing. */
static inline void tiny_ring(int times, void (*bell)(int times)) {
    for (int i = 1; i <= times; i++) bell(i);
}

#endif
