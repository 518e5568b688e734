// Helpers for tests that build provider ability types by hand.
#pragma once

#include "provider/provider.h"

// An attribute declaration of that name and kind, every setting unset.
inline attribute_decl attr_decl(const char *name, attribute_kind kind) {
    attribute_decl d;
    d.name = name;
    d.kind = kind;
    return d;
}
