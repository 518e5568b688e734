// Runtime support texts for numbers, atomic and guarded values, and the
// late texts (the text stack and qb_ftext) spliced in at the end of a run.
#include <cctype>
#include <cstring>

#include "check/check.h"
#include "gen/c_decls.h"
#include "gen/c_support.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust_support.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// Mask bit b: rows 0 to 8, then 9 for plain Int.
struct whole_type {
    const char *c_type;
    const char *name;       // short name in helper names
    const char *word;       // the language's function word: int16, uint32, int64
    int is_unsigned;
    int bits;
    // min is signed and max unsigned, so that one record can hold both the lowest int64 and the
    // highest uint64.
    int64_t min;
    uint64_t max;
};

// Bit 9 has no row in fixed_width_types, so it is answered before the table is indexed; other bits
// must be valid row numbers.
whole_type whole_type_of(int bit) {
    if (bit == 9) return {"long", "i64", "int64", 0, 64, INT64_MIN, (uint64_t)INT64_MAX};
    const fixed_width_type &r = fixed_width_types[bit];
    // The record returned points into this buffer, so it is static, with one row for each width:
    // asking for a second width leaves the first one's word intact. UInt64 becomes uint64, and a
    // name longer than 15 characters would be cut.
    static char words[FIXED_WIDTH_COUNT][16];
    char *w = words[bit];
    size_t k = 0;
    for (const char *p = r.name; *p && k + 1 < sizeof words[bit]; p++) w[k++] = (char)tolower((unsigned char)*p);
    w[k] = 0;
    return {r.c_type, r.rust_type, w, r.is_unsigned, r.bits, r.min, r.max};
}

// C has no negative literals: 9223372036854775808 would have to fit in a long long before the
// minus applies, and it does not. The lowest value is therefore written as a subtraction; others
// are plain, such as -128LL.
std::string min_literal(int64_t min) {
    if (min == INT64_MIN) return "(-9223372036854775807LL - 1)";
    return strprintf("%lldLL", (long long)min);
}

void conversions(strbuf *out, int mask) {
    if (!mask) return;
    strbuf_append_str(out,
                      "\n/* decimal to whole number: NaN is 0, out of range takes the nearest end (as Rust's as "
                      "does) */\n");
    for (int bit = 0; bit <= 9; bit++) {
        // ROW_FLOAT64 has a bit in the mask like the other rows but is not a whole number, so no
        // helper is made for it.
        if (!(mask & (1 << bit)) || bit == ROW_FLOAT64) continue;
        whole_type t = whole_type_of(bit);
        // The range tests come before the cast because casting NaN or an out-of-range double to an
        // integer is undefined in C. For int8, 300.5 is at least 127.0 and gives 127; 2.5 passes
        // both tests and is cut to 2. For 64 bits the upper limit rounds up to 2^63 or 2^64 as a
        // double, so whatever is below it fits the cast.
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline %s qb_to_%s(double x) { return x != x ? 0 : x <= %lld.0 ? (%s)%s : x >= %llu.0 ? "
                       "(%s)%lluULL : (%s)x; }\n",
                       t.c_type, t.name, (long long)t.min, t.c_type, min_literal(t.min).c_str(),
                       (unsigned long long)t.max, t.c_type, (unsigned long long)t.max, t.c_type);
    }
}

// Left shifts run in an unsigned type, since shifting a negative number or into the sign bit is
// undefined for signed ones. The 8 and 16 bit widths use uint32_t, because C would promote their
// own unsigned types to signed int.
const char *shift_carrier(int bit) {
    if (bit == ROW_SIZE) return "size_t";
    if (bit == 9) return "unsigned long";
    return fixed_width_types[bit].bits <= 32 ? "uint32_t" : "uint64_t";
}

