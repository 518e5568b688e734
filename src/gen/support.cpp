// Runtime support texts of main.c, each written only under its trigger; a
// Rust build takes its snippets from the Rust writer instead.
#include "gen/support.h"

#include <cstring>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/names.h"
#include "gen/c_decls.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust_expr.h"
#include "project/context.h"
#include "provider/provider.h"

// QB_LOC expands to two arguments, a precision and a pointer, so it fits only a "%.*s" conversion.
// The text is split at its last '|': with "main:3|buf" the precision is 6 and prints "main:3",
// while QB_NAME gives "buf". Without a bar the precision is 0, so no place is printed and the
// whole text is the name. Both macros evaluate their argument more than once, so pass a plain
// pointer without side effects.
static const char qb_loc_macros[] =
    "#ifndef QB_LOC\n"
    "#define QB_LOC(n) (strrchr((n), '|') ? (int)(strrchr((n), '|') - (n)) : 0), (n)\n"
    "#define QB_NAME(n) (strrchr((n), '|') ? strrchr((n), '|') + 1 : (n))\n"
    "#endif\n";

// The #ifndef around the macros makes repeated output harmless; gen_c_bytes_types writes the same
// text again for its own use.
void gen_c_loc_macros(strbuf *out) { strbuf_append_str(out, qb_loc_macros); }

// Writes qb_fault, which never returns. The block helpers depend on that: after a failed check
// they carry straight on to the unchecked access or cast, with no return of their own.
void gen_c_fault(strbuf *out, int threads) {
    strbuf_append_str(out,
                      "/* every stop of the program: where it happened, the reason, status 1 (language 8.8.2) */\n"
                      "void qb_fault(const char *qb_where, const char *qb_format, ...);\n"
                      "void qb_fault(const char *qb_where, const char *qb_format, ...) {\n");
    // The lock is taken and never released, so when two threads fault together the second one
    // waits here until the process ends and only one message is printed. qb_fault_lock must
    // already be declared at this point of the output.
    if (threads) strbuf_append_str(out, "    (void)pthread_mutex_lock(&qb_fault_lock);\n");
    // Lines printed before the fault come first, even through a pipe.
    strbuf_append_str(out,
                      "    va_list qb_ap;\n"
                      "    fflush(stdout);\n"
                      "    fprintf(stderr, \"%s: \", qb_where);\n"
                      "    va_start(qb_ap, qb_format);\n"
                      "    vfprintf(stderr, qb_format, qb_ap);\n"
                      "    va_end(qb_ap);\n"
                      "    fputc('\\n', stderr);\n");
    // With threads, _Exit skips the atexit handlers, such as qb_copies_free, which could free text
    // that other threads are still reading. It is not guaranteed to flush streams, hence the
    // explicit fflush(NULL). A single-threaded program can use exit, which flushes and runs the
    // handlers.
    strbuf_append_str(out, threads ? "    fflush(NULL); _Exit(1);\n}\n\n" : "    exit(1);\n}\n\n");
}

// Accepts only well-formed UTF-8 without a zero byte; empty input is valid. The lead byte sets how
// many bytes follow and narrows the range of the second one: E0 and F0 raise its lower bound to
// refuse overlong forms, ED lowers the upper bound to refuse surrogates, and F4 does so to stop at
// U+10FFFF. For E2 82 AC, qb_need is 2, both following bytes lie in 80 to BF, and qb_i moves on by
// 3. The length is compared before the following bytes are read, so a cut-off sequence returns 0.
static const char utf8_check[] =
    "\n#ifndef QB_UTF8_VALID\n"
    "#define QB_UTF8_VALID\n"
    "__attribute__((unused)) static int qb_utf8_valid(const unsigned char *qb_s_, size_t qb_n) {\n"
    "    size_t qb_i = 0;\n"
    "    while (qb_i < qb_n) {\n"
    "        unsigned char qb_c = qb_s_[qb_i], qb_lo = 0x80, qb_hi = 0xBF;\n"
    "        size_t qb_need, qb_k;\n"
    "        if (qb_c == 0) return 0;\n"
    "        if (qb_c < 0x80) {\n"
    "            qb_i++;\n"
    "            continue;\n"
    "        }\n"
    "        if (qb_c >= 0xC2 && qb_c <= 0xDF) {\n"
    "            qb_need = 1;\n"
    "        } else if (qb_c >= 0xE0 && qb_c <= 0xEF) {\n"
    "            qb_need = 2;\n"
    "            if (qb_c == 0xE0) qb_lo = 0xA0;\n"
    "            if (qb_c == 0xED) qb_hi = 0x9F;\n"
    "        } else if (qb_c >= 0xF0 && qb_c <= 0xF4) {\n"
    "            qb_need = 3;\n"
    "            if (qb_c == 0xF0) qb_lo = 0x90;\n"
    "            if (qb_c == 0xF4) qb_hi = 0x8F;\n"
    "        } else {\n"
    "            return 0;\n"
    "        }\n"
    "        if (qb_n - qb_i - 1 < qb_need) return 0;\n"
    "        if (qb_s_[qb_i + 1] < qb_lo || qb_s_[qb_i + 1] > qb_hi) return 0;\n"
    "        for (qb_k = 2; qb_k <= qb_need; qb_k++)\n"
    "            if (qb_s_[qb_i + qb_k] < 0x80 || qb_s_[qb_i + qb_k] > 0xBF) return 0;\n"
    "        qb_i += qb_need + 1;\n"
    "    }\n"
    "    return 1;\n"
    "}\n"
    "#endif\n";

