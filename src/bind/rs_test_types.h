// Builders of Rust type trees for the crate binder's tests.
#pragma once

#include <utility>
#include <vector>

#include "bind/rs_crate.h"

// Short builders let a test write a type as nested calls: ref(slice(prim("u8")), 1) is &mut [u8].
// The composite ones move their children into the new node.
inline bind_rs_type_ptr prim(const char *n) { return bind_rs_make_type(BIND_RS_PRIMITIVE, n); }
inline bind_rs_type_ptr generic(const char *n) { return bind_rs_make_type(BIND_RS_GENERIC, n); }
inline bind_rs_type_ptr ref(bind_rs_type_ptr in, int is_mut = 0) {
    auto t = bind_rs_make_type(BIND_RS_REF, "");
    t->inner = std::move(in);
    t->is_mutable = is_mut;
    return t;
}
inline bind_rs_type_ptr slice(bind_rs_type_ptr in) {
    auto t = bind_rs_make_type(BIND_RS_SLICE, "");
    t->inner = std::move(in);
    return t;
}
inline bind_rs_type_ptr tuple(std::vector<bind_rs_type_ptr> e) {
    auto t = bind_rs_make_type(BIND_RS_TUPLE, "");
    t->args = std::move(e);
    return t;
}
// The default id of -1 suits library types such as Result, which the tests build without a crate
// item.
inline bind_rs_type_ptr path(const char *p, std::vector<bind_rs_type_ptr> args = {}, int id = -1) {
    return bind_rs_make_path(p, id, std::move(args));
}

// Appends a crate item whose name is also its language name.
inline bind_rs_item &add_item(bind_rs_crate &crate, const char *name, const char *path, int id) {
    // The reference returned points into crate.items, so finish with it before adding another
    // item, which may move the elements.
    crate.items.emplace_back();
    bind_rs_item &i = crate.items.back();
    i.name = i.lang_name = name;
    i.path = path;
    i.id = id;
    return i;
}
