// The fixed Rust texts of main.rs: faults, Blocks, String elements,
// entities, Bytes, byte order, shifts, atomics and guards.
#include "gen/rust_support.h"

#include <cctype>
#include <string>

#include "check/check.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "lang/types.h"
#include "project/context.h"
#include "provider/provider.h"

// The written function returns the never type, so a call to it fits where Rust expects a value of
// another type. With threads set, a static mutex is taken before the message; into_inner accepts a
// poisoned lock, so a panic in another holder does not stop the report.
void rs_fault(strbuf *out, int threads) {
    strbuf_append_str(out,
                      "// every stop of the program: where it happened, the reason, status 1 (language 8.8.2)\n"
                      "#[allow(dead_code)]\n"
                      "fn qb_fault(qb_where: &str, qb_reason: std::fmt::Arguments) -> ! {\n"
                      "    use std::io::Write;\n");
    // Never unlocked before the exit: two threads that fault print one
    // message.
    if (threads)
        strbuf_append_str(out,
                          "    static QB_FAULT_LOCK: std::sync::Mutex<()> = std::sync::Mutex::new(());\n"
                          "    let _qb_held = QB_FAULT_LOCK.lock().unwrap_or_else(|qb_e| qb_e.into_inner());\n");
    // The result of writeln is dropped on purpose: eprintln would panic if stderr could not be
    // written, and the exit with status 1 would not be reached.
    strbuf_append_str(out,
                      "    let _ = writeln!(std::io::stderr(), \"{}: {}\", qb_where, qb_reason);\n"
                      "    std::process::exit(1)\n"
                      "}\n\n");
}

// The vector is empty unless state is 1, and access goes through live or index first. Indexes and
// counts arrive as i128 and are range-checked before the cast to usize, so a negative one cannot
// wrap. Growing asks for double the capacity and falls back to the exact count: from capacity 3 to
// 5 elements it first tries room for 6. Old elements are kept and new ones get the default. A
// count of 0 frees the storage but leaves the block allocated, while a released block may be
// allocated again.
static const char block_type[] =
    "// Blocks: checked heap storage (language 7.10); state 0 not allocated, 1 allocated, 2 released\n"
    "#[derive(Default)]\n"
    "struct QbBlock<T> { v: Vec<T>, state: u8 }\n"
    "#[allow(dead_code)]\n"
    "impl<T: Clone + Default> QbBlock<T> {\n"
    "    fn live(&self, qb_w: &str, qb_n: &str) {\n"
    "        if self.state == 0 {\n"
    "            qb_fault(qb_w, format_args!(\"block {} is used before allocate\", qb_n));\n"
    "        }\n"
    "        if self.state == 2 {\n"
    "            qb_fault(qb_w, format_args!(\"block {} is used after release\", qb_n));\n"
    "        }\n"
    "    }\n"
    "    fn index(&self, qb_i: i128, qb_w: &str, qb_n: &str) -> usize {\n"
    "        self.live(qb_w, qb_n);\n"
    "        if qb_i < 0 || qb_i >= self.v.len() as i128 {\n"
    "            qb_fault(qb_w, format_args!(\"index {} is outside {} (length {})\", qb_i, qb_n, self.v.len()));\n"
    "        }\n"
    "        qb_i as usize\n"
    "    }\n"
    "    fn get(&self, qb_i: i128, qb_w: &str, qb_n: &str) -> T {\n"
    "        let qb_k = self.index(qb_i, qb_w, qb_n);\n"
    "        self.v[qb_k].clone()\n"
    "    }\n"
    "    fn put(&mut self, qb_i: i128, qb_x: T, qb_w: &str, qb_n: &str) {\n"
    "        let qb_k = self.index(qb_i, qb_w, qb_n);\n"
    "        self.v[qb_k] = qb_x;\n"
    "    }\n"
    "    fn at_mut(&mut self, qb_i: i128, qb_w: &str, qb_n: &str) -> &mut T {\n"
    "        let qb_k = self.index(qb_i, qb_w, qb_n);\n"
    "        &mut self.v[qb_k]\n"
    "    }\n"
    "    fn length(&self, qb_w: &str, qb_n: &str) -> i64 {\n"
    "        self.live(qb_w, qb_n);\n"
    "        self.v.len() as i64\n"
    "    }\n"
    "    fn resize(&mut self, qb_c: i128, qb_allocate: bool, qb_w: &str, qb_n: &str) {\n"
    "        if qb_allocate && self.state == 1 {\n"
    "            qb_fault(qb_w, format_args!(\"block {} is already allocated; resize it or release it first\", qb_n));\n"
    "        }\n"
    "        if !qb_allocate {\n"
    "            self.live(qb_w, qb_n);\n"
    "        }\n"
    "        if qb_c < 0 || qb_c > 4294967295 {\n"
    "            qb_fault(qb_w, format_args!(\"count {} for block {} is outside 0 to 4294967295\", qb_c, qb_n));\n"
    "        }\n"
    "        if qb_allocate {\n"
    "            self.state = 1;\n"
    "        }\n"
    "        let qb_c = qb_c as usize;\n"
    "        if qb_c == 0 {\n"
    "            self.v = Vec::new();\n"
    "            return;\n"
    "        }\n"
    "        if qb_c > self.v.capacity() {\n"
    "            let qb_len = self.v.len();\n"
    "            let qb_room = std::cmp::max(self.v.capacity().saturating_mul(2), qb_c);\n"
    "            if self.v.try_reserve_exact(qb_room - qb_len).is_err() && self.v.try_reserve_exact(qb_c - qb_len).is_err() {\n"
    "                qb_fault(qb_w, format_args!(\"cannot allocate {} elements for block {}\", qb_c, qb_n));\n"
    "            }\n"
    "        }\n"
    "        self.v.resize(qb_c, T::default());\n"
    "    }\n"
    "    fn release(&mut self, qb_w: &str, qb_n: &str) {\n"
    "        if self.state == 0 {\n"
    "            qb_fault(qb_w, format_args!(\"block {} is released before allocate\", qb_n));\n"
    "        }\n"
    "        if self.state == 2 {\n"
    "            qb_fault(qb_w, format_args!(\"block {} is released twice\", qb_n));\n"
    "        }\n"
    "        self.v = Vec::new();\n"
    "        self.state = 2;\n"
    "    }\n"
    "}\n\n";