// A FILE * variable is a slot in which NULL means closed: qb_file_empty stops the program if the
// slot is taken, qb_file if it is free. qb_file_close clears the slot before it calls fclose,
// since the stream may not be used again even when fclose fails. Closing an empty slot does
// nothing.
static const char file_slots[] =
    "\n__attribute__((unused)) static inline void qb_file_empty(FILE *qb_fp, const char *qb_where) {\n"
    "    if (qb_fp) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: file is already open\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "}\n"
    "__attribute__((unused)) static inline FILE *qb_file(FILE *qb_fp, const char *qb_where) {\n"
    "    if (!qb_fp) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: file is not open\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "    return qb_fp;\n"
    "}\n"
    "__attribute__((unused)) static inline void qb_file_close(FILE **qb_slot_, const char *qb_where) {\n"
    "    FILE *qb_fp = *qb_slot_;\n"
    "    *qb_slot_ = NULL;\n"
    "    if (qb_fp && fclose(qb_fp) != 0) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: file close failed\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "}\n";

// A negative qb_length marks the base as a String: its length is then measured with strlen and the
// byte at the index must be ASCII, so that one index means one character. Other bases pass their
// real length and get the range check only. qb_ix returns the checked index itself instead of an
// address. qb_ascii_set passes -1 to qb_at, so the byte being replaced must be ASCII too, and the
// terminator cannot be overwritten because an index equal to the length is refused. A new value of
// 0 is refused because it would shorten the text.
static const char checked_access[] =
    "\n/* Checked element access: index and base are each evaluated once. */\n"
    "__attribute__((unused)) static inline void *qb_at(long qb_i, const void *qb_base, size_t qb_width, long qb_length, const char *qb_where) {\n"
    "    int qb_t = qb_length < 0;\n"
    "    if (!qb_base) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: cannot index a null value\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "    if (qb_t) qb_length = (long)strlen((const char *)qb_base);\n"
    "    if (qb_i < 0 || qb_i >= qb_length) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: index %ld is outside length %ld\\n\", qb_where, qb_i, qb_length);\n"
    "        exit(1);\n"
    "    }\n"
    "    if (qb_t && ((const unsigned char *)qb_base)[qb_i] > 127) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: String indexing requires ASCII; use Bytes for UTF-8 bytes\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "    return (void *)((const char *)qb_base + (size_t)qb_i * qb_width);\n"
    "}\n"
    "__attribute__((unused)) static inline size_t qb_ix(long qb_i, long qb_length, const char *qb_where) {\n"
    "    if (qb_i < 0 || qb_i >= qb_length) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: index %ld is outside length %ld\\n\", qb_where, qb_i, qb_length);\n"
    "        exit(1);\n"
    "    }\n"
    "    return (size_t)qb_i;\n"
    "}\n"
    "__attribute__((unused)) static inline void qb_ascii_set(char *qb_t, long qb_i, char qb_value, const char *qb_where) {\n"
    "    (void)qb_at(qb_i, qb_t, 1, -1, qb_where);\n"
    "    if (qb_value == 0 || (unsigned char)qb_value > 127) {\n"
    "        fflush(stdout);\n"
    "        fprintf(stderr, \"%s: String update requires non-NUL ASCII\\n\", qb_where);\n"
    "        exit(1);\n"
    "    }\n"
    "    qb_t[qb_i] = qb_value;\n"
    "}\n";

// QB_PTR is an expression that keeps the type of its pointer. The last qb_p after the comma only
// supplies that type, because qb_unset_pointer exits first. The pointer expression is evaluated
// twice when it is set, so it must have no side effects.
static const char unset_pointer[] =
    "\n/* A pointer that was never set stops the program where it is used. */\n"
    "__attribute__((unused)) static void qb_unset_pointer(const char *qb_where, const char *qb_name) {\n"
    "    fflush(stdout);\n"
    "    fprintf(stderr, \"%s: pointer %s is not set\\n\", qb_where, qb_name);\n"
    "    exit(1);\n"
    "}\n"
    "#define QB_PTR(qb_p, qb_where, qb_name) ((qb_p) ? (qb_p) : (qb_unset_pointer((qb_where), (qb_name)), (qb_p)))\n";

// C type, short name and signedness of the number type of mask bit `bit`.
struct number_type {
    // Spelled into the generated C as the parameter and result type, and as the cast of the
    // smallest value.
    const char *c_type;
    // Suffix of the helper's name, as in qb_div_i64 or qb_rem_i64.
    const char *name;
    // Also 1 for floating types, so a test for signed integers has to look at is_float as well.
    int is_signed;
    int is_float;
    // Width from which division_helpers works out the smallest signed value.
    int bits;
};

// Bits 9 and 10 stand for long and float, which are spelled out here; a lower bit is a direct
// index into fixed_width_types. The order of that table is therefore tied to the bit numbers in
// the masks. long is treated as 64 bits wide.
static number_type number_type_of(int bit) {
    if (bit == 9) return {"long", "i64", 1, 0, 64};
    if (bit == 10) return {"float", "f32", 1, 1, 32};
    const fixed_width_type &r = fixed_width_types[bit];
    return {r.c_type, r.rust_type, !r.is_unsigned, r.base == TYPE_FLOAT, r.bits};
}

