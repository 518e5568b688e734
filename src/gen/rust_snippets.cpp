// The runtime support a Rust program needs: file slots, checked element
// access, the unset-pointer stop and division that never traps.
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust_expr.h"
#include "gen/support.h"
#include "project/context.h"

namespace {

// With length 3, indices 0 to 2 pass, while -1 and 3 print the place and exit with status 1.
// qb_ascii_set calls qb_ascii_at for its checks and drops the result; that is what makes the plain
// cast of `qb_i` after it valid. Old and new characters are both one ASCII byte, so replace_range
// cuts at character boundaries and the String keeps its length. The functions are written as a
// group, hence allow(dead_code) for those a program does not call.
const char checked_access[] = R"(
#[allow(dead_code)]
fn qb_checked_index(qb_i: i64, qb_length: usize, qb_where: &str) -> usize {
    if qb_i < 0 || qb_i as u64 >= qb_length as u64 { eprintln!("{}: index {} is outside length {}", qb_where, qb_i, qb_length); std::process::exit(1); }
    qb_i as usize
}
#[allow(dead_code)]
fn qb_at<'a, T>(qb_i: i64, qb_base: &'a [T], qb_where: &str) -> &'a T {
    &qb_base[qb_checked_index(qb_i, qb_base.len(), qb_where)]
}
#[allow(dead_code)]
fn qb_at_mut<'a, T>(qb_i: i64, qb_base: &'a mut [T], qb_where: &str) -> &'a mut T {
    let qb_k = qb_checked_index(qb_i, qb_base.len(), qb_where);
    &mut qb_base[qb_k]
}
#[allow(dead_code)]
fn qb_ascii_at(qb_i: i64, qb_base: &[u8], qb_where: &str) -> char {
    let qb_b = qb_base[qb_checked_index(qb_i, qb_base.len(), qb_where)];
    if qb_b > 127 { eprintln!("{}: String indexing requires ASCII; use Bytes for UTF-8 bytes", qb_where); std::process::exit(1); }
    qb_b as char
}
#[allow(dead_code)]
fn qb_ascii_set(qb_text: &mut String, qb_i: i64, qb_value: char, qb_where: &str) {
    qb_ascii_at(qb_i, qb_text.as_bytes(), qb_where);
    if !qb_value.is_ascii() || qb_value == '\0' { eprintln!("{}: String update requires non-NUL ASCII", qb_where); std::process::exit(1); }
    let qb_k = qb_i as usize;
    let mut qb_buf = [0u8; 4];
    qb_text.replace_range(qb_k..qb_k + 1, qb_value.encode_utf8(&mut qb_buf));
}
)";

// The return type `!` lets a call stand where a value of some other type is expected, such as the
// None arm of a match.
const char unset_pointer[] = R"(
#[allow(dead_code)]
fn qb_unset_pointer(qb_where: &str, qb_name: &str) -> ! {
    eprintln!("{}: pointer {} is not set", qb_where, qb_name);
    std::process::exit(1);
}
)";

// Writes the three slot functions for the program's file type, which fills all four placeholders.
// Opening requires an empty slot and use requires a full one. Closing assigns None, which drops
// the file and does nothing to a slot already empty. qb_file hands back the whole Option, not the
// file inside it.
void file_slots(strbuf *out) {
    const char *f = gen_context.rust_file_type;
    strbuf_appendf(out,
                   "\n#[allow(dead_code)]\nfn qb_file_empty(qb_slot: &Option<%s>, qb_where: &str) {\n"
                   "    if qb_slot.is_some() { eprintln!(\"{}: file is already open\", qb_where); std::process::exit(1); }\n}\n"
                   "#[allow(dead_code)]\nfn qb_file<'qb_a>(qb_slot: &'qb_a mut Option<%s>, qb_where: &str) -> &'qb_a mut Option<%s> {\n"
                   "    if qb_slot.is_none() { eprintln!(\"{}: file is not open\", qb_where); std::process::exit(1); }\n"
                   "    qb_slot\n}\n"
                   "#[allow(dead_code)]\nfn qb_file_close(qb_slot: &mut Option<%s>, _qb_where: &str) {\n    *qb_slot = None;\n}\n",
                   f, f, f, f);
}

// The masks live in gen_context and are cleared first, so types noted for an earlier program do
// not bring helpers into this one. The walk over the expressions has to come before the loop that
// reads them.
void division_helpers(strbuf *out, project_context *ctx) {
    gen_context_record &g = gen_context;
    g.div_mask = g.rem_mask = 0;
    model_any_expr(ctx, note_division_types, nullptr);
    // A bit inside the fixed_width_types table takes its type from there; past the table, bit 9 is
    // i64 and anything else f32. Bit 9 set in `rem_mask`, for example, gives `qb_rem_i64`.
    for (int bit = 0; bit <= 10; bit++) {
        bool is_float = bit == 10 || (bit < FIXED_WIDTH_COUNT && fixed_width_types[bit].base == TYPE_FLOAT);
        const char *t = bit < FIXED_WIDTH_COUNT ? fixed_width_types[bit].rust_type : bit == 9 ? "i64" : "f32";
        for (int rem = 0; rem < 2; rem++) {
            if (!((rem ? g.rem_mask : g.div_mask) & (1 << bit))) continue;
            const char *op = rem ? "rem" : "div";
            strbuf_appendf(out,
                           "\nfn qb_%s_%s(qb_a: %s, qb_b: %s, qb_where: &str) -> %s {\n"
                           "    if qb_b == %s { eprintln!(\"{}: %s by zero\", qb_where); std::process::exit(1); }\n",
                           op, t, t, t, t, is_float ? "0.0" : "0", rem ? "remainder" : "division");
            // Plain integer division panics in Rust for the smallest value divided by -1.
            // wrapping_div returns that smallest value and wrapping_rem returns 0. Floats have no
            // such case and use the operator; their zero test also catches -0.0.
            if (is_float)
                strbuf_appendf(out, "    qb_a %s qb_b\n}\n", rem ? "%" : "/");
            else
                strbuf_appendf(out, "    qb_a.wrapping_%s(qb_b)\n}\n", op);
        }
    }
}

}  // namespace

// Each block is written when the model uses what it supports. The division helpers are called
// without a test because they find the needed types themselves and write nothing when both masks
// stay empty.
void rust_support_snippets(strbuf *out, project_context *ctx) {
    if (model_uses_type(ctx, TYPE_FILE)) file_slots(out);
    if (model_any_expr(ctx, expr_indexes_string, nullptr)) strbuf_append_str(out, checked_access);
    if (model_uses_type(ctx, TYPE_POINTER)) strbuf_append_str(out, unset_pointer);
    division_helpers(out, ctx);
}