// The text reports its errors through qb_fault, so the output of rs_fault has to be in the same
// program.
void rs_block_type(strbuf *out) { strbuf_append_str(out, block_type); }

// Default is written out because the standard library does not provide it for arrays of arbitrary
// N. The text first goes through qb_string_write with N as its room; the min(N) after it keeps the
// slice copy in bounds whatever length comes back. Reading is lossy, so bytes that end inside a
// character give a replacement character instead of a panic.
static const char text_element[] =
    "// a String element: N bytes of room, the text's length\n"
    "#[derive(Clone, Copy)]\n"
    "struct QbText<const N: usize> { b: [u8; N], len: usize }\n"
    "impl<const N: usize> Default for QbText<N> {\n"
    "    fn default() -> Self {\n"
    "        QbText { b: [0u8; N], len: 0 }\n"
    "    }\n"
    "}\n"
    "impl<const N: usize> QbText<N> {\n"
    "    fn of(qb_t: String, qb_w: &str) -> Self {\n"
    "        let mut qb_s = String::new();\n"
    "        qb_string_write(qb_t, &mut qb_s, N, false, qb_w);\n"
    "        let mut qb_r = Self::default();\n"
    "        let qb_k = qb_s.len().min(N);\n"
    "        qb_r.b[..qb_k].copy_from_slice(&qb_s.as_bytes()[..qb_k]);\n"
    "        qb_r.len = qb_k;\n"
    "        qb_r\n"
    "    }\n"
    "    fn text(&self) -> String {\n"
    "        String::from_utf8_lossy(&self.b[..self.len]).into_owned()\n"
    "    }\n"
    "}\n\n";