// Left and right shifts have separate masks, so a program gets only the directions it uses. The
// generated code tests the amount before shifting, because C leaves a negative amount or one of at
// least the width undefined.
void shifts(strbuf *out, int shl, int shr) {
    if (!shl && !shr) return;
    strbuf_append_str(out,
                      "\n/* shifts: an amount outside 0 to width - 1 shifts every bit out (as the Rust build does) */\n");
    for (int bit = 0; bit <= 9; bit++) {
        if (bit == ROW_FLOAT64) continue;
        whole_type t = whole_type_of(bit);
        const char *T = t.c_type, *S = t.name;
        if (shl & (1 << bit))
            strbuf_appendf(out,
                           "__attribute__((unused)) static inline %s qb_shl_%s(%s a, long long n) { return n < 0 || n >= (long long)(sizeof(%s) "
                           "* 8) ? 0 : (%s)((%s)a << n); }\n",
                           T, S, T, T, T, shift_carrier(bit));
        if (!(shr & (1 << bit))) continue;
        // C lets the compiler choose what >> does to a negative number, so a signed value is
        // complemented, shifted as a non-negative one and complemented back: -8 by 1 goes to 7, 3
        // and then -4. A too large amount leaves only copies of the sign, -1 or 0.
        if (t.is_unsigned)
            strbuf_appendf(out,
                           "__attribute__((unused)) static inline %s qb_shr_%s(%s a, long long n) { return n < 0 || n >= (long long)(sizeof(%s) "
                           "* 8) ? 0 : (%s)(a >> n); }\n",
                           T, S, T, T, T);
        else
            strbuf_appendf(out,
                           "__attribute__((unused)) static inline %s qb_shr_%s(%s a, long long n) { return n < 0 || n >= (long long)(sizeof(%s) "
                           "* 8) ? (a < 0 ? -1 : 0) : a < 0 ? (%s)~(~a >> n) : (%s)(a >> n); }\n",
                           T, S, T, T, T, T);
    }
}

void byte_order(strbuf *out, int get_big, int get_little, int put) {
    if (!get_big && !get_little && !put) return;
    strbuf_append_str(out, "\n/* byte order: numbers built from single bytes, so the machine's own order never matters */\n");
    // The location macros come first because both checking helpers below use QB_LOC and QB_NAME in
    // their messages.
    gen_c_loc_macros(out);
    // Each read goes through this one check. It compares at with length before subtracting, so the
    // unsigned difference cannot wrap: with length 4, reading 2 bytes at 3 leaves 1 and ends the
    // program. stdout is flushed first so that earlier output is not overtaken by the message.
    if (get_big || get_little)
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline size_t qb_bytes_need(size_t length, long at, size_t n, const char *what, "
                          "const char *name) {\n"
                          "    if (at < 0 || (size_t)at > length || length - (size_t)at < n) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: %s at %ld needs %zu bytes, %s has length %zu\\n\", "
                          "QB_LOC(name), what, at, n, QB_NAME(name), length);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    return (size_t)at;\n"
                          "}\n");
    // A write may start at the current length, which appends, but not beyond it, so no gap of
    // unwritten bytes arises. Length grows only when the write ends past it: 2 bytes at 3 in a
    // value of length 4 make it 5. The zero then stored at data[length] means that data needs room
    // for cap + 1 bytes.
    if (put)
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline void qb_bytes_put(unsigned char *data, size_t *length, size_t cap, long at, "
                          "const unsigned char *src, size_t n, const char *name) {\n"
                          "    if (at < 0 || (size_t)at > *length) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: index %ld is outside %s (length %zu)\\n\", QB_LOC(name), at, "
                          "QB_NAME(name), *length);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    if ((size_t)at + n > cap) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: bytes %s is full (%zu)\\n\", QB_LOC(name), QB_NAME(name), cap);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    memcpy(data + at, src, n);\n"
                          "    if ((size_t)at + n > *length) {\n"
                          "        *length = (size_t)at + n;\n"
                          "        data[*length] = 0;\n"
                          "    }\n"
                          "}\n");
    for (int bit = 0; bit <= 9; bit++) {
        if (bit == ROW_FLOAT64) continue;
        whole_type t = whole_type_of(bit);
        int b = t.bits / 8;
        for (int big = 1; big >= 0; big--) {
            // This is the C text for how many bytes to shift byte k. For two bytes, big order
            // shifts byte 0 by 8 bits and byte 1 by none; little order does the reverse.
            std::string k = big ? strprintf("(%d - k)", b - 1) : std::string("k");
            const char *order = big ? "big" : "little";
            if ((big ? get_big : get_little) & (1 << bit)) {
                strbuf_appendf(out,
                               "__attribute__((unused)) static inline %s qb_get_%s_%s(const unsigned char *data, size_t length, long at, const "
                               "char *name) {\n"
                               "    size_t i = qb_bytes_need(length, at, %d, \"%s_%s\", name);\n"
                               "    unsigned long long u = 0;\n"
                               "    for (int k = 0; k < %d; k++) u |= (unsigned long long)data[i + k] << (8 * %s);\n",
                               t.c_type, t.name, order, b, t.word, order, b, k.c_str());
                // A signed result is computed rather than cast, since C leaves the cast of a too
                // large value to the compiler. For int16 the bytes FF FE give u = 65534; its top
                // bit is set, ~u & 65535 is 1, and -1 - 1 is -2. The mask for 64 bits is spelled
                // out because shifting 1ULL by 64 is undefined.
                if (t.is_unsigned)
                    strbuf_appendf(out, "    return (%s)u;\n}\n", t.c_type);
                else
                    strbuf_appendf(out, "    return u >> %d ? (%s)(-(long long)(~u & %lluULL) - 1) : (%s)u;\n}\n",
                                   t.bits - 1, t.c_type,
                                   t.bits == 64 ? ~0ULL : (1ULL << t.bits) - 1, t.c_type);
            }
            // The mask does not record an order, so one noted put brings both the big and the
            // little helper. The bytes are gathered in w first and handed over together, so a
            // failed check leaves the target unchanged.
            if (put & (1 << bit))
                strbuf_appendf(out,
                               "__attribute__((unused)) static inline void qb_put_%s_%s(unsigned char *data, size_t *length, size_t cap, long "
                               "at, %s v, const char *name) {\n"
                               "    unsigned long long u = (unsigned long long)v;\n"
                               "    unsigned char w[%d];\n"
                               "    for (int k = 0; k < %d; k++) w[k] = (unsigned char)(u >> (8 * %s));\n"
                               "    qb_bytes_put(data, length, cap, at, w, %d, name);\n"
                               "}\n",
                               t.name, order, t.c_type, b, b, k.c_str(), b);
        }
    }
}

