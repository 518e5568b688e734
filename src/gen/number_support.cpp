// Runtime support texts: C number helpers, atomic and guarded values of
// either language, and the late texts (the text stack and qb_ftext) spliced
// in at the end of a run.
#include <cctype>
#include <cstring>

#include "check/check.h"
#include "gen/c_decls.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust_support.h"
#include "gen/support.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// Mask bit b: rows 0 to 8, then 9 for plain Int.
struct whole_type {
    // The type exactly as the generated C spells it; it is both the result type and the cast in
    // the helpers below.
    const char *c_type;
    const char *name;       // short name in helper names
    // Points to static storage (a literal for plain Int, a row of the words buffer otherwise), so
    // a whole_type can be copied and kept freely.
    const char *word;       // the language's function word: int16, uint32, int64
    // Chooses between the two forms of right shift, and decides whether a number read from bytes
    // needs its sign restored.
    int is_unsigned;
    // Width in bits. byte_order divides it by 8 to get the byte count and uses bits - 1 as the
    // position of the sign bit.
    int bits;
    int64_t min;
    // Unsigned, so that the top of an unsigned 64-bit type fits. The top of a signed type is held
    // as the same positive number.
    uint64_t max;
};

// Turns a mask bit into the facts the helper writers need. Bit 9 is answered before the table is
// read, because plain Int has no row there. Callers skip ROW_FLOAT64 themselves, since nothing
// here checks that the row is a whole number type.
whole_type whole_type_of(int bit) {
    if (bit == 9) return {"long", "i64", "int64", 0, 64, INT64_MIN, (uint64_t)INT64_MAX};
    const fixed_width_type &r = fixed_width_types[bit];
    // One buffer for each row, so the word returned for one row survives a call for another. A
    // repeated call for the same row writes the same text again.
    static char words[FIXED_WIDTH_COUNT][16];
    char *w = words[bit];
    size_t k = 0;
    // Lower-cases the row's name and stops after 15 characters, which leaves room for the
    // terminator. The cast to unsigned char is needed because tolower is undefined for negative
    // values other than EOF.
    for (const char *p = r.name; *p && k + 1 < sizeof words[bit]; p++) w[k++] = (char)tolower((unsigned char)*p);
    w[k] = 0;
    return {r.c_type, r.rust_type, w, r.is_unsigned, r.bits, r.min, r.max};
}

// Writes a minimum as a C expression. C has no negative literals: -9223372036854775808 is a minus
// applied to a number too large for long long, so the lowest value is written as one less than
// -9223372036854775807.
std::string min_literal(int64_t min) {
    if (min == INT64_MIN) return "(-9223372036854775807LL - 1)";
    return strprintf("%lldLL", (long long)min);
}

// Writes one qb_to_NAME helper for each bit set in the mask. With an empty mask not even the
// heading comment is written, so programs that convert nothing keep their output unchanged.
void conversions(strbuf *out, int mask) {
    if (!mask) return;
    strbuf_append_str(out,
                      "\n/* decimal to whole number: NaN is 0, out of range takes the nearest end (as Rust's as "
                      "does) */\n");
    for (int bit = 0; bit <= 9; bit++) {
        if (!(mask & (1 << bit)) || bit == ROW_FLOAT64) continue;
        whole_type t = whole_type_of(bit);
        // NaN is tested first, because it fails both range tests and would reach the cast, which
        // is undefined for it. The ends are tested before the cast for the same reason. For a
        // signed 16-bit row 40000.0 gives 32767, -1.5 gives -1 and NaN gives 0. For 64 bits the
        // upper bound rounds up to 2 to the power 63 as a double, so each double below it still
        // fits.
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline %s qb_to_%s(double qb_x) { return qb_x != qb_x ? 0 : qb_x <= %lld.0 ? (%s)%s : qb_x >= %llu.0 ? "
                       "(%s)%lluULL : (%s)qb_x; }\n",
                       t.c_type, t.name, (long long)t.min, t.c_type, min_literal(t.min).c_str(),
                       (unsigned long long)t.max, t.c_type, (unsigned long long)t.max, t.c_type);
    }
}