// Writes one function for each pair of operation and number type that the program divides with.
// The walk over the expressions has to come first, because the loop reads the masks it leaves in
// gen_context.
static void division_helpers(strbuf *out, project_context *ctx) {
    gen_context_record &g = gen_context;
    // Cleared first so that bits left from an earlier run do not produce helpers nobody calls.
    g.div_mask = g.rem_mask = 0;
    model_any_expr(ctx, note_division_types, nullptr);
    for (int bit = 0; bit <= 10; bit++) {
        number_type t = number_type_of(bit);
        for (int rem = 0; rem < 2; rem++) {
            // Division and remainder have separate masks, so a type that is only divided gets no
            // remainder helper.
            if (!((rem ? g.rem_mask : g.div_mask) & (1 << bit))) continue;
            strbuf_appendf(out,
                           "\n__attribute__((unused)) static inline %s qb_%s_%s(%s qb_a, %s qb_b, const char *qb_where) {\n"
                           "    if (qb_b == 0) { fflush(stdout); fprintf(stderr, \"%%s: %s by zero\\n\", qb_where); exit(1); }\n",
                           t.c_type, rem ? "rem" : "div", t.name, t.c_type, t.c_type, rem ? "remainder" : "division");
            // The smallest signed value divided by -1 does not fit its type, and for int and wider
            // C leaves the result undefined. For 8 bits the constant is -127LL - 1 = -128:
            // division then returns -128 unchanged and remainder returns 0. It is written as a
            // subtraction because the magnitude of the smallest 64-bit value does not fit a long
            // long literal. Floats need no such case.
            if (t.is_signed && !t.is_float)
                strbuf_appendf(out, "    if (qb_a == (%s)(-%lluLL - 1) && qb_b == -1) return %s;\n", t.c_type,
                               (1ULL << (t.bits - 1)) - 1, rem ? "0" : "qb_a");
            // The operator goes in as an argument, so the percent sign needs no escaping in the
            // format.
            strbuf_appendf(out, "    return qb_a %s qb_b;\n}\n", rem ? "%" : "/");
        }
    }
}

// Shared by gen_support_snippets and gen_c_support_needs_libc, so that writing the UTF-8 check and
// reporting a need for the C library rest on the same test. Only the values of ctx itself are
// searched, not those of module instances.
static bool has_parameter(const project_context *ctx) {
    for (const value_decl &v : ctx->values)
        if (v.is_parameter) return true;
    return false;
}

// Each text is written at most once, and only when the model contains what calls it. A condition
// changed here has to be changed in gen_c_support_needs_libc as well, since these texts call the C
// library.
void gen_support_snippets(strbuf *out, project_context *ctx) {
    if (gen_context.is_rust) {
        rust_support_snippets(out, ctx);
        return;
    }
    // Bytes count as a trigger because qb_bytes_text, written by gen_c_bytes_types, calls
    // qb_utf8_valid. This text must therefore stand earlier in the output than that one.
    if (has_parameter(ctx) || model_uses_bytes(ctx)) strbuf_append_str(out, utf8_check);
    if (model_uses_type(ctx, TYPE_FILE)) strbuf_append_str(out, file_slots);
    if (model_any_expr(ctx, expr_indexes_string, nullptr)) strbuf_append_str(out, checked_access);
    if (model_uses_type(ctx, TYPE_POINTER)) strbuf_append_str(out, unset_pointer);
    division_helpers(out, ctx);
}

// Writes one struct type and one constructor per distinct size, then two accessors shared by all
// sizes. The accessors can be shared because they take the data pointer and the length instead of
// the struct.
void gen_c_bytes_types(strbuf *out, project_context *ctx) {
    std::vector<int64_t> sizes;
    collect_bytes_sizes(ctx, &sizes);
    if (sizes.empty()) return;
    strbuf_append_str(out,
                      "\n/* Bytes: a length and up to N bytes, kept zero-terminated after the length so text() can "
                      "read them */\n");
    strbuf_append_str(out, qb_loc_macros);
    for (int64_t n : sizes) {
        long size = (long)n;
        // data has one byte more than the size, and memset clears it all before the copy, so a
        // terminator follows even a full value. For size 4, "abcd" fills data[0] to data[3] and
        // data[4] stays 0, while a text of five bytes stops the program before memcpy runs. The
        // first argument is size + 1; the other six are the plain size, in the order of the
        // placeholders.
        strbuf_appendf(out,
                       "typedef struct { size_t length; unsigned char data[%ld]; } qb_bytes_%ld;\n"
                       "__attribute__((unused)) static inline qb_bytes_%ld qb_bytes_%ld_of(const char *qb_s_, const char *qb_name) {\n"
                       "    qb_bytes_%ld qb_b;\n"
                       "    size_t qb_n = strlen(qb_s_);\n"
                       "    memset(&qb_b, 0, sizeof qb_b);\n"
                       "    if (qb_n > %ld) {\n"
                       "        fflush(stdout);\n"
                       "        fprintf(stderr, \"%%.*s: bytes %%s is full (%ld)\\n\", QB_LOC(qb_name), QB_NAME(qb_name));\n"
                       "        exit(1);\n"
                       "    }\n"
                       "    memcpy(qb_b.data, qb_s_, qb_n);\n"
                       "    qb_b.length = qb_n;\n"
                       "    return qb_b;\n"
                       "}\n",
                       size + 1, size, size, size, size, size, size);
    }
    // qb_bytes_at checks against the current length, not the capacity, so the unused bytes behind
    // the value cannot be reached; the sign is tested before the cast to size_t, which would turn
    // -1 into a huge number. qb_bytes_text validates up to the first zero byte or the length,
    // whichever comes first, which is as far as a C string reader would go. It returns the data
    // itself, not a copy, so the text changes and ends with the Bytes value.
    strbuf_append_str(
        out,
        "__attribute__((unused)) static inline unsigned char *qb_bytes_at(unsigned char *qb_data, size_t qb_length, long qb_i, const char *qb_name) {\n"
        "    if (qb_i < 0 || (size_t)qb_i >= qb_length) {\n"
        "        fflush(stdout);\n"
        "        fprintf(stderr, \"%.*s: index %ld is outside %s (length %zu)\\n\", QB_LOC(qb_name), qb_i, QB_NAME(qb_name), "
        "qb_length);\n"
        "        exit(1);\n"
        "    }\n"
        "    return qb_data + qb_i;\n"
        "}\n"
        "__attribute__((unused)) static inline const char *qb_bytes_text(const unsigned char *qb_data, size_t qb_length, const char *qb_where) {\n"
        "    size_t qb_n = 0;\n"
        "    while (qb_n < qb_length && qb_data[qb_n]) qb_n++;\n"
        "    if (!qb_utf8_valid(qb_data, qb_n)) {\n"
        "        fflush(stdout);\n"
        "        fprintf(stderr, \"%s: invalid UTF-8 in text(Bytes)\\n\", qb_where);\n"
        "        exit(1);\n"
        "    }\n"
        "    return (const char *)qb_data;\n"
        "}\n");
}