// QbText derives Clone and implements Default, the two traits QbBlock asks of its element type.
void rs_text_element(strbuf *out) { strbuf_append_str(out, text_element); }

// Writes an impl block only, so the State struct must already have qb_alive, qb_entities and one
// qb_has_ vector per component, each with room for QB_ENTITIES slots.
void rs_entities(strbuf *out, const project_context *ctx) {
    // Components are taken from the root, so a nested context yields the same flags as the root
    // itself.
    const project_context *root = project_root(ctx);
    // The search takes the lowest free slot. qb_entities is a high-water mark that grows only when
    // no earlier slot is free and never shrinks: with slots 0 and 1 used and 1 despawned, the next
    // spawn returns 1 and the mark stays 2. The limit is tested before qb_alive is written; with
    // 1000 live entities the index reaches 1000 and the program exits.
    strbuf_append_str(out,
                      "\nconst QB_ENTITIES: i64 = 1000;\n"
                      "thread_local! {\n"
                      "    // the place of the spawn that may fail\n"
                      "    static QB_HERE: std::cell::Cell<&'static str> = std::cell::Cell::new(\"\");\n"
                      "}\n"
                      "impl State {\n"
                      "    // a free slot for a new entity, with no components yet\n"
                      "    fn qb_spawn(&mut self) -> i64 {\n"
                      "        let mut qb_e: i64 = 0;\n"
                      "        while qb_e < self.qb_entities && self.qb_alive[qb_e as usize] {\n"
                      "            qb_e += 1;\n"
                      "        }\n"
                      "        if qb_e >= QB_ENTITIES {\n"
                      "            QB_HERE.with(|qb_h| eprintln!(\"{}: more than {} entities\", qb_h.get(), QB_ENTITIES));\n"
                      "            std::process::exit(1);\n"
                      "        }\n"
                      "        if qb_e == self.qb_entities {\n"
                      "            self.qb_entities += 1;\n"
                      "        }\n"
                      "        self.qb_alive[qb_e as usize] = true;\n");
    // Flags are cleared at spawn because despawn touches only qb_alive. Without these lines a
    // reused slot would start with the components of the entity that had it before.
    for (const component_decl &c : root->components)
        strbuf_appendf(out, "        self.qb_has_%s[qb_e as usize] = false;\n", c.c_name.c_str());
    // Despawn ignores handles below 0 or at and above the mark, so a bad handle does not index out
    // of bounds. The slot's component flags stay as they were.
    strbuf_append_str(out,
                      "        qb_e\n"
                      "    }\n"
                      "    fn qb_despawn(&mut self, qb_e: i64) {\n"
                      "        if qb_e >= 0 && qb_e < self.qb_entities {\n"
                      "            self.qb_alive[qb_e as usize] = false;\n"
                      "        }\n"
                      "    }\n"
                      "}\n");
}