// The unsigned type a left shift is done in. Shifting a negative number, or shifting into the sign
// bit, is undefined in C for signed types. Carriers of at least 32 bits also keep a narrow operand
// from being promoted to signed int. The helper casts the result back, which drops the bits above
// the width.
const char *shift_carrier(int bit) {
    if (bit == ROW_SIZE) return "size_t";
    if (bit == 9) return "unsigned long";
    return fixed_width_types[bit].bits <= 32 ? "uint32_t" : "uint64_t";
}

// Writes the shift helpers, left and right each under its own mask. The amount arrives as long
// long and is tested before the shift, because C leaves a shift by a negative amount, or by the
// width or more, undefined.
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
                           "__attribute__((unused)) static inline %s qb_shl_%s(%s qb_a, long long qb_n) { return qb_n < 0 || qb_n >= (long long)(sizeof(%s) "
                           "* 8) ? 0 : (%s)((%s)qb_a << qb_n); }\n",
                           T, S, T, T, T, shift_carrier(bit));
        if (!(shr & (1 << bit))) continue;
        // An unsigned value fills with zeros, so shifting everything out gives 0. A signed value
        // fills with its sign: shifting everything out gives -1 or 0, and a negative value is
        // complemented, shifted and complemented back, since C leaves the right shift of a
        // negative number to the implementation. For -5 shifted by 1: ~(-5) is 4, 4 >> 1 is 2, and
        // ~2 is -3.
        if (t.is_unsigned)
            strbuf_appendf(out,
                           "__attribute__((unused)) static inline %s qb_shr_%s(%s qb_a, long long qb_n) { return qb_n < 0 || qb_n >= (long long)(sizeof(%s) "
                           "* 8) ? 0 : (%s)(qb_a >> qb_n); }\n",
                           T, S, T, T, T);
        else
            strbuf_appendf(out,
                           "__attribute__((unused)) static inline %s qb_shr_%s(%s qb_a, long long qb_n) { return qb_n < 0 || qb_n >= (long long)(sizeof(%s) "
                           "* 8) ? (qb_a < 0 ? -1 : 0) : qb_a < 0 ? (%s)~(~qb_a >> qb_n) : (%s)(qb_a >> qb_n); }\n",
                           T, S, T, T, T, T);
    }
}