// Storage is a set of parallel arrays indexed by entity number: qb_alive marks used slots, and
// each component has a qb_has_ flag array beside its data. The component list and the struct table
// both come from the root project, because struct_index refers to the root's structs.
void gen_c_entities(strbuf *out, project_context *ctx) {
    const project_context *root = project_root(ctx);
    strbuf_append_str(out,
                      "\n/* entities: up to QB_ENTITIES, each with the components it has */\n"
                      "#define QB_ENTITIES 1000\n"
                      "static unsigned char qb_alive[QB_ENTITIES];\n"
                      "static long qb_entities; /* slots in use so far */\n"
                      "static const char *qb_here = \"\"; /* where the spawn that may fault is written */\n");
    // A component no ability touches still gets its table.
    for (const component_decl &c : root->components) {
        // A component without a valid struct gets no data array, but it still gets its flags,
        // because qb_spawn clears the flags of every component.
        if (c.struct_index >= 0 && (size_t)c.struct_index < root->structs.size())
            strbuf_appendf(out, "__attribute__((unused)) static %s qb_%s[QB_ENTITIES];\n",
                           root->structs[(size_t)c.struct_index].c_name.c_str(), c.c_name.c_str());
        strbuf_appendf(out, "__attribute__((unused)) static unsigned char qb_has_%s[QB_ENTITIES];\n",
                       c.c_name.c_str());
    }
    // Takes the lowest dead slot below qb_entities and raises that count only when there is none.
    // With three slots of which the middle one is dead, the result is 1 and qb_entities stays 3.
    // The message prints qb_here, so that variable has to be set before the call.
    strbuf_append_str(out,
                      "/* a free slot for a new entity, with no components yet */\n"
                      "__attribute__((unused)) static long qb_spawn(void) {\n"
                      "    long e = 0;\n"
                      "    while (e < qb_entities && qb_alive[e]) e++;\n"
                      "    if (e >= QB_ENTITIES) {\n"
                      "        fflush(stdout);\n"
                      "        fprintf(stderr, \"%s: more than %d entities\\n\", qb_here, QB_ENTITIES);\n"
                      "        exit(1);\n"
                      "    }\n"
                      "    if (e == qb_entities) qb_entities++;\n"
                      "    qb_alive[e] = 1;\n");
    // qb_despawn clears only qb_alive, so a reused slot still carries the component flags of the
    // entity that had it before. Without this reset the new entity would seem to own those
    // components. The component data is not cleared here.
    for (const component_decl &c : root->components) strbuf_appendf(out, "    qb_has_%s[e] = 0;\n", c.c_name.c_str());
    // The count does not shrink on despawn, so loops up to qb_entities must test qb_alive. A
    // number outside the used slots is ignored, and despawning twice has no further effect.
    strbuf_append_str(out,
                      "    return e;\n"
                      "}\n"
                      "__attribute__((unused)) static void qb_despawn(long e) {\n"
                      "    if (e >= 0 && e < qb_entities) qb_alive[e] = 0;\n"
                      "}\n");
}