void max_min(strbuf *out, int mask) {
    if (!mask) return;
    strbuf_append_str(out, "\n/* max and min whose arguments call functions: each argument runs once */\n");
    // Plain Int and Float share one set; each width has its own, so no
    // value passes through a narrower or less precise type.
    if (mask & (GEN_MASK_INT | GEN_MASK_FLOAT))
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline long qb_max_l(long a, long b) { return a > b ? a : b; }\n"
                          "__attribute__((unused)) static inline long qb_min_l(long a, long b) { return a < b ? a : b; }\n"
                          "__attribute__((unused)) static inline float qb_max_f(float a, float b) { return a > b ? a : b; }\n"
                          "__attribute__((unused)) static inline float qb_min_f(float a, float b) { return a < b ? a : b; }\n");
    // ROW_FLOAT64 is not skipped here as it is in the loops above, since max and min apply to it
    // too.
    for (int bit = 0; bit < FIXED_WIDTH_COUNT; bit++) {
        if (!(mask & (1 << bit))) continue;
        const fixed_width_type &r = fixed_width_types[bit];
        const char *T = r.c_type, *S = r.rust_type;
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline %s qb_max_%s(%s a, %s b) { return a > b ? a : b; }\n"
                       "__attribute__((unused)) static inline %s qb_min_%s(%s a, %s b) { return a < b ? a : b; }\n",
                       T, S, T, T, T, S, T, T);
    }
}

// Visitor that lets four collectors see each expression in a single walk. It reports no match so
// that the walk does not end early; the results are the masks left in gen_context.
bool note_number_calls(const expr_node *node, void *) {
    note_shift_widths(node, nullptr);
    gen_note_float_int_call(node, nullptr);
    gen_note_byte_order_call(node, nullptr);
    gen_note_min_max_call(node, nullptr);
    return false;
}

}  // namespace

void gen_c_number_masks(project_context *ctx) {
    // Only the max and min mask starts afresh here; the other masks keep the bits they already
    // have and may gain more.
    gen_context.minmax_mask = 0;
    model_any_expr(ctx, note_number_calls, nullptr);
}

// The masks must be gathered before any text is written, since they decide which helpers appear. A
// zero mask writes nothing, not even the heading comment.
void gen_c_number_support(strbuf *out, project_context *ctx) {
    gen_context_record &g = gen_context;
    gen_c_number_masks(ctx);
    conversions(out, g.to_mask);
    shifts(out, g.shl_mask, g.shr_mask);
    byte_order(out, g.get_big_mask, g.get_little_mask, g.put_mask);
    max_min(out, g.minmax_mask);
}