// Writes the helpers that read and write whole numbers as bytes. The shared checks, qb_bytes_need
// and qb_bytes_put, must come before the typed helpers that call them, and each is left out when
// no helper of its kind is wanted.
void byte_order(strbuf *out, int get_big, int get_little, int put) {
    if (!get_big && !get_little && !put) return;
    strbuf_append_str(out, "\n/* byte order: numbers built from single bytes, so the machine's own order never matters */\n");
    // Comes before the helper bodies, whose messages use QB_LOC and QB_NAME.
    gen_c_loc_macros(out);
    // The range check for reads. The negative test comes before the cast to size_t, and the room
    // is found by subtracting, so no sum can wrap round. With length 10, index 8 and 4 bytes
    // wanted, 10 - 8 is 2, which is less than 4, and the program stops. stdout is flushed first so
    // that earlier output appears before the message.
    if (get_big || get_little)
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline size_t qb_bytes_need(size_t qb_length, long qb_at_, size_t qb_n, const char *qb_what, "
                          "const char *qb_name) {\n"
                          "    if (qb_at_ < 0 || (size_t)qb_at_ > qb_length || qb_length - (size_t)qb_at_ < qb_n) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: %s at %ld needs %zu bytes, %s has length %zu\\n\", "
                          "QB_LOC(qb_name), qb_what, qb_at_, qb_n, QB_NAME(qb_name), qb_length);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    return (size_t)qb_at_;\n"
                          "}\n");
    // The range check and copy for writes. The index may equal the length, which appends, but may
    // not pass it, so no gap of unset bytes can arise. The length grows only when the write ends
    // beyond it: with length 6, index 5 and 2 bytes it becomes 7. A zero is then stored at the new
    // length, so the storage needs qb_cap + 1 bytes.
    if (put)
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline void qb_bytes_put(unsigned char *qb_data, size_t *qb_length, size_t qb_cap, long qb_at_, "
                          "const unsigned char *qb_src, size_t qb_n, const char *qb_name) {\n"
                          "    if (qb_at_ < 0 || (size_t)qb_at_ > *qb_length) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: index %ld is outside %s (length %zu)\\n\", QB_LOC(qb_name), qb_at_, "
                          "QB_NAME(qb_name), *qb_length);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    if ((size_t)qb_at_ + qb_n > qb_cap) {\n"
                          "        fflush(stdout);\n"
                          "        fprintf(stderr, \"%.*s: bytes %s is full (%zu)\\n\", QB_LOC(qb_name), QB_NAME(qb_name), qb_cap);\n"
                          "        exit(1);\n"
                          "    }\n"
                          "    memcpy(qb_data + qb_at_, qb_src, qb_n);\n"
                          "    if ((size_t)qb_at_ + qb_n > *qb_length) {\n"
                          "        *qb_length = (size_t)qb_at_ + qb_n;\n"
                          "        qb_data[*qb_length] = 0;\n"
                          "    }\n"
                          "}\n");
    for (int bit = 0; bit <= 9; bit++) {
        if (bit == ROW_FLOAT64) continue;
        whole_type t = whole_type_of(bit);
        int b = t.bits / 8;
        // Big order first, then little, with the same code for both: the order changes only the
        // shift expression, the helper's name and the mask consulted.
        for (int big = 1; big >= 0; big--) {
            // The place of byte qb_k in the number, counted from the lowest byte. For 4 bytes,
            // byte 0 is shifted by 24 bits in big order, where this gives 3 - 0, and by 0 bits in
            // little order.
            std::string k = big ? strprintf("(%d - qb_k)", b - 1) : std::string("qb_k");
            const char *order = big ? "big" : "little";
            if ((big ? get_big : get_little) & (1 << bit)) {
                strbuf_appendf(out,
                               "__attribute__((unused)) static inline %s qb_get_%s_%s(const unsigned char *qb_data, size_t qb_length, long qb_at_, const "
                               "char *qb_name) {\n"
                               "    size_t qb_i = qb_bytes_need(qb_length, qb_at_, %d, \"%s_%s\", qb_name);\n"
                               "    unsigned long long qb_u = 0;\n"
                               "    for (int qb_k = 0; qb_k < %d; qb_k++) qb_u |= (unsigned long long)qb_data[qb_i + qb_k] << (8 * %s);\n",
                               t.c_type, t.name, order, b, t.word, order, b, k.c_str());
                // Restores the sign without converting an out-of-range unsigned value to a signed
                // type, which C leaves to the implementation. For 16 bits, 0xFFFE has its top bit
                // set; the complement under the mask is 1, and -1 - 1 is -2. The 64-bit mask is
                // written separately, since 1ULL << 64 would itself be undefined.
                if (t.is_unsigned)
                    strbuf_appendf(out, "    return (%s)qb_u;\n}\n", t.c_type);
                else
                    strbuf_appendf(out, "    return qb_u >> %d ? (%s)(-(long long)(~qb_u & %lluULL) - 1) : (%s)qb_u;\n}\n",
                                   t.bits - 1, t.c_type,
                                   t.bits == 64 ? ~0ULL : (1ULL << t.bits) - 1, t.c_type);
            }
            // The cast to unsigned long long keeps the two's complement bits, so -2 as 2 big-order
            // bytes is FF FE. The bytes are built in a local array and handed to qb_bytes_put,
            // which checks the range before it changes the target.
            if (put & (1 << bit))
                strbuf_appendf(out,
                               "__attribute__((unused)) static inline void qb_put_%s_%s(unsigned char *qb_data, size_t *qb_length, size_t qb_cap, long "
                               "qb_at_, %s qb_v, const char *qb_name) {\n"
                               "    unsigned long long qb_u = (unsigned long long)qb_v;\n"
                               "    unsigned char qb_bw[%d];\n"
                               "    for (int qb_k = 0; qb_k < %d; qb_k++) qb_bw[qb_k] = (unsigned char)(qb_u >> (8 * %s));\n"
                               "    qb_bytes_put(qb_data, qb_length, qb_cap, qb_at_, qb_bw, %d, qb_name);\n"
                               "}\n",
                               t.name, order, t.c_type, b, b, k.c_str(), b);
        }
    }
}