// qb_whole holds a sign and a magnitude, so one index type covers both signed and unsigned 64-bit
// values and a message can show the number as written, such as -1. Subtracting from 0ULL gives the
// magnitude of the smallest long long without signed overflow. qb_block_storage grows by doubling:
// capacity 8 with 9 elements wanted gives 16, with 20 wanted gives 20. Each product is checked by
// division before the multiplication. A failed realloc leaves the old storage valid, which is why
// the exact size can be tried next with the same pointer.
static const char block_prelude[] =
    "\n/* Blocks: checked heap storage (language 7.10); state 0 not allocated, 1 allocated, 2 released */\n"
    "typedef struct { unsigned long long mag; int neg; } qb_whole;\n"
    "__attribute__((unused)) static inline qb_whole qb_whole_s(long long qb_v) {\n"
    "    qb_whole qb_w;\n"
    "    qb_w.neg = qb_v < 0;\n"
    "    qb_w.mag = qb_v < 0 ? 0ULL - (unsigned long long)qb_v : (unsigned long long)qb_v;\n"
    "    return qb_w;\n"
    "}\n"
    "__attribute__((unused)) static inline qb_whole qb_whole_u(unsigned long long qb_v) {\n"
    "    qb_whole qb_w;\n"
    "    qb_w.neg = 0;\n"
    "    qb_w.mag = qb_v;\n"
    "    return qb_w;\n"
    "}\n"
    "__attribute__((unused)) static inline void qb_block_live(unsigned char qb_state_, const char *qb_where, const char *qb_name) {\n"
    "    if (qb_state_ == 0) qb_fault(qb_where, \"block %s is used before allocate\", qb_name);\n"
    "    if (qb_state_ == 2) qb_fault(qb_where, \"block %s is used after release\", qb_name);\n"
    "}\n"
    "__attribute__((unused)) static inline size_t qb_block_index(unsigned char qb_state_, size_t qb_len, qb_whole qb_i, const char *qb_where,\n"
    "                                    const char *qb_name) {\n"
    "    qb_block_live(qb_state_, qb_where, qb_name);\n"
    "    if (qb_i.neg || qb_i.mag >= qb_len)\n"
    "        qb_fault(qb_where, \"index %s%llu is outside %s (length %zu)\", qb_i.neg ? \"-\" : \"\", qb_i.mag, qb_name, qb_len);\n"
    "    return (size_t)qb_i.mag;\n"
    "}\n"
    "__attribute__((unused)) static inline size_t qb_block_count(qb_whole qb_c, const char *qb_where, const char *qb_name) {\n"
    "    if (qb_c.neg || qb_c.mag > 4294967295ULL)\n"
    "        qb_fault(qb_where, \"count %s%llu for block %s is outside 0 to 4294967295\", qb_c.neg ? \"-\" : \"\", qb_c.mag, "
    "qb_name);\n"
    "    return (size_t)qb_c.mag;\n"
    "}\n"
    "/* room for n >= 1 elements: twice the old room or n, whichever is larger; else exactly n; else the fault "
    "(design 4.2) */\n"
    "__attribute__((unused)) static inline void *qb_block_storage(void *qb_v, size_t *qb_cap, size_t qb_n, size_t qb_width, const char *qb_where,\n"
    "                                     const char *qb_name) {\n"
    "    size_t qb_want = qb_n;\n"
    "    void *qb_p = NULL;\n"
    "    if (*qb_cap <= (size_t)-1 / 2 && *qb_cap * 2 > qb_n) qb_want = *qb_cap * 2;\n"
    "    if (qb_want <= (size_t)-1 / qb_width) qb_p = realloc(qb_v, qb_want * qb_width);\n"
    "    if (!qb_p && qb_want != qb_n) {\n"
    "        qb_want = qb_n;\n"
    "        if (qb_n <= (size_t)-1 / qb_width) qb_p = realloc(qb_v, qb_n * qb_width);\n"
    "    }\n"
    "    if (!qb_p) qb_fault(qb_where, \"cannot allocate %zu elements for block %s\", qb_n, qb_name);\n"
    "    *qb_cap = qb_want;\n"
    "    return qb_p;\n"
    "}\n";

