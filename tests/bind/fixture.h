/* Declarations for the C binder's tests, one or two per case. */
typedef unsigned long size_t;
#include "fixture_inner.h"

typedef unsigned char Bytef;
typedef unsigned long uLong;
/* Reaches unsigned long through two typedefs, uLongf to uLong to the base type. */
typedef uLong uLongf;
typedef struct db db;
/* Here the struct tag and the typedef name differ, unlike db above. */
typedef struct stmt_s stmt;
/* This type and the next differ only in letter case and are separate types in C. */
typedef struct sqlite3 sqlite3;
typedef struct SQLITE3 SQLITE3;
typedef struct cursor_s cursor;
struct point { int x, y; };
/* The enum has no tag, so the typedef is its only name. */
typedef enum { LEVEL_LOW, LEVEL_HIGH } level;

int db_open(const char *filename, db **ppDb);
int db_close(db *d);
/* The first two names differ only by a leading underscore. */
int names(int _ptr, int ptr, int count, int result);
int squeeze(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen);
int text_len(const char *text, size_t len);
char *dup_text(const char *s);
const char *version_text(void);
const char *translate(const char *text);
int no_params(void);
int two(int a, int b);
int logv(int level, const char *fmt, ...);
int skipped_fn(int x);
void set_mode(enum mode m);
level get_level(void);
int use_lower(sqlite3 *a);
int use_upper(SQLITE3 *b);
int draw(struct point p);
int move(struct point *p);
struct point make(void);
int raw(void *p);
int lonely(cursor *c, enum unused_inner u, void *p);
int messages(char **out);
int get_count(int *n);
int sum(int *items, size_t nitems, size_t width);
void bump(void);
/* One parameter after the callback has no name, and neither do those of the callback itself. */
int run_query(db *d, const char *sql, int (*callback)(void *, int, char **, char **), void *, char **errmsg);
void at_exit_do(void (*fn)(void));
size_t copy_out(size_t (*write)(char *ptr, size_t size, size_t nmemb, void *userdata), void *userdata);
int each_value(void (*visit)(const void *item, void *ctx), void *ctx);
int each_plain(void (*visit)(void *ctx, int v));
int pick(char *(*chooser)(void *), void *ctx);
int on_row(int (*row)(void *, stmt *), void *ctx);
int setopt(db *d, int option, ...);

#define LIMIT_32 2147483647
/* One more than the largest signed 32-bit value. */
#define OVER_32 2147483648
/* In C this is a minus applied to 2147483648, not a single literal. */
#define LOW_32 -2147483648
/* The largest unsigned 64-bit value, too big for a signed one. */
#define ALL_BITS 18446744073709551615ULL
#define GREETING "cost ${price}"
#define LEVEL 1
#undef LEVEL
/* Defined a second time after the #undef, so 2 is the value in force at the end. */
#define LEVEL 2
#define BAD_TEXT "\xff"
#define RAW_BYTES "aÿb"