// Names arrive as place|name and are split at the last bar, so a|b|c gives a|b and c; without a
// bar the place is empty. An index is tested for negative before the cast to u64, where it would
// look huge, and must be below the current length, not the capacity. qb_bytes_of accepts a source
// exactly as long as the capacity. Text ends at the first zero byte or, if there is none, at the
// end of the slice; invalid UTF-8 after that zero is not looked at.
static const char bytes_helpers[] =
    "\n#[allow(dead_code)]\n"
    "fn qb_split(qb_name: &str) -> (&str, &str) {\n"
    "    match qb_name.rfind('|') {\n"
    "        Some(qb_k) => (&qb_name[..qb_k], &qb_name[qb_k + 1..]),\n"
    "        None => (\"\", qb_name),\n"
    "    }\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_of(qb_src: &[u8], qb_cap: usize, qb_name: &str) -> Vec<u8> {\n"
    "    if qb_src.len() > qb_cap {\n"
    "        let (qb_w, qb_n) = qb_split(qb_name);\n"
    "        eprintln!(\"{}: bytes {} is full ({})\", qb_w, qb_n, qb_cap);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    qb_src.to_vec()\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_check(qb_len: usize, qb_i: i64, qb_name: &str) -> usize {\n"
    "    if qb_i < 0 || qb_i as u64 >= qb_len as u64 {\n"
    "        let (qb_w, qb_n) = qb_split(qb_name);\n"
    "        eprintln!(\"{}: index {} is outside {} (length {})\", qb_w, qb_i, qb_n, qb_len);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    qb_i as usize\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_at(qb_b: &[u8], qb_i: i64, qb_name: &str) -> u8 {\n"
    "    qb_b[qb_bytes_check(qb_b.len(), qb_i, qb_name)]\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_mut<'qb_a>(qb_b: &'qb_a mut Vec<u8>, qb_i: i64, qb_name: &str) -> &'qb_a mut u8 {\n"
    "    let qb_k = qb_bytes_check(qb_b.len(), qb_i, qb_name);\n"
    "    &mut qb_b[qb_k]\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_text(qb_b: &[u8], qb_where: &str) -> String {\n"
    "    let qb_end = qb_b.iter().position(|&qb_c| qb_c == 0).unwrap_or(qb_b.len());\n"
    "    match std::str::from_utf8(&qb_b[..qb_end]) {\n"
    "        Ok(qb_t) => qb_t.to_string(),\n"
    "        Err(_) => {\n"
    "            eprintln!(\"{}: invalid UTF-8 in text(Bytes)\", qb_where);\n"
    "            std::process::exit(1);\n"
    "        }\n"
    "    }\n"
    "}\n";

// These helpers print and exit by themselves, without qb_fault. The number helpers below call
// qb_split from this text, so a program with those needs this one too.
void rs_bytes_helpers(strbuf *out) { strbuf_append_str(out, bytes_helpers); }

// The position is compared with the length before the subtraction, which therefore cannot wrap.
// Length 3, position 2 and a need of 2 leaves 1 byte and exits; position 3 with a need of 0
// passes, since the end itself is a valid start.
static const char bytes_need[] =
    "\nfn qb_bytes_need(qb_len: usize, qb_at_: i64, qb_n: usize, qb_what: &str, qb_name: &str) -> usize {\n"
    "    if qb_at_ < 0 || qb_at_ as u64 > qb_len as u64 || qb_len - (qb_at_ as usize) < qb_n {\n"
    "        let (qb_w, qb_v) = qb_split(qb_name);\n"
    "        eprintln!(\"{}: {} at {} needs {} bytes, {} has length {}\", qb_w, qb_what, qb_at_, qb_n, qb_v, qb_len);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    qb_at_ as usize\n"
    "}\n";

// Written whenever a width is set, read or not.
static const char bytes_put[] =
    "\n#[allow(dead_code)]\n"
    "fn qb_bytes_put(qb_b: &mut Vec<u8>, qb_cap: usize, qb_at_: i64, qb_src: &[u8], qb_name: &str) {\n"
    "    let (qb_w, qb_v) = qb_split(qb_name);\n"
    "    if qb_at_ < 0 || qb_at_ as u64 > qb_b.len() as u64 {\n"
    "        eprintln!(\"{}: index {} is outside {} (length {})\", qb_w, qb_at_, qb_v, qb_b.len());\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    let qb_at_ = qb_at_ as usize;\n"
    "    if qb_src.len() > qb_cap || qb_at_ > qb_cap - qb_src.len() {\n"
    "        eprintln!(\"{}: bytes {} is full ({})\", qb_w, qb_v, qb_cap);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    if qb_at_ + qb_src.len() > qb_b.len() {\n"
    "        qb_b.resize(qb_at_ + qb_src.len(), 0);\n"
    "    }\n"
    "    qb_b[qb_at_..qb_at_ + qb_src.len()].copy_from_slice(qb_src);\n"
    "}\n";

// The Rust spelling in type serves both as a type and as part of the helper names, so two widths
// with the same spelling would define the same function twice.
struct rs_width {
    const char *type;
    int bits;
    int is_unsigned;
};

