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

void rs_fault(strbuf *out, int threads) {
    strbuf_append_str(out,
                      "// every stop of the program: where it happened, the reason, status 1 (language 8.8.2)\n"
                      "#[allow(dead_code)]\n"
                      "fn qb_fault(where_: &str, reason: std::fmt::Arguments) -> ! {\n"
                      "    use std::io::Write;\n");
    // Never unlocked before the exit: two threads that fault print one
    // message.
    if (threads)
        strbuf_append_str(out,
                          "    static LOCK: std::sync::Mutex<()> = std::sync::Mutex::new(());\n"
                          "    let _guard = LOCK.lock().unwrap_or_else(|e| e.into_inner());\n");
    strbuf_append_str(out,
                      "    let _ = writeln!(std::io::stderr(), \"{}: {}\", where_, reason);\n"
                      "    std::process::exit(1)\n"
                      "}\n\n");
}

static const char block_type[] =
    "// Blocks: checked heap storage (language 7.10); state 0 not allocated, 1 allocated, 2 released\n"
    "#[derive(Default)]\n"
    "struct QbBlock<T> { v: Vec<T>, state: u8 }\n"
    "#[allow(dead_code)]\n"
    "impl<T: Clone + Default> QbBlock<T> {\n"
    "    fn live(&self, w: &str, n: &str) {\n"
    "        if self.state == 0 {\n"
    "            qb_fault(w, format_args!(\"block {} is used before allocate\", n));\n"
    "        }\n"
    "        if self.state == 2 {\n"
    "            qb_fault(w, format_args!(\"block {} is used after release\", n));\n"
    "        }\n"
    "    }\n"
    "    fn index(&self, i: i128, w: &str, n: &str) -> usize {\n"
    "        self.live(w, n);\n"
    "        if i < 0 || i >= self.v.len() as i128 {\n"
    "            qb_fault(w, format_args!(\"index {} is outside {} (length {})\", i, n, self.v.len()));\n"
    "        }\n"
    "        i as usize\n"
    "    }\n"
    "    fn get(&self, i: i128, w: &str, n: &str) -> T {\n"
    "        let k = self.index(i, w, n);\n"
    "        self.v[k].clone()\n"
    "    }\n"
    "    fn put(&mut self, i: i128, x: T, w: &str, n: &str) {\n"
    "        let k = self.index(i, w, n);\n"
    "        self.v[k] = x;\n"
    "    }\n"
    "    fn at_mut(&mut self, i: i128, w: &str, n: &str) -> &mut T {\n"
    "        let k = self.index(i, w, n);\n"
    "        &mut self.v[k]\n"
    "    }\n"
    "    fn length(&self, w: &str, n: &str) -> i64 {\n"
    "        self.live(w, n);\n"
    "        self.v.len() as i64\n"
    "    }\n"
    "    fn resize(&mut self, c: i128, allocate: bool, w: &str, n: &str) {\n"
    "        if allocate && self.state == 1 {\n"
    "            qb_fault(w, format_args!(\"block {} is already allocated; resize it or release it first\", n));\n"
    "        }\n"
    "        if !allocate {\n"
    "            self.live(w, n);\n"
    "        }\n"
    "        if c < 0 || c > 4294967295 {\n"
    "            qb_fault(w, format_args!(\"count {} for block {} is outside 0 to 4294967295\", c, n));\n"
    "        }\n"
    "        if allocate {\n"
    "            self.state = 1;\n"
    "        }\n"
    "        let c = c as usize;\n"
    "        if c == 0 {\n"
    "            self.v = Vec::new();\n"
    "            return;\n"
    "        }\n"
    "        if c > self.v.capacity() {\n"
    "            let len = self.v.len();\n"
    "            let room = std::cmp::max(self.v.capacity().saturating_mul(2), c);\n"
    "            if self.v.try_reserve_exact(room - len).is_err() && self.v.try_reserve_exact(c - len).is_err() {\n"
    "                qb_fault(w, format_args!(\"cannot allocate {} elements for block {}\", c, n));\n"
    "            }\n"
    "        }\n"
    "        self.v.resize(c, T::default());\n"
    "    }\n"
    "    fn release(&mut self, w: &str, n: &str) {\n"
    "        if self.state == 0 {\n"
    "            qb_fault(w, format_args!(\"block {} is released before allocate\", n));\n"
    "        }\n"
    "        if self.state == 2 {\n"
    "            qb_fault(w, format_args!(\"block {} is released twice\", n));\n"
    "        }\n"
    "        self.v = Vec::new();\n"
    "        self.state = 2;\n"
    "    }\n"
    "}\n\n";