// Writes max and min as functions, so an argument with side effects is evaluated once, where a
// plain conditional expression would evaluate the chosen one twice. If either argument is NaN the
// comparison is false and the second argument is returned.
void max_min(strbuf *out, int mask) {
    if (!mask) return;
    strbuf_append_str(out, "\n/* max and min whose arguments call functions: each argument runs once */\n");
    // Plain Int and Float share one set; each width has its own, so no
    // value passes through a narrower or less precise type.
    if (mask & (GEN_MASK_INT | GEN_MASK_FLOAT))
        strbuf_append_str(out,
                          "__attribute__((unused)) static inline long qb_max_l(long qb_a, long qb_b) { return qb_a > qb_b ? qb_a : qb_b; }\n"
                          "__attribute__((unused)) static inline long qb_min_l(long qb_a, long qb_b) { return qb_a < qb_b ? qb_a : qb_b; }\n"
                          "__attribute__((unused)) static inline float qb_max_f(float qb_a, float qb_b) { return qb_a > qb_b ? qb_a : qb_b; }\n"
                          "__attribute__((unused)) static inline float qb_min_f(float qb_a, float qb_b) { return qb_a < qb_b ? qb_a : qb_b; }\n");
    // Unlike the other writers this loop keeps the ROW_FLOAT64 row, as comparing works for that
    // type too, and it has no bit 9: plain Int is served by the long pair above.
    for (int bit = 0; bit < FIXED_WIDTH_COUNT; bit++) {
        if (!(mask & (1 << bit))) continue;
        const fixed_width_type &r = fixed_width_types[bit];
        const char *T = r.c_type, *S = r.rust_type;
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline %s qb_max_%s(%s qb_a, %s qb_b) { return qb_a > qb_b ? qb_a : qb_b; }\n"
                       "__attribute__((unused)) static inline %s qb_min_%s(%s qb_a, %s qb_b) { return qb_a < qb_b ? qb_a : qb_b; }\n",
                       T, S, T, T, T, S, T, T);
    }
}

// The visitor for model_any_expr. It answers false for each node, because the visit is made for
// what the four calls note and not to find a node.
bool note_number_calls(const expr_node *node, void *) {
    note_shift_widths(node, nullptr);
    gen_note_float_int_call(node, nullptr);
    gen_note_byte_order_call(node, nullptr);
    gen_note_min_max_call(node, nullptr);
    return false;
}

}  // namespace

// Gathers which helpers the program needs. Only minmax_mask is reset here; this function leaves
// the other masks as it finds them before the walk.
void gen_c_number_masks(project_context *ctx) {
    gen_context.minmax_mask = 0;
    model_any_expr(ctx, note_number_calls, nullptr);
}

// The masks must be gathered before the writers run, since each writer emits only the helpers
// whose bits are set.
void gen_c_number_support(strbuf *out, project_context *ctx) {
    gen_context_record &g = gen_context;
    gen_c_number_masks(ctx);
    conversions(out, g.to_mask);
    shifts(out, g.shl_mask, g.shr_mask);
    byte_order(out, g.get_big_mask, g.get_little_mask, g.put_mask);
    max_min(out, g.minmax_mask);
}