// Rows 0 to 8, then plain Int as bit 9.
static rs_width width_of(int bit) {
    // Answered before the table is touched, which has no row for this bit. Other values are used
    // as an index unchecked, so callers must stay within 0 to 9.
    if (bit == 9) return {"i64", 64, 0};
    const fixed_width_type &row = fixed_width_types[bit];
    return {row.rust_type, row.bits, row.is_unsigned};
}

// Writes one checked reader. A signed 16-bit row with order big gives qb_get_i16_big, which asks
// qb_bytes_need for 2 bytes and converts with i16::from_be_bytes.
static void reader(strbuf *out, const rs_width &w, const char *order) {
    int bytes = w.bits / 8;
    // This name appears only in the error message and is built from sign and bit count, not from
    // the Rust type: a u16 reader reports uint16_big.
    std::string what = std::string(w.is_unsigned ? "u" : "") + "int" + std::to_string(w.bits) + "_" + order;
    // The bytes are copied into a fixed array because from_be_bytes and from_le_bytes take an
    // array, not a slice. The first letter of order picks between them, so an order not starting
    // with b reads little-endian.
    strbuf_appendf(out,
                   "\nfn qb_get_%s_%s(qb_b: &[u8], qb_at_: i64, qb_name: &str) -> %s {\n"
                   "    let qb_k = qb_bytes_need(qb_b.len(), qb_at_, %d, \"%s\", qb_name);\n"
                   "    let mut qb_a = [0u8; %d];\n"
                   "    qb_a.copy_from_slice(&qb_b[qb_k..qb_k + %d]);\n"
                   "    %s::from_%s_bytes(qb_a)\n"
                   "}\n",
                   w.type, order, w.type, bytes, what.c_str(), bytes, bytes, w.type, order[0] == 'b' ? "be" : "le");
}

// Bit n of a mask selects width n, and a helper is written only if its bit is set. With all masks
// zero nothing is written.
void rs_number_support(strbuf *out, unsigned get_big, unsigned get_little, unsigned put_mask, unsigned shl,
                       unsigned shr) {
    // Both byte orders share this check, so it is written once, and only if some reader will call
    // it.
    if (get_big || get_little) strbuf_append_str(out, bytes_need);
    // The mask is tested only for being nonzero: qb_bytes_put takes bytes that are already
    // converted, so one helper serves all widths. A write may start at the length, which appends,
    // but not past it, and must end within the capacity. At length 3 and capacity 8, two bytes at
    // 3 make the length 5. The source length is compared with the capacity before the subtraction,
    // so that cannot wrap.
    if (put_mask) strbuf_append_str(out, bytes_put);
    for (int bit = 0; bit <= 9; bit++) {
        if (get_big & (1u << bit)) reader(out, width_of(bit), "big");
        if (get_little & (1u << bit)) reader(out, width_of(bit), "little");
    }
    // A second loop keeps the shift helpers together after the readers.
    for (int bit = 0; bit <= 9; bit++) {
        rs_width w = width_of(bit);
        // Rust treats a shift by the full width or more as an overflow, which panics in checked
        // builds. The helper tests the count first and gives 0 for a negative or too large one.
        if (shl & (1u << bit))
            strbuf_appendf(out,
                           "\nfn qb_shl_%s(qb_a: %s, qb_n: i64) -> %s {\n"
                           "    if qb_n < 0 || qb_n >= %s::BITS as i64 { 0 } else { qb_a << qb_n }\n"
                           "}\n",
                           w.type, w.type, w.type, w.type);
        // A signed value shifted right past its width ends as its sign: -8 by 70 gives -1 and 8 by
        // 70 gives 0. Unsigned types give 0. A negative count takes the same branch.
        if (shr & (1u << bit))
            strbuf_appendf(out,
                           "\nfn qb_shr_%s(qb_a: %s, qb_n: i64) -> %s {\n"
                           "    if qb_n < 0 || qb_n >= %s::BITS as i64 { %s } else { qb_a >> qb_n }\n"
                           "}\n",
                           w.type, w.type, w.type, w.type, w.is_unsigned ? "0" : "if qb_a < 0 { -1 } else { 0 }");
    }
}