void rs_block_type(strbuf *out) { strbuf_append_str(out, block_type); }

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
    "    fn of(t: String, w: &str) -> Self {\n"
    "        let mut s = String::new();\n"
    "        qb_string_write(t, &mut s, N, false, w);\n"
    "        let mut r = Self::default();\n"
    "        let k = s.len().min(N);\n"
    "        r.b[..k].copy_from_slice(&s.as_bytes()[..k]);\n"
    "        r.len = k;\n"
    "        r\n"
    "    }\n"
    "    fn text(&self) -> String {\n"
    "        String::from_utf8_lossy(&self.b[..self.len]).into_owned()\n"
    "    }\n"
    "}\n\n";

void rs_text_element(strbuf *out) { strbuf_append_str(out, text_element); }

void rs_entities(strbuf *out, const project_context *ctx) {
    const project_context *root = project_root(ctx);
    strbuf_append_str(out,
                      "\nconst QB_ENTITIES: i64 = 1000;\n"
                      "thread_local! {\n"
                      "    // the place of the spawn that may fail\n"
                      "    static QB_HERE: std::cell::Cell<&'static str> = std::cell::Cell::new(\"\");\n"
                      "}\n"
                      "impl State {\n"
                      "    // a free slot for a new entity, with no components yet\n"
                      "    fn qb_spawn(&mut self) -> i64 {\n"
                      "        let mut e: i64 = 0;\n"
                      "        while e < self.qb_entities && self.qb_alive[e as usize] {\n"
                      "            e += 1;\n"
                      "        }\n"
                      "        if e >= QB_ENTITIES {\n"
                      "            QB_HERE.with(|h| eprintln!(\"{}: more than {} entities\", h.get(), QB_ENTITIES));\n"
                      "            std::process::exit(1);\n"
                      "        }\n"
                      "        if e == self.qb_entities {\n"
                      "            self.qb_entities += 1;\n"
                      "        }\n"
                      "        self.qb_alive[e as usize] = true;\n");
    for (const component_decl &c : root->components)
        strbuf_appendf(out, "        self.qb_has_%s[e as usize] = false;\n", c.c_name.c_str());
    strbuf_append_str(out,
                      "        e\n"
                      "    }\n"
                      "    fn qb_despawn(&mut self, e: i64) {\n"
                      "        if e >= 0 && e < self.qb_entities {\n"
                      "            self.qb_alive[e as usize] = false;\n"
                      "        }\n"
                      "    }\n"
                      "}\n");
}