// One Block element type's helpers; @E is the C element, @T its short name.
static void block_helpers(strbuf *out, project_context *ctx, const block_element_type &b) {
    std::string t = gen_type_code_name(ctx, b.code, b.index, b.size);
    // String elements take a different path throughout: they live inline as character arrays,
    // which C cannot assign or return directly, so they get other accessors and another way of
    // filling.
    bool text = b.code == TYPE_STRING;
    std::string e;
    if (text) {
        // The array is wrapped in a struct so that it has a type name that works with pointers and
        // sizeof like other element types. The size is part of the name, so Strings of different
        // sizes give different types.
        e = strprintf("qb_text_%ld", (long)b.size);
        strbuf_appendf(out, "typedef struct { char s[%ld]; } %s;\n", (long)b.size, e.c_str());
    } else {
        // Trailing spaces are trimmed because the formats below put their own space or star after
        // the type.
        e = gen_c_type_name(ctx, b.code, -1, b.index, nullptr, 0);
        while (!e.empty() && e.back() == ' ') e.pop_back();
    }
    const char *E = e.c_str(), *T = t.c_str();
    // len counts the elements in use and cap those with room, with len never above cap. v is NULL
    // while cap is 0, which is valid for an allocated block of length 0, so state and not v tells
    // whether the block is live.
    strbuf_appendf(out, "typedef struct { %s *v; size_t len, cap; unsigned char state; } qb_block_%s;\n", E, T);
    if (!text) {
        // A temporary declaration of the element type lets gen_c_initial_value write the same
        // initial value an ordinary variable of that type would get. The resulting constant is the
        // pattern that resize copies into new elements.
        value_decl zero;
        zero.code = b.code;
        zero.index = b.index;
        zero.size = b.size;
        strbuf_appendf(out, "static const %s qb_block_%s_new = ", E, T);
        gen_c_initial_value(out, ctx, &zero, nullptr);
        strbuf_append_str(out, ";\n");
    }
    // One function serves both allocate and resize. Allocate refuses state 1 but accepts a
    // released block, so a block can be allocated again; resize needs a live one. A count of 0
    // frees the storage and leaves the block allocated. Shrinking only lowers len and keeps the
    // room. Growth beyond cap may move the elements, which makes earlier pointers into the block
    // invalid.
    strbuf_appendf(out,
                   "__attribute__((unused)) static inline void qb_block_%s_resize(qb_block_%s *qb_b, qb_whole qb_c, int qb_allocate, const char *qb_where,\n"
                   "                                      const char *qb_name) {\n"
                   "    size_t qb_n, qb_k;\n"
                   "    if (qb_allocate && qb_b->state == 1)\n"
                   "        qb_fault(qb_where, \"block %%s is already allocated; resize it or release it first\", qb_name);\n"
                   "    if (!qb_allocate) qb_block_live(qb_b->state, qb_where, qb_name);\n"
                   "    qb_n = qb_block_count(qb_c, qb_where, qb_name);\n"
                   "    if (qb_allocate) qb_b->state = 1;\n"
                   "    if (qb_n == 0) {\n"
                   "        free(qb_b->v);\n"
                   "        qb_b->v = NULL;\n"
                   "        qb_b->len = qb_b->cap = 0;\n"
                   "        return;\n"
                   "    }\n"
                   "    if (qb_n > qb_b->cap) qb_b->v = (%s *)qb_block_storage(qb_b->v, &qb_b->cap, qb_n, sizeof(%s), qb_where, qb_name);\n",
                   T, T, E, E);
    // Filling starts at the old length, not the old capacity. After going from 5 elements to 2 and
    // back to 4, elements 2 and 3 are reset although no new storage was needed, so old values do
    // not reappear. Strings are zeroed because no qb_block_..._new constant is written for them.
    if (text)
        strbuf_append_str(out, "    for (qb_k = qb_b->len; qb_k < qb_n; qb_k++) memset(&qb_b->v[qb_k], 0, sizeof qb_b->v[qb_k]);\n");
    else
        strbuf_appendf(out, "    for (qb_k = qb_b->len; qb_k < qb_n; qb_k++) qb_b->v[qb_k] = qb_block_%s_new;\n", T);
    // len is updated last because the fill loop starts from the old value. Release resets pointer,
    // length and capacity together, so that a later allocate starts from realloc(NULL, ...), which
    // acts as malloc. State 2 rather than 0 lets messages tell a released block from one never
    // allocated.
    strbuf_appendf(out,
                   "    qb_b->len = qb_n;\n"
                   "}\n"
                   "__attribute__((unused)) static inline void qb_block_%s_release(qb_block_%s *qb_b, const char *qb_where, const char *qb_name) {\n"
                   "    if (qb_b->state == 0) qb_fault(qb_where, \"block %%s is released before allocate\", qb_name);\n"
                   "    if (qb_b->state == 2) qb_fault(qb_where, \"block %%s is released twice\", qb_name);\n"
                   "    free(qb_b->v);\n"
                   "    qb_b->v = NULL;\n"
                   "    qb_b->len = qb_b->cap = 0;\n"
                   "    qb_b->state = 2;\n"
                   "}\n"
                   "__attribute__((unused)) static inline long qb_block_%s_length(const qb_block_%s *qb_b, const char *qb_where, const char *qb_name) {\n"
                   "    qb_block_live(qb_b->state, qb_where, qb_name);\n"
                   "    return (long)qb_b->len;\n"
                   "}\n",
                   T, T, T, T);
    if (text) {
        // The precision limits the read to the element's own array, so an element filled to the
        // last byte without a terminator does not run into the next one. _chars instead gives the
        // writable array inside the block, valid only until the storage is moved or freed.
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline const char *qb_block_%s_text(const qb_block_%s *qb_b, qb_whole qb_i, const char *qb_where,\n"
                       "                                           const char *qb_name) {\n"
                       "    size_t qb_k = qb_block_index(qb_b->state, qb_b->len, qb_i, qb_where, qb_name);\n"
                       "    return qb_text_push(\"%%.*s\", (int)sizeof qb_b->v[qb_k].s, qb_b->v[qb_k].s);\n"
                       "}\n"
                       "__attribute__((unused)) static inline char *qb_block_%s_chars(qb_block_%s *qb_b, qb_whole qb_i, const char *qb_where,\n"
                       "                                      const char *qb_name) {\n"
                       "    return qb_b->v[qb_block_index(qb_b->state, qb_b->len, qb_i, qb_where, qb_name)].s;\n"
                       "}\n",
                       T, T, T, T);
    } else {
        // get and put copy the element by value, so what get returns survives a later resize. at
        // returns an address inside the storage, which must not be kept across a resize or
        // release. All three go through qb_block_index, which checks the state before the range.
        strbuf_appendf(out,
                       "__attribute__((unused)) static inline %s qb_block_%s_get(const qb_block_%s *qb_b, qb_whole qb_i, const char *qb_where,\n"
                       "                                  const char *qb_name) {\n"
                       "    return qb_b->v[qb_block_index(qb_b->state, qb_b->len, qb_i, qb_where, qb_name)];\n"
                       "}\n"
                       "__attribute__((unused)) static inline void qb_block_%s_put(qb_block_%s *qb_b, qb_whole qb_i, %s qb_x, const char *qb_where,\n"
                       "                                  const char *qb_name) {\n"
                       "    qb_b->v[qb_block_index(qb_b->state, qb_b->len, qb_i, qb_where, qb_name)] = qb_x;\n"
                       "}\n"
                       "__attribute__((unused)) static inline %s *qb_block_%s_at(qb_block_%s *qb_b, qb_whole qb_i, const char *qb_where, const char *qb_name) {\n"
                       "    return &qb_b->v[qb_block_index(qb_b->state, qb_b->len, qb_i, qb_where, qb_name)];\n"
                       "}\n",
                       E, T, T, T, T, E, E, T, T);
    }
}

