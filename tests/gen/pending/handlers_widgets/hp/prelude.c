/* Makes FALSE stand for 0 in C code. */
#define FALSE 0