static const char bytes_helpers[] =
    "\n#[allow(dead_code)]\n"
    "fn qb_split(name: &str) -> (&str, &str) {\n"
    "    match name.rfind('|') {\n"
    "        Some(k) => (&name[..k], &name[k + 1..]),\n"
    "        None => (\"\", name),\n"
    "    }\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_of(src: &[u8], cap: usize, name: &str) -> Vec<u8> {\n"
    "    if src.len() > cap {\n"
    "        let (w, n) = qb_split(name);\n"
    "        eprintln!(\"{}: bytes {} is full ({})\", w, n, cap);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    src.to_vec()\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_check(len: usize, i: i64, name: &str) -> usize {\n"
    "    if i < 0 || i as u64 >= len as u64 {\n"
    "        let (w, n) = qb_split(name);\n"
    "        eprintln!(\"{}: index {} is outside {} (length {})\", w, i, n, len);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    i as usize\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_at(b: &[u8], i: i64, name: &str) -> u8 {\n"
    "    b[qb_bytes_check(b.len(), i, name)]\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_mut<'a>(b: &'a mut Vec<u8>, i: i64, name: &str) -> &'a mut u8 {\n"
    "    let k = qb_bytes_check(b.len(), i, name);\n"
    "    &mut b[k]\n"
    "}\n"
    "#[allow(dead_code)]\n"
    "fn qb_bytes_text(b: &[u8], where_: &str) -> String {\n"
    "    let end = b.iter().position(|&c| c == 0).unwrap_or(b.len());\n"
    "    match std::str::from_utf8(&b[..end]) {\n"
    "        Ok(t) => t.to_string(),\n"
    "        Err(_) => {\n"
    "            eprintln!(\"{}: invalid UTF-8 in text(Bytes)\", where_);\n"
    "            std::process::exit(1);\n"
    "        }\n"
    "    }\n"
    "}\n";

void rs_bytes_helpers(strbuf *out) { strbuf_append_str(out, bytes_helpers); }

static const char bytes_need[] =
    "\nfn qb_bytes_need(len: usize, at: i64, n: usize, what: &str, name: &str) -> usize {\n"
    "    if at < 0 || at as u64 > len as u64 || len - (at as usize) < n {\n"
    "        let (w, v) = qb_split(name);\n"
    "        eprintln!(\"{}: {} at {} needs {} bytes, {} has length {}\", w, what, at, n, v, len);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    at as usize\n"
    "}\n";

// Written whenever a width is set, read or not.
static const char bytes_put[] =
    "\n#[allow(dead_code)]\n"
    "fn qb_bytes_put(b: &mut Vec<u8>, cap: usize, at: i64, src: &[u8], name: &str) {\n"
    "    let (w, v) = qb_split(name);\n"
    "    if at < 0 || at as u64 > b.len() as u64 {\n"
    "        eprintln!(\"{}: index {} is outside {} (length {})\", w, at, v, b.len());\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    let at = at as usize;\n"
    "    if src.len() > cap || at > cap - src.len() {\n"
    "        eprintln!(\"{}: bytes {} is full ({})\", w, v, cap);\n"
    "        std::process::exit(1);\n"
    "    }\n"
    "    if at + src.len() > b.len() {\n"
    "        b.resize(at + src.len(), 0);\n"
    "    }\n"
    "    b[at..at + src.len()].copy_from_slice(src);\n"
    "}\n";

struct rs_width {
    const char *type;
    int bits;
    int is_unsigned;
};

// Rows 0 to 8, then plain Int as bit 9.
static rs_width width_of(int bit) {
    if (bit == 9) return {"i64", 64, 0};
    const fixed_width_type &row = fixed_width_types[bit];
    return {row.rust_type, row.bits, row.is_unsigned};
}

static void reader(strbuf *out, const rs_width &w, const char *order) {
    int bytes = w.bits / 8;
    std::string what = std::string(w.is_unsigned ? "u" : "") + "int" + std::to_string(w.bits) + "_" + order;
    strbuf_appendf(out,
                   "\nfn qb_get_%s_%s(b: &[u8], at: i64, name: &str) -> %s {\n"
                   "    let k = qb_bytes_need(b.len(), at, %d, \"%s\", name);\n"
                   "    let mut a = [0u8; %d];\n"
                   "    a.copy_from_slice(&b[k..k + %d]);\n"
                   "    %s::from_%s_bytes(a)\n"
                   "}\n",
                   w.type, order, w.type, bytes, what.c_str(), bytes, bytes, w.type, order[0] == 'b' ? "be" : "le");
}

