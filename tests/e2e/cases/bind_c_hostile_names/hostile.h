/* Names clang takes and no provider can carry: '$' and letters beyond
   ASCII, in functions, parameters, an enum and a constant. */
#ifndef HOSTILE_H
#define HOSTILE_H

#define HOSTILE_STEP 3
#define HOSTILE$MAX 9

enum hue$ { HUE_RED, HUE_BLUE };

static inline int a$b(int x) { return x; }
static inline int ünicode(int n) { return n; }
static inline int takes_dollar(int $x) { return $x; }
static inline int takes_accent(int é) { return é; }
static inline int hue_code(enum hue$ h) { return (int)h; }
static inline int hostile_add(int a, int b) { return a + b; }

#endif