// Writes a project's own atomic values, then those of its module instances, each under its own
// context. The first flag belongs to one call, so the includes can appear again for an instance;
// standard headers allow that.
static void atomics_of(strbuf *out, project_context *ctx) {
    bool first = true;
    for (const value_decl &v : ctx->values) {
        if (!v.is_atomic) continue;
        if (first) strbuf_append_str(out, "#include <stdatomic.h>\n#include <stdint.h>\n");
        first = false;
        // The type name can end in a space meant for a following name; here it stands inside
        // _Atomic( ), so the space is trimmed.
        std::string type = gen_c_type_name(ctx, v.code, v.target, v.index, nullptr, 0);
        while (!type.empty() && type.back() == ' ') type.pop_back();
        // Declared even when no ability reads it.
        strbuf_appendf(out, "__attribute__((unused)) static _Atomic(%s) qb_atomic_%s = ", type.c_str(),
                       v.state_field.c_str());
        gen_c_initial_value(out, ctx, &v, v.value);
        strbuf_append_str(out, ";\n");
    }
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) atomics_of(out, instance.get());
}

void gen_atomics(strbuf *out, project_context *ctx) {
    if (gen_context.is_rust)
        rs_atomics(out, ctx);
    else
        atomics_of(out, ctx);
}

// Each guard becomes a mutex named after its index among the abilities, followed by the values it
// protects. Unlike atomics_of, this does not descend into module instances.
void gen_guards(strbuf *out, project_context *ctx, provider *const *providers) {
    if (gen_context.is_rust) {
        rs_guards(out, ctx, providers);
        return;
    }
    for (size_t n = 0; n < ctx->abilities.size(); n++) {
        const ability_decl &a = ctx->abilities[n];
        // The provider index is checked here because the next line uses it to index providers.
        if (a.kind != "guard" || a.provider_index < 0 || a.provider_index >= gen_context.provider_count) continue;
        if (!provider_is_builtin(providers[a.provider_index]->source.c_str())) continue;
        // A guard nothing locks, or a guarded value nothing reads, is no
        // reason to fail the build.
        strbuf_appendf(out,
                       "#include <pthread.h>\n__attribute__((unused)) static pthread_mutex_t qb_guard_%d = "
                       "PTHREAD_MUTEX_INITIALIZER;\n",
                       (int)n);
        for (const value_decl &v : ctx->values) {
            // guard_ref is the ability's index plus one, so 0 matches no guard: the value with
            // guard_ref 3 belongs to qb_guard_2.
            if (v.guard_ref != (int)n + 1) continue;
            std::string name = "qb_guarded_" + v.state_field;
            strbuf_appendf(out, "__attribute__((unused)) static %s = ", gen_c_declarator(ctx, &v, name.c_str()).c_str());
            gen_c_initial_value(out, ctx, &v, v.value);
            strbuf_append_str(out, ";\n");
        }
    }
}

// A mark is a NULL entry, so open and close nest: open, push a, push b, close frees b and a,
// removes the mark and leaves outer texts alone. qb_text_push formats twice, first to measure and
// then to write, and starts the argument list anew each time. The new text is stored only once
// complete, so its arguments may be earlier texts on the stack. The three closers that return a
// value take it as an argument, so it is computed before the texts it came from are freed.
static const char text_stack[] =
    "\n#include <stdarg.h>\n"
    "/* text with ${} given as a value: a stack of the texts made, each freed when the statement or the number\n"
    "   expression that made it ends (qb_text_open marks where it began, qb_text_close frees back to the mark) */\n"
    "static char **qb_texts;\n"
    "static size_t qb_ntexts, qb_captexts;\n"
    "__attribute__((unused)) static void qb_text_keep(char *t) {\n"
    "    if (qb_ntexts == qb_captexts) {\n"
    "        size_t room = qb_captexts ? qb_captexts * 2 : 16;\n"
    "        char **grown = (char **)realloc(qb_texts, room * sizeof *grown);\n"
    "        if (!grown) abort();\n"
    "        qb_texts = grown;\n"
    "        qb_captexts = room;\n"
    "    }\n"
    "    qb_texts[qb_ntexts++] = t;\n"
    "}\n"
    "__attribute__((unused)) static char *qb_text_push(const char *fmt, ...) {\n"
    "    va_list ap;\n"
    "    int n;\n"
    "    char *t;\n"
    "    va_start(ap, fmt);\n"
    "    n = vsnprintf(NULL, 0, fmt, ap);\n"
    "    va_end(ap);\n"
    "    if (n < 0) n = 0;\n"
    "    t = (char *)malloc((size_t)n + 1);\n"
    "    if (!t) abort();\n"
    "    t[0] = '\\0';\n"
    "    if (n > 0) {\n"
    "        va_start(ap, fmt);\n"
    "        vsnprintf(t, (size_t)n + 1, fmt, ap);\n"
    "        va_end(ap);\n"
    "    }\n"
    "    qb_text_keep(t);\n"
    "    return t;\n"
    "}\n"
    "__attribute__((unused)) static void qb_text_open(void) { qb_text_keep(NULL); }\n"
    "__attribute__((unused)) static void qb_text_close(void) {\n"
    "    while (qb_ntexts > 0) {\n"
    "        char *t = qb_texts[--qb_ntexts];\n"
    "        if (!t) break;\n"
    "        free(t);\n"
    "    }\n"
    "}\n"
    "__attribute__((unused)) static long long qb_text_close_ll(long long v) {\n"
    "    qb_text_close();\n"
    "    return v;\n"
    "}\n"
    "__attribute__((unused)) static unsigned long long qb_text_close_ull(unsigned long long v) {\n"
    "    qb_text_close();\n"
    "    return v;\n"
    "}\n"
    "__attribute__((unused)) static double qb_text_close_d(double v) {\n"
    "    qb_text_close();\n"
    "    return v;\n"
    "}\n";

