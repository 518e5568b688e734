/* Reached only through fixture.h. */
enum mode { MODE_FAST, MODE_SAFE };
enum unused_inner { UNUSED_A };
#define INNER_ONLY 5