// AtomicBool, AtomicI64, AtomicU8, ...
static std::string atomic_type(const value_decl &v) {
    // A type code other than TYPE_INT keeps this base and becomes AtomicBool.
    std::string base = "Bool";
    if (v.code == TYPE_INT) {
        // An index outside the fixed-width table means plain Int, stored as i64. Raising the first
        // letter turns u8 into U8, which completes AtomicU8.
        base = v.index >= 0 && v.index < FIXED_WIDTH_COUNT ? fixed_width_types[v.index].rust_type : "i64";
        base[0] = (char)std::toupper((unsigned char)base[0]);
    }
    return "std::sync::atomic::Atomic" + base;
}

// Atomics are written as statics instead of State fields: they can be changed through a shared
// reference, so threads reach them without a lock.
void rs_atomics(strbuf *out, project_context *ctx) {
    for (const value_decl &v : ctx->values) {
        if (!v.is_atomic) continue;
        std::string type = atomic_type(v);
        // All these statics share one Rust namespace, so state_field has to differ between modules
        // and instances. The lint is silenced because the names are lower case.
        strbuf_appendf(out, "#[allow(non_upper_case_globals)]\nstatic qb_atomic_%s: %s = %s::new(",
                       v.state_field.c_str(), type.c_str(), type.c_str());
        // A static's initial value must be a constant expression in Rust, so the literal written
        // here has to be one.
        gen_rust_initial_literal(out, ctx, v.code, v.target, v.index, v.size, v.is_list, v.value);
        strbuf_append_str(out, ");\n");
    }
    // Each instance is a context of its own with its own values, so a module with two instances
    // gets two sets of statics.
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) rs_atomics(out, instance.get());
}

void rs_guards(strbuf *out, const project_context *ctx, provider *const *providers) {
    // The position in the ability list becomes the number in QbGuard and QB_GUARD_, so numbers can
    // have gaps and change when abilities are inserted before a guard.
    for (size_t n = 0; n < ctx->abilities.size(); n++) {
        const ability_decl &a = ctx->abilities[n];
        // The provider index is bounds-checked here, before the next line uses it on the providers
        // array.
        if (a.kind != "guard" || a.provider_index < 0 || a.provider_index >= gen_context.provider_count) continue;
        // Guards of other providers get neither struct nor static from this function.
        if (!provider_is_builtin(providers[a.provider_index]->source.c_str())) continue;
        int g = (int)n;
        strbuf_appendf(out, "#[derive(Default)]\nstruct QbGuard%d {\n", g);
        // guard_ref is the guard's index plus one, so 0 matches no guard. The guard at index 0
        // collects the values with guard_ref 1.
        for (const value_decl &v : ctx->values)
            if (v.guard_ref == g + 1)
                strbuf_appendf(out, "    v_%s: %s,\n", v.state_field.c_str(), rust_state_field_type(ctx, &v).c_str());
        // LazyLock builds the contents at first use, so the initial values may need run-time work,
        // unlike those of the atomics.
        strbuf_appendf(out,
                       "}\nstatic QB_GUARD_%d: std::sync::LazyLock<std::sync::Mutex<QbGuard%d>> = "
                       "std::sync::LazyLock::new(|| std::sync::Mutex::new(QbGuard%d {\n",
                       g, g, g);
        // The filter must match the one for the struct above: a Rust struct literal has to set
        // each field once, and a difference would stop main.rs from compiling. A guard without
        // values gives an empty struct and an empty literal.
        for (const value_decl &v : ctx->values) {
            if (v.guard_ref != g + 1) continue;
            strbuf_appendf(out, "    v_%s: ", v.state_field.c_str());
            gen_rust_initial_literal(out, ctx, v.code, v.target, v.index, v.size, v.is_list, v.value);
            strbuf_append_str(out, ",\n");
        }
        strbuf_append_str(out, "}));\n");
    }
}