// Declares the atomic values of one project, then of each module instance inside it, by calling
// itself. Values that are not atomic are passed over.
static void atomics_of(strbuf *out, project_context *ctx) {
    bool first = true;
    for (const value_decl &v : ctx->values) {
        if (!v.is_atomic) continue;
        // The headers are written once per call, and only when an atomic value exists. A module
        // instance with atomics of its own writes them again, which the standard headers allow.
        if (first) strbuf_append_str(out, "#include <stdatomic.h>\n#include <stdint.h>\n");
        first = false;
        // The type text can end in a space meant to part it from a name. Here it goes inside
        // _Atomic( ), so the spaces are trimmed.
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

// Both languages are reached through this one entry. In C the variables are called qb_atomic_ plus
// the state field, the name var_ref_attribute also writes.
void gen_atomics(strbuf *out, project_context *ctx) {
    if (gen_context.is_rust)
        rs_atomics(out, ctx);
    else
        atomics_of(out, ctx);
}

// Declares a mutex for each built-in guard, followed by the values it protects. The mutex is
// numbered by the guard's index in ctx->abilities, which is also what the guard_id placeholder
// writes, so both must count in the same list.
void gen_guards(strbuf *out, project_context *ctx, provider *const *providers) {
    if (gen_context.is_rust) {
        rs_guards(out, ctx, providers);
        return;
    }
    for (size_t n = 0; n < ctx->abilities.size(); n++) {
        const ability_decl &a = ctx->abilities[n];
        // The provider index is checked against both ends here, because the next line uses it to
        // index the providers array.
        if (a.kind != "guard" || a.provider_index < 0 || a.provider_index >= gen_context.provider_count) continue;
        if (!provider_is_builtin(providers[a.provider_index]->source.c_str())) continue;
        // A guard nothing locks, or a guarded value nothing reads, is no
        // reason to fail the build.
        strbuf_appendf(out,
                       "#include <pthread.h>\n__attribute__((unused)) static pthread_mutex_t qb_guard_%d = "
                       "PTHREAD_MUTEX_INITIALIZER;\n",
                       (int)n);
        for (const value_decl &v : ctx->values) {
            // guard_ref is the guard's index plus one, so 0 can mean that the value has no guard.
            // The values of the guard at index 2 carry 3.
            if (v.guard_ref != (int)n + 1) continue;
            // var_ref_attribute writes the same prefix when a template names a guarded value; the
            // two must change together.
            std::string name = "qb_guarded_" + v.state_field;
            strbuf_appendf(out, "__attribute__((unused)) static %s = ", gen_c_declarator(ctx, &v, name.c_str()).c_str());
            gen_c_initial_value(out, ctx, &v, v.value);
            strbuf_append_str(out, ";\n");
        }
    }
}

// A null entry is the mark, so nested uses need no second stack: open, push A, open, push B, close
// frees B and stops at the inner mark, and the next close frees A. The arguments are started twice
// because the measuring vsnprintf uses up the va_list. The qb_text_close variants take a value so
// that it is computed before the texts it may read are freed, and can then stand inside an
// expression.
static const char text_stack[] =
    "\n#include <stdarg.h>\n"
    "/* text with ${} given as a value: a stack of the texts made, each freed when the statement or the number\n"
    "   expression that made it ends (qb_text_open marks where it began, qb_text_close frees back to the mark) */\n"
    "static char **qb_texts;\n"
    "static size_t qb_ntexts, qb_captexts;\n"
    "__attribute__((unused)) static void qb_text_keep(char *qb_t) {\n"
    "    if (qb_ntexts == qb_captexts) {\n"
    "        size_t room = qb_captexts ? qb_captexts * 2 : 16;\n"
    "        char **grown = (char **)realloc(qb_texts, room * sizeof *grown);\n"
    "        if (!grown) abort();\n"
    "        qb_texts = grown;\n"
    "        qb_captexts = room;\n"
    "    }\n"
    "    qb_texts[qb_ntexts++] = qb_t;\n"
    "}\n"
    "__attribute__((unused)) static char *qb_text_push(const char *qb_fmt, ...) {\n"
    "    va_list qb_ap;\n"
    "    int qb_n;\n"
    "    char *qb_t;\n"
    "    va_start(qb_ap, qb_fmt);\n"
    "    qb_n = vsnprintf(NULL, 0, qb_fmt, qb_ap);\n"
    "    va_end(qb_ap);\n"
    "    if (qb_n < 0) qb_n = 0;\n"
    "    qb_t = (char *)malloc((size_t)qb_n + 1);\n"
    "    if (!qb_t) abort();\n"
    "    qb_t[0] = '\\0';\n"
    "    if (qb_n > 0) {\n"
    "        va_start(qb_ap, qb_fmt);\n"
    "        vsnprintf(qb_t, (size_t)qb_n + 1, qb_fmt, qb_ap);\n"
    "        va_end(qb_ap);\n"
    "    }\n"
    "    qb_text_keep(qb_t);\n"
    "    return qb_t;\n"
    "}\n"
    "__attribute__((unused)) static void qb_text_open(void) { qb_text_keep(NULL); }\n"
    "__attribute__((unused)) static void qb_text_close(void) {\n"
    "    while (qb_ntexts > 0) {\n"
    "        char *qb_t = qb_texts[--qb_ntexts];\n"
    "        if (!qb_t) break;\n"
    "        free(qb_t);\n"
    "    }\n"
    "}\n"
    "__attribute__((unused)) static long long qb_text_close_ll(long long qb_v) {\n"
    "    qb_text_close();\n"
    "    return qb_v;\n"
    "}\n"
    "__attribute__((unused)) static unsigned long long qb_text_close_ull(unsigned long long qb_v) {\n"
    "    qb_text_close();\n"
    "    return qb_v;\n"
    "}\n"
    "__attribute__((unused)) static double qb_text_close_d(double qb_v) {\n"
    "    qb_text_close();\n"
    "    return qb_v;\n"
    "}\n";

// The largest double has 309 digits before the point; with a sign, the point and six decimals it
// stays well under 400 bytes. NaN is handled before printing because printf may give it a sign.
// Text without a decimal mark, such as inf, is returned as printed. A mark of several bytes
// becomes a single point, and the rest, with its terminator, moves left over the gap.
static const char ftext_c[] =
    "\n#include <locale.h>\n"
    "/* a Float as text into buf (400 bytes): nan (never -nan), inf, -inf, or fixed notation with six decimals and a "
    "point,\n"
    "   whatever the locale's decimal mark (of any length); %f never groups digits. localeconv is not thread-safe:\n"
    "   revisit when the program has threads. */\n"
    "__attribute__((unused)) static const char *qb_ftext(char *qb_buf, double qb_v) {\n"
    "    const char *qb_mark;\n"
    "    char *qb_at_;\n"
    "    size_t qb_m;\n"
    "    if (qb_v != qb_v) {\n"
    "        memcpy(qb_buf, \"nan\", 4);\n"
    "        return qb_buf;\n"
    "    }\n"
    "    snprintf(qb_buf, 400, \"%f\", qb_v);\n"
    "    qb_mark = localeconv()->decimal_point;\n"
    "    if (!qb_mark || !*qb_mark || strcmp(qb_mark, \".\") == 0) return qb_buf;\n"
    "    qb_at_ = strstr(qb_buf, qb_mark);\n"
    "    if (!qb_at_) return qb_buf;\n"
    "    qb_m = strlen(qb_mark);\n"
    "    *qb_at_ = '.';\n"
    "    memmove(qb_at_ + 1, qb_at_ + qb_m, strlen(qb_at_ + qb_m) + 1);\n"
    "    return qb_buf;\n"
    "}\n";

// Only NaN needs a case of its own, since Rust prints it as NaN. Its formatter already writes
// infinities as inf and -inf.
static const char ftext_rust[] =
    "\n// a Float as text: nan (never NaN), inf, -inf, or fixed notation with six decimals, as the C build\n"
    "fn qb_ftext(qb_v: f64) -> String {\n"
    "    if qb_v.is_nan() {\n"
    "        return String::from(\"nan\");\n"
    "    }\n"
    "    format!(\"{:.6}\", qb_v)\n"
    "}\n";

// Puts text into the middle of a buffer. With abXY, place 2 and the text -- the result is ab--XY.
static void insert_at(strbuf *out, size_t place, const char *text) {
    if (place > out->len) place = out->len;
    // The tail is copied out first, because the append below writes over it. It is put back by
    // length, so its content is not scanned for a terminator.
    std::string rest(out->c_str() + place, out->len - place);
    out->len = place;
    out->data[place] = '\0';
    strbuf_append_str(out, text);
    strbuf_append(out, rest.data(), rest.size());
}

// Run after the rest of the output exists, when it is known which late texts were used. Both go in
// at the same late_place, so the one inserted last ends up in front: qb_ftext stands before the
// text stack. The stack is C only, while qb_ftext has a form for each language.
void gen_splice_text_support(strbuf *out) {
    gen_context_record &g = gen_context;
    if (!g.is_rust && g.text_stack_used) insert_at(out, g.late_place, text_stack);
    if (g.ftext_used) insert_at(out, g.late_place, g.is_rust ? ftext_rust : ftext_c);
}
