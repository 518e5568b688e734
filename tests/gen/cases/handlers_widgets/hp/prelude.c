/* Lets C code write FALSE for the int 0. */
#define FALSE 0
