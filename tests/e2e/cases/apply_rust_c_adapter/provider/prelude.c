#ifndef QB_SHOW_PLUS
#error the compiler flags of the provider did not reach the adapter
#endif