// The longest double has 309 digits before the point; with sign, mark, six decimals and the ending
// zero that is 317 or 318 bytes, so 400 leaves room for a longer mark. A mark of several bytes
// shrinks to one point, and the rest moves left together with its ending zero. memmove is needed
// because the two ranges overlap. For inf the mark is not found and the text stays as it is.
static const char ftext_c[] =
    "\n#include <locale.h>\n"
    "/* a Float as text into buf (400 bytes): nan (never -nan), inf, -inf, or fixed notation with six decimals and a "
    "point,\n"
    "   whatever the locale's decimal mark (of any length); %f never groups digits. localeconv is not thread-safe:\n"
    "   revisit when the program has threads. */\n"
    "__attribute__((unused)) static const char *qb_ftext(char *buf, double v) {\n"
    "    const char *mark;\n"
    "    char *at;\n"
    "    size_t m;\n"
    "    if (v != v) {\n"
    "        memcpy(buf, \"nan\", 4);\n"
    "        return buf;\n"
    "    }\n"
    "    snprintf(buf, 400, \"%f\", v);\n"
    "    mark = localeconv()->decimal_point;\n"
    "    if (!mark || !*mark || strcmp(mark, \".\") == 0) return buf;\n"
    "    at = strstr(buf, mark);\n"
    "    if (!at) return buf;\n"
    "    m = strlen(mark);\n"
    "    *at = '.';\n"
    "    memmove(at + 1, at + m, strlen(at + m) + 1);\n"
    "    return buf;\n"
    "}\n";

// Rust would write NaN with capitals, so that case is answered first; infinities already come out
// as inf and -inf.
static const char ftext_rust[] =
    "\n// a Float as text: nan (never NaN), inf, -inf, or fixed notation with six decimals, as the C build\n"
    "fn qb_ftext(v: f64) -> String {\n"
    "    if v.is_nan() {\n"
    "        return String::from(\"nan\");\n"
    "    }\n"
    "    format!(\"{:.6}\", v)\n"
    "}\n";

// The tail is copied out before the buffer is cut, because appending text overwrites it. A place
// beyond the end means append. Offsets past place that a caller has kept are stale afterwards.
static void insert_at(strbuf *out, size_t place, const char *text) {
    if (place > out->len) place = out->len;
    std::string rest(out->c_str() + place, out->len - place);
    out->len = place;
    out->data[place] = '\0';
    strbuf_append_str(out, text);
    strbuf_append(out, rest.data(), rest.size());
}

// Runs once the output is complete, since the two flags are known only after the code that needs
// the texts has been written. Both texts go in at the same place, so the one inserted second ends
// up first: qb_ftext stands before the text stack. A second call would insert them again.
void gen_splice_text_support(strbuf *out) {
    gen_context_record &g = gen_context;
    if (!g.is_rust && g.text_stack_used) insert_at(out, g.late_place, text_stack);
    if (g.ftext_used) insert_at(out, g.late_place, g.is_rust ? ftext_rust : ftext_c);
}