void rs_number_support(strbuf *out, unsigned get_big, unsigned get_little, unsigned put_mask, unsigned shl,
                       unsigned shr) {
    if (get_big || get_little) strbuf_append_str(out, bytes_need);
    if (put_mask) strbuf_append_str(out, bytes_put);
    for (int bit = 0; bit <= 9; bit++) {
        if (get_big & (1u << bit)) reader(out, width_of(bit), "big");
        if (get_little & (1u << bit)) reader(out, width_of(bit), "little");
    }
    for (int bit = 0; bit <= 9; bit++) {
        rs_width w = width_of(bit);
        if (shl & (1u << bit))
            strbuf_appendf(out,
                           "\nfn qb_shl_%s(a: %s, n: i64) -> %s {\n"
                           "    if n < 0 || n >= %s::BITS as i64 { 0 } else { a << n }\n"
                           "}\n",
                           w.type, w.type, w.type, w.type);
        if (shr & (1u << bit))
            strbuf_appendf(out,
                           "\nfn qb_shr_%s(a: %s, n: i64) -> %s {\n"
                           "    if n < 0 || n >= %s::BITS as i64 { %s } else { a >> n }\n"
                           "}\n",
                           w.type, w.type, w.type, w.type, w.is_unsigned ? "0" : "if a < 0 { -1 } else { 0 }");
    }
}

// AtomicBool, AtomicI64, AtomicU8, ...
static std::string atomic_type(const value_decl &v) {
    std::string base = "Bool";
    if (v.code == TYPE_INT) {
        base = v.index >= 0 && v.index < FIXED_WIDTH_COUNT ? fixed_width_types[v.index].rust_type : "i64";
        base[0] = (char)std::toupper((unsigned char)base[0]);
    }
    return "std::sync::atomic::Atomic" + base;
}

void rs_atomics(strbuf *out, project_context *ctx) {
    for (const value_decl &v : ctx->values) {
        if (!v.is_atomic) continue;
        std::string type = atomic_type(v);
        strbuf_appendf(out, "#[allow(non_upper_case_globals)]\nstatic qb_atomic_%s: %s = %s::new(",
                       v.state_field.c_str(), type.c_str(), type.c_str());
        gen_rust_initial_literal(out, ctx, v.code, v.target, v.index, v.size, v.is_list, v.value);
        strbuf_append_str(out, ");\n");
    }
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) rs_atomics(out, instance.get());
}

void rs_guards(strbuf *out, const project_context *ctx, provider *const *providers) {
    for (size_t n = 0; n < ctx->abilities.size(); n++) {
        const ability_decl &a = ctx->abilities[n];
        if (a.kind != "guard" || a.provider_index < 0 || a.provider_index >= gen_context.provider_count) continue;
        if (!provider_is_builtin(providers[a.provider_index]->source.c_str())) continue;
        int g = (int)n;
        strbuf_appendf(out, "#[derive(Default)]\nstruct QbGuard%d {\n", g);
        for (const value_decl &v : ctx->values)
            if (v.guard_ref == g + 1)
                strbuf_appendf(out, "    v_%s: %s,\n", v.state_field.c_str(), rust_state_field_type(ctx, &v).c_str());
        strbuf_appendf(out,
                       "}\nstatic QB_GUARD_%d: std::sync::LazyLock<std::sync::Mutex<QbGuard%d>> = "
                       "std::sync::LazyLock::new(|| std::sync::Mutex::new(QbGuard%d {\n",
                       g, g, g);
        for (const value_decl &v : ctx->values) {
            if (v.guard_ref != g + 1) continue;
            strbuf_appendf(out, "    v_%s: ", v.state_field.c_str());
            gen_rust_initial_literal(out, ctx, v.code, v.target, v.index, v.size, v.is_list, v.value);
            strbuf_append_str(out, ",\n");
        }
        strbuf_append_str(out, "}));\n");
    }
}