// The prelude comes before the per-type helpers because they use qb_whole and its checks. qb_fault
// must be declared still earlier, since the prelude calls it.
void gen_c_block_types(strbuf *out, project_context *ctx) {
    std::vector<block_element_type> types;
    collect_block_types(ctx, &types);
    if (types.empty()) return;
    strbuf_append_str(out, block_prelude);
    for (const block_element_type &b : types)
        if (b.code == TYPE_STRING) {
            // The _text helper of a String element calls qb_text_push, so its prototype has to
            // precede the helpers. One prototype serves all String sizes, hence the break.
            strbuf_append_str(out, "static char *qb_text_push(const char *fmt, ...);\n");
            break;
        }
    for (const block_element_type &b : types) block_helpers(out, ctx, b);
}

// Writes qb_copy together with a growing list of every copy it made; the list is what lets
// qb_copies_free find them at exit. With threads, the list and both its counters are guarded by
// qb_copy_lock.
void gen_c_copy(strbuf *out, project_context *, int threads) {
    strbuf_append_str(out,
                      "\n/* a copy of s that lives as long as the program (struct values keep their text, a String\n"
                      "   without size keeps a sized String's text): every copy is freed at exit */\n"
                      "static char **qb_copies;\n"
                      "static size_t qb_ncopies, qb_capcopies;\n");
    if (threads)
        strbuf_append_str(out, "#include <pthread.h>\nstatic pthread_mutex_t qb_copy_lock = PTHREAD_MUTEX_INITIALIZER;\n");
    // Copies are freed from the last to the first, then the list itself, and the variables are
    // reset to the empty state. The handler takes no lock, so it can also run when qb_copy calls
    // exit while holding qb_copy_lock.
    strbuf_append_str(out,
                      "static void qb_copies_free(void) {\n"
                      "    while (qb_ncopies > 0) free(qb_copies[--qb_ncopies]);\n"
                      "    free(qb_copies);\n"
                      "    qb_copies = NULL;\n"
                      "    qb_capcopies = 0;\n"
                      "}\n"
                      "__attribute__((unused)) static const char *qb_copy(const char *qb_s_) {\n"
                      "    size_t qb_n = strlen(qb_s_) + 1;\n"
                      "    char *qb_t = (char *)malloc(qb_n);\n");
    // malloc stays outside the locked part because it touches no shared list state.
    if (threads) strbuf_append_str(out, "    (void)pthread_mutex_lock(&qb_copy_lock);\n");
    // Room grows 16, 32, 64 and so on. The exit handler is registered at the first growth, while
    // qb_copies is still NULL, so it is registered once. If realloc fails, the old list stays in
    // place for the handler, and the new text, which is not yet in the list, is freed by hand.
    // Both failures then meet in the single !qb_t test.
    strbuf_append_str(out,
                      "    if (qb_t && qb_ncopies == qb_capcopies) {\n"
                      "        size_t qb_room = qb_capcopies ? qb_capcopies * 2 : 16;\n"
                      "        char **qb_grown = (char **)realloc(qb_copies, qb_room * sizeof *qb_grown);\n"
                      "        if (!qb_grown) {\n"
                      "            free(qb_t);\n"
                      "            qb_t = NULL;\n"
                      "        } else {\n"
                      "            if (!qb_copies) atexit(qb_copies_free);\n"
                      "            qb_copies = qb_grown;\n"
                      "            qb_capcopies = qb_room;\n"
                      "        }\n"
                      "    }\n"
                      "    if (!qb_t) {\n"
                      "        perror(\"qb_copy\");\n"
                      "        exit(1);\n"
                      "    }\n"
                      "    qb_copies[qb_ncopies++] = qb_t;\n");
    if (threads) strbuf_append_str(out, "    (void)pthread_mutex_unlock(&qb_copy_lock);\n");
    // The bytes are copied after the unlock, which is fine for other callers: they handle only the
    // pointers in the list, and nobody has received this one yet.
    strbuf_append_str(out,
                      "    memcpy(qb_t, qb_s_, qb_n);\n"
                      "    return qb_t;\n"
                      "}\n");
}

namespace {

// A read of a sized String: its buffer is written again later.
bool reads_buffer(project_context *ctx, const ability_decl *scope, const expr_node *v) {
    if (!v || v->type.code != TYPE_STRING) return false;
    // The expression's type says only that it is a String, so the size has to be looked up in the
    // declaration of the field. An index outside the root's struct table, or an unknown field
    // name, counts as not being a buffer.
    if (v->kind == EXPR_FIELD) {
        const project_context *root = project_root(ctx);
        const expr_node *x = v->left;
        if (!x || x->type.code != TYPE_STRUCT || x->type.index < 0 || (size_t)x->type.index >= root->structs.size())
            return false;
        for (const value_decl &f : root->structs[(size_t)x->type.index].fields)
            if (f.name == v->field_name) return f.code == TYPE_STRING && f.size > 0;
        return false;
    }
    if (v->kind != EXPR_REF) return false;
    // The name is resolved from the given scope, so a local declaration can decide the answer.
    const value_decl *d = scope_lookup(ctx, scope, v->ref_name);
    if (!d || d->code != TYPE_STRING) return false;
    if (d->size > 0) return true;
    // An unsized String that refers to a data block may still stand for a sized one, so the source
    // expression is followed in the context it belongs to. There it is looked up without a
    // function scope. The test against v stops an expression that names itself as its source from
    // recursing forever.
    return d->data_block_ref && d->source_expr && d->source_expr != v && d->data_context &&
           reads_buffer(d->data_context, nullptr, d->source_expr);
}

// Module instances are contexts of their own with their own abilities, so the search goes down
// into each of them.
bool copies_any(project_context *ctx) {
    for (const ability_decl &a : ctx->abilities) {
        if (!a.body) continue;
        for (int i = 0; i < a.body->attr_count; i++)
            if (gen_c_keeps_copy(ctx, &a, a.body->attrs[i].name, a.body->attrs[i].value)) return true;
    }
    for (const module_decl &m : ctx->modules)
        for (const auto &instance : m.instances)
            if (copies_any(instance.get())) return true;
    return false;
}

}  // namespace

