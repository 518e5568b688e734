// The runtime support a Rust program needs: file slots, checked element
// access, the unset-pointer stop and division that never traps.
#include "gen/c_support.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust_expr.h"
#include "project/context.h"

namespace {

const char checked_access[] = R"(
#[allow(dead_code)]
fn qb_checked_index(i: i64, length: usize, where_: &str) -> usize {
    if i < 0 || i as u64 >= length as u64 { eprintln!("{}: index {} is outside length {}", where_, i, length); std::process::exit(1); }
    i as usize
}
#[allow(dead_code)]
fn qb_at<'a, T>(i: i64, base: &'a [T], where_: &str) -> &'a T {
    &base[qb_checked_index(i, base.len(), where_)]
}
#[allow(dead_code)]
fn qb_at_mut<'a, T>(i: i64, base: &'a mut [T], where_: &str) -> &'a mut T {
    let k = qb_checked_index(i, base.len(), where_);
    &mut base[k]
}
#[allow(dead_code)]
fn qb_ascii_at(i: i64, base: &[u8], where_: &str) -> char {
    let b = base[qb_checked_index(i, base.len(), where_)];
    if b > 127 { eprintln!("{}: String indexing requires ASCII; use Bytes for UTF-8 bytes", where_); std::process::exit(1); }
    b as char
}
#[allow(dead_code)]
fn qb_ascii_set(text: &mut String, i: i64, value: char, where_: &str) {
    qb_ascii_at(i, text.as_bytes(), where_);
    if !value.is_ascii() || value == '\0' { eprintln!("{}: String update requires non-NUL ASCII", where_); std::process::exit(1); }
    let k = i as usize;
    let mut buf = [0u8; 4];
    text.replace_range(k..k + 1, value.encode_utf8(&mut buf));
}
)";

const char unset_pointer[] = R"(
#[allow(dead_code)]
fn qb_unset_pointer(where_: &str, name: &str) -> ! {
    eprintln!("{}: pointer {} is not set", where_, name);
    std::process::exit(1);
}
)";

void file_slots(strbuf *out) {
    const char *f = gen_context.rust_file_type;
    strbuf_appendf(out,
                   "\n#[allow(dead_code)]\nfn qb_file_empty(slot: &Option<%s>, where_: &str) {\n"
                   "    if slot.is_some() { eprintln!(\"{}: file is already open\", where_); std::process::exit(1); }\n}\n"
                   "#[allow(dead_code)]\nfn qb_file<'a>(slot: &'a mut Option<%s>, where_: &str) -> &'a mut Option<%s> {\n"
                   "    if slot.is_none() { eprintln!(\"{}: file is not open\", where_); std::process::exit(1); }\n"
                   "    slot\n}\n"
                   "#[allow(dead_code)]\nfn qb_file_close(slot: &mut Option<%s>, _where: &str) {\n    *slot = None;\n}\n",
                   f, f, f, f);
}

void division_helpers(strbuf *out, project_context *ctx) {
    gen_context_record &g = gen_context;
    g.div_mask = g.rem_mask = 0;
    model_any_expr(ctx, note_division_types, nullptr);
    for (int bit = 0; bit <= 10; bit++) {
        bool is_float = bit == 10 || (bit < FIXED_WIDTH_COUNT && fixed_width_types[bit].base == TYPE_FLOAT);
        const char *t = bit < FIXED_WIDTH_COUNT ? fixed_width_types[bit].rust_type : bit == 9 ? "i64" : "f32";
        for (int rem = 0; rem < 2; rem++) {
            if (!((rem ? g.rem_mask : g.div_mask) & (1 << bit))) continue;
            const char *op = rem ? "rem" : "div";
            strbuf_appendf(out,
                           "\nfn qb_%s_%s(a: %s, b: %s, where_: &str) -> %s {\n"
                           "    if b == %s { eprintln!(\"{}: %s by zero\", where_); std::process::exit(1); }\n",
                           op, t, t, t, t, is_float ? "0.0" : "0", rem ? "remainder" : "division");
            if (is_float)
                strbuf_appendf(out, "    a %s b\n}\n", rem ? "%" : "/");
            else
                strbuf_appendf(out, "    a.wrapping_%s(b)\n}\n", op);
        }
    }
}

}  // namespace

void rust_support_snippets(strbuf *out, project_context *ctx) {
    if (model_uses_type(ctx, TYPE_FILE)) file_slots(out);
    if (model_any_expr(ctx, expr_indexes_string, nullptr)) strbuf_append_str(out, checked_access);
    if (model_uses_type(ctx, TYPE_POINTER)) strbuf_append_str(out, unset_pointer);
    division_helpers(out, ctx);
}