// True only in a C build, for the "value" attribute of a built-in set or push whose value reads a
// sized String's buffer. Storing just the pointer there would let the stored text change when the
// buffer is written again. Only the value is examined here; the size of the target plays no part.
// The ability must not be null, while a null attribute name or value gives 0.
int gen_c_keeps_copy(project_context *ctx, const ability_decl *a, const char *attr, const expr_node *v) {
    const gen_context_record &g = gen_context;
    if (g.is_rust || !attr || a->provider_index < 0 || a->provider_index >= g.provider_count ||
        !provider_is_builtin(g.providers[a->provider_index]->source.c_str()))
        return 0;
    bool stores = (a->kind == "set" || a->kind == "push") && strcmp(attr, "value") == 0;
    return stores && reads_buffer(ctx, gen_enclosing_function(ctx, a), v) ? 1 : 0;
}

// Besides the buffer reads found by copies_any, a struct literal given directly as an attribute
// value needs qb_copy, since struct values keep their text. The cast only fits the parameter type
// of copies_any, which passes the context on to functions that take it non-const.
int gen_c_copy_needed(const project_context *ctx) {
    for (const ability_decl &a : ctx->abilities)
        for (int i = 0; a.body && i < a.body->attr_count; i++) {
            const expr_node *v = a.body->attrs[i].value;
            if (v && v->kind == EXPR_OBJECT && v->type.code == TYPE_STRUCT) return 1;
        }
    return copies_any(const_cast<project_context *>(ctx)) ? 1 : 0;
}

// Includes values declared in module instances at any depth.
static bool any_atomic(const project_context *ctx) {
    for (const value_decl &v : ctx->values)
        if (v.is_atomic) return true;
    for (const module_decl &m : ctx->modules)
        for (const auto &instance : m.instances)
            if (any_atomic(instance.get())) return true;
    return false;
}

// The index is checked against count first because an ability may have no provider, shown by a
// negative index.
static bool has_builtin_guard(const project_context *ctx, provider *const *providers, int count) {
    for (const ability_decl &a : ctx->abilities)
        if (a.kind == "guard" && a.provider_index >= 0 && a.provider_index < count &&
            provider_is_builtin(providers[a.provider_index]->source.c_str()))
            return true;
    return false;
}

// A node that makes some support text be written.
static bool uses_support(const expr_node *node, void *) {
    if (expr_indexes_string(node, nullptr) || expr_has_text_parts(node, nullptr)) return true;
    if (node->kind == EXPR_BINARY && (node->op == OP_DIV || node->op == OP_MOD)) return true;
    if (node->kind != EXPR_CALL) return false;
    gen_context_record &g = gen_context;
    // The note functions report by setting bits in the global masks. The masks are saved and
    // cleared so that only bits set by this node count; a bit left by an earlier call would make
    // every later call look like a user.
    int masks[] = {g.to_mask, g.shl_mask, g.shr_mask, g.get_big_mask, g.get_little_mask, g.minmax_mask};
    g.to_mask = g.shl_mask = g.shr_mask = g.get_big_mask = g.get_little_mask = g.minmax_mask = 0;
    note_shift_widths(node, nullptr);
    gen_note_float_int_call(node, nullptr);
    gen_note_byte_order_call(node, nullptr);
    gen_note_min_max_call(node, nullptr);
    bool used = g.to_mask || g.shl_mask || g.shr_mask || g.get_big_mask || g.get_little_mask || g.minmax_mask;
    // Restored in the order of the array above, so that asking the question leaves the generator's
    // state as it was. A mask added to one of these lists has to be added to all of them.
    g.to_mask = masks[0], g.shl_mask = masks[1], g.shr_mask = masks[2];
    g.get_big_mask = masks[3], g.get_little_mask = masks[4], g.minmax_mask = masks[5];
    return used;
}

// Tells whether the support code of a C build calls the C library. The conditions mirror the
// triggers of the writers in this file, so a new text that calls the library needs its own
// condition here. fault_path and float_text are read, not computed, so they must be set before the
// call.
int gen_c_support_needs_libc(const project_context *ctx, provider *const *providers, int provider_count) {
    gen_context_record &g = gen_context;
    if (g.is_rust) return 0;
    if (g.fault_path || g.float_text || gen_c_copy_needed(ctx)) return 1;
    std::vector<block_element_type> blocks;
    collect_block_types(ctx, &blocks);
    if (!blocks.empty()) return 1;
    if (has_parameter(ctx) || model_uses_bytes(ctx) || model_uses_type(ctx, TYPE_FILE) ||
        model_uses_type(ctx, TYPE_POINTER) || !ctx->components.empty())
        return 1;
    if (any_atomic(ctx) || has_builtin_guard(ctx, providers, provider_count)) return 1;
    if (model_any_expr(ctx, uses_support, nullptr)) return 1;
    // put_mask is borrowed in the same way as the masks in uses_support: collect_number_widths
    // fills it, the result is read, and the earlier value goes back.
    int put = g.put_mask;
    g.put_mask = 0;
    collect_number_widths(ctx, providers, provider_count);
    int writes = g.put_mask;
    g.put_mask = put;
    return writes != 0;
}
