/*
 * Builds one C program out of a table of expressions, runs it once per case and compares output,
 * errors and exit status. The fixture turns the rows into abilities of a source text and checks
 * it; the test keeps the generated support code, adds its own variables and main, and writes each
 * row as a statement. Rows that succeed share case 0, while each fault needs a run of its own
 * because it ends the process. The emitter leaves marks in gen_context about the texts it needs,
 * so the late texts are spliced in only after the last expression is written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/gen_context.h"
#include "gen/support.h"
#include "gen/test_gen.h"
#include "project/context.h"

// Expressions written by the emitter run in a real program with the
// support texts they trigger: built in every C standard, plain and
// sanitized, with a fault table run one case at a time.

namespace {

// The 4 byte buffers are small enough for the fault rows to overrun. p16 and p32 are here so that
// the put helpers for int16 and uint32 are generated, which the rows' setup code calls by hand.
const char declarations[] = R"(variable "vp" {
  type = Pointer
  to   = Int
}
variable "a" {
  type = String
  size = 16
}
variable "buf" {
  type = Bytes
  size = 4
}
ability "value" "bl" {
  type = Block
  of = Int
}
ability "value" "bt" {
  type = Block
  of = String
  size = 8
}
ability "value" "vbuf" {
  type = Bytes
  size = 4
}
data "value" "blr" { of = ability.value.bl }
data "value" "btr" { of = ability.value.bt }
ability "put_number" "p16" {
  target = ability.value.vbuf
  at     = 0
  value  = int16(1)
}
ability "put_number" "p32" {
  target = ability.value.vbuf
  at     = 0
  value  = uint32(1)
  order  = little
}
ability "function" "change" {
  params  = [{ name = "n", type = Int }]
  returns = Int
  return  = n
}
ability "function" "big" {
  params  = [{ name = "n", type = UInt64 }]
  returns = UInt64
  return  = n
}
ability "function" "near" {
  params  = [{ name = "n", type = Float64 }]
  returns = Float64
  return  = n
}
)";

// Parameters of f, which the row expressions use by name. The test looks up their starting values
// in param_values by the same names; one without an entry there starts as 0.
const char params[] =
    "  params = [{ name = \"i\", type = Int }, { name = \"j\", type = Int }, { name = \"zero\", type = Int },\n"
    "            { name = \"least\", type = Int }, { name = \"minus\", type = Int }, { name = \"k\", type = Int },\n"
    "            { name = \"wide\", type = Int }, { name = \"w\", type = UInt64 }, { name = \"x\", type = Float64 },\n"
    "            { name = \"y\", type = Float64 }, { name = \"nan\", type = Float }, { name = \"inf\", type = Float },\n"
    "            { name = \"half\", type = Float }, { name = \"s\", type = String }, { name = \"e\", type = String },\n"
    "            { name = \"far\", type = Int }, { name = \"farther\", type = Int }]\n"
    "";

// Values of f's parameters, read through a volatile zero so that the
// compiler cannot fold the checks away.
const char *const param_values[][2] = {
    {"i", "7"},           {"j", "2"},
    {"zero", "0"},        {"least", "(-9223372036854775807L - 1)"},
    {"minus", "-1"},      {"k", "5"},
    {"wide", "123456"},   {"w", "9223372036854775809ULL"},
    {"x", "1.0000000001"}, {"y", "1.0000000002"},
    {"nan", "0.0f / 0.0f"}, {"inf", "1.0f / 0.0f"},
    {"half", "2.5f"},     {"s", "qb_zero ? \"\" : \"abc\""},
    {"e", "qb_zero ? \"\" : \"\\303\\251\""},
    {"far", "64"},        {"farther", "70"},
};

// What the user functions do: count their calls; change() also changes a.
const char functions[] =
    "static long qb_runs;\n"
    "static long qf_change(long n) { strcpy(qv_a, \"new\"); return n; }\n"
    "static uint64_t qf_big(uint64_t n) { qb_runs++; return n; }\n"
    "static double qf_near(double n) { qb_runs++; return n; }\n";

// Prints 1 or 0 for each entry. Many entries are neighbours on both sides of a limit: \355\237\277
// is the last code point before the surrogates and valid, \355\240\200 is the first surrogate and
// not. Lengths are given explicitly because one entry contains a zero byte, and others end in the
// middle of a character.
const char utf8_table[] =
    "    static const struct { const char *s; size_t n; } t[] = {\n"
    "        {\"\", 0}, {\"abc\", 3}, {\"\\302\\200\", 2}, {\"\\301\\200\", 2}, {\"\\340\\240\\200\", 3},\n"
    "        {\"\\340\\237\\200\", 3}, {\"\\355\\237\\277\", 3}, {\"\\355\\240\\200\", 3}, {\"\\360\\220\\200\\200\", 4},\n"
    "        {\"\\360\\217\\200\\200\", 4}, {\"\\364\\217\\277\\277\", 4}, {\"\\364\\220\\200\\200\", 4},\n"
    "        {\"\\365\\200\\200\\200\", 4}, {\"\\302\", 1}, {\"a\\0b\", 3}, {\"\\342\\202\", 2}, {\"\\200\", 1},\n"
    "        {\"\\342\\202\\254x\", 4}};\n"
    "    for (size_t n = 0; n < sizeof t / sizeof t[0]; n++)\n"
    "        putchar('0' + qb_utf8_valid((const unsigned char *)t[n].s, t[n].n));\n"
    "    putchar('\\n');\n";

// Three elements with 40 at index 1, so the row that adds that element to the length expects 40 +
// 3 = 43.
const char alloc3[] =
    "qb_block_i64_resize(&qb->bl, qb_whole_s(3), 1, \"w\", \"bl\");\n"
    "qb_block_i64_put(&qb->bl, qb_whole_s(1), 40, \"w\", \"bl\");\n";

// One row: an expression printed by case `run` (0 prints them all in
// order), after a hand-written setup; a fault row expects `out` on stderr
// with "@" standing for the place of its `at` text.
struct row {
    int run;
    // at is searched for in expr to find the column of the fault, so it must occur there; its
    // first occurrence counts. Left empty, it means the start of the expression.
    const char *setup, *expr, *at, *out;
};

// A row's position gives its ability name and its source line, so rows may be added freely as long
// as fault numbers stay unique and avoid 99, which the test uses itself. Rows of case 0 run in one
// process and share variables: a change one of them makes is seen by those after it.
const row rows[] = {
    {0, "", "i / j", "", "3"},
    {0, "", "-i % j", "", "-1"},
    {0, "", "least / minus", "", "-9223372036854775808"},
    {0, "", "least % minus", "", "0"},
    {0, "", "shift_left(1, far)", "", "0"},
    {0, "", "shift_right(-8, farther)", "", "-1"},
    {0, "", "int8(300.5)", "", "127"},
    {0, "", "int8(-1000000000.5)", "", "-128"},
    {0, "", "int8(nan)", "", "0"},
    {0, "", "int(half)", "", "2"},
    // The helpers keep the width: a long would call 2^63 + 1 negative, a
    // float would make x and y equal.
    {0, "", "max(big(w), 5)", "", "9223372036854775809"},
    {0, "", "min(big(w), 5)", "", "5"},
    {0, "", "max(near(x), y) > x", "", "true"},
    {0, "", "\"100% of ${k}\"", "", "100% of 5"},
    {0, "strcpy(qv_a, \"old\");\n", "\"${var.a} ${change(j)} ${var.a}\"", "", "old 2 new"},
    {0, "", "\"${nan} ${inf} ${-inf} ${half}\"", "", "nan inf -inf 2.500000"},
    {0, "qb_put_i16_big(qv_buf.data, &qv_buf.length, 4, 0, -2, \"put|buf\");\n",
     "int16_big(var.buf, 0)", "", "-2"},
    {0, "qb_put_u32_little(qv_buf.data, &qv_buf.length, 4, 0, 4000000000U, \"put|buf\");\n",
     "uint32_little(var.buf, 0)", "", "4000000000"},
    {0, alloc3, "data.value.blr.current[1] + length(data.value.blr.current)", "", "43"},
    {1, "", "i / zero", "/", "@: division by zero"},
    {2, "", "s[k]", "", "@: index 5 is outside length 3"},
    {3, "", "e[0]", "", "@: String indexing requires ASCII; use Bytes for UTF-8 bytes"},
    {4, "", "value_at(var.vp)", "var", "@: pointer var.vp is not set"},
    {5, "qb_put_u32_little(qv_buf.data, &qv_buf.length, 4, 0, 1, \"put|buf\");\n",
     "int16_big(var.buf, 3)", "", "@: int16_big at 3 needs 2 bytes, var.buf has length 4"},
    {6, "", "data.value.blr.current[0]", "", "@: block ability.value.bl is used before allocate"},
    {7, alloc3, "data.value.blr.current[minus]", "", "@: index -1 is outside ability.value.bl (length 3)"},
    {8, "qb_block_i64_resize(&qb->bl, qb_whole_s(2), 1, \"w\", \"bl\");\nqb_block_i64_release(&qb->bl, \"w\", \"bl\");\n",
     "length(data.value.blr.current)", "", "@: block ability.value.bl is used after release"},
    {9, "qb_block_i64_resize(&qb->bl, qb_whole_s(-1), 1, \"w\", \"bl\");\n", "0", "",
     "w: count -1 for block bl is outside 0 to 4294967295"},
    {10, "qb_block_i64_resize(&qb->bl, qb_whole_u(4294967296ULL), 1, \"w\", \"bl\");\n", "0", "",
     "w: count 4294967296 for block bl is outside 0 to 4294967295"},
    {11, "qb_block_i64_resize(&qb->bl, qb_whole_s(1), 1, \"w\", \"bl\");\nqb_block_i64_release(&qb->bl, \"w\", \"bl\");\n"
         "qb_block_i64_release(&qb->bl, \"w\", \"bl\");\n",
     "0", "", "w: block bl is released twice"},
    {12, "qb_block_i64_release(&qb->bl, \"w\", \"bl\");\n", "0", "", "w: block bl is released before allocate"},
    {13, "qb_block_i64_resize(&qb->bl, qb_whole_s(1), 1, \"w\", \"bl\");\n"
         "qb_block_i64_resize(&qb->bl, qb_whole_s(2), 1, \"w\", \"bl\");\n",
     "0", "", "w: block bl is already allocated; resize it or release it first"},
};

class CRuntimeTest : public GenTest {
protected:
    // The function in whose scope the expressions are written, so that i, j and the others resolve
    // to its parameters. load sets it.
    const ability_decl *f = nullptr;
    // Source line, counted from 1, of the ability made from row 0.
    int first_line = 0;

    // Puts together declarations, f, one line per row, and then extra. The body of f names
    // set.fill, e.loop and print.pt as well, so extra has to declare these three.
    void load(const std::string &extra) {
        std::string body;
        for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++)
            body += strprintf("%sability.e.e%03zu", n ? ", " : "", n);
        std::string text = declarations;
        text += "ability \"function\" \"f\" {\n" + std::string(params) + "  body = [" + body +
                ", ability.set.fill, ability.e.loop, ability.print.pt]\n}\n";
        first_line = 1;
        // One more than the line breaks so far is the line on which the next text starts. Each row
        // adds exactly one line, so row n stands at first_line + n.
        for (char ch : text) first_line += ch == '\n';
        for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++)
            text += strprintf("ability \"e\" \"e%03zu\" { x = %s }\n", n, rows[n].expr);
        text += extra;
        // Quillbay/c without its headers: what the helpers need comes with them.
        provider *bare = &*owned_providers.emplace_back(std::make_unique<provider>(*core()));
        // The includes are cleared on a copy, which leaves the shared core provider as it was for
        // other tests.
        bare->includes.clear();
        ASSERT_EQ(check({{"main.qb", text}}, {bare, expression_kind()}), 0) << errors();
        f = ability_named("f");
    }

    // One statement as the ability writer frames it: temporaries, the
    // texts it pushes freed when it ends.
    std::string statement(const std::string &setup, const expr_node *e, const char *prefix_text = "printf(",
                          const char *suffix = ");\n") {
        gen_temps temps;
        gen_context.c_temps = &temps;
        // Reset for each statement, so that the flag read below tells whether this expression
        // pushed a text, not an earlier one.
        gen_context.text_pushed = 0;
        strbuf call;
        // With the default prefix the expression is printed as text with a line break; any other
        // prefix gets the bare C expression, to be added or assigned.
        if (strcmp(prefix_text, "printf(") == 0)
            gen_c_text_format(&call, &ctx, f, e, "\\n", 0);
        else
            gen_c_expr(&call, &ctx, f, e);
        // temps is local, so the global pointer to it must not outlive this call.
        gen_context.c_temps = nullptr;
        bool pushed = gen_context.text_pushed;
        // The mark is set after the declarations but before the preparing code, which may already
        // push texts; closing comes after the call has used them.
        return "        {\n" + setup + temps.decls.str() + (pushed ? "qb_text_open();\n" : "") + temps.pre.str() +
               prefix_text + call.str() + suffix + (pushed ? "qb_text_close();\n" : "") + "        }\n";
    }

    // The column is the length of the fixed beginning, plus the offset of at in the expression,
    // plus one. For i / zero with / that is 25 + 2 + 1 = 28. The beginning has the same length for
    // each row because row numbers are padded to three digits.
    std::string where(size_t n) {
        const row &r = rows[n];
        return strprintf("main.qb:%d:%zu", first_line + (int)n,
                         strlen("ability \"e\" \"e000\" { x = ") + std::string(r.expr).find(r.at) + 1);
    }
};

}  // namespace

TEST_F(CRuntimeTest, ExpressionsAndTheirSupportTextsRun) {
    const std::string fill = "ability \"set\" \"fill\" { target = ability.value.vbuf  value = bytes(\"hello\") }\n";
    load(fill +
         "ability \"e\" \"loop\" { x = length(\"${wide}\") > 3 }\n"
         "ability \"print\" \"pt\" { message = \"${data.value.btr.current[0]}!\" }\n");
    // fill is the first line of extra, so it directly follows the rows.
    int fill_line = first_line + (int)(sizeof rows / sizeof rows[0]);
    std::string text = generate();
    // Only the part before the late place is kept: declarations and support code stay, and the
    // test's own main replaces the rest.
    std::string program = text.substr(0, gen_context.late_place);
    size_t late = program.size();
    // The variables the expressions read, unless the writer declared them.
    for (const value_decl &v : ctx.values) {
        // A declaration shows up in the kept text as the name followed by an equals sign or a
        // bracket; declaring it again with an initializer would break the build.
        if (v.is_parameter || v.is_constant || v.is_value_ability || v.data_block_ref ||
            program.find(v.c_name + " =") != std::string::npos || program.find(v.c_name + "[") != std::string::npos)
            continue;
        strbuf init;
        gen_c_initial_value(&init, &ctx, &v, v.value);
        program += "static " + gen_c_declarator(&ctx, &v, v.c_name.c_str()) + " = " + init.str() + ";\n";
    }
    // The state of the Blocks, unless the writer declared it.
    if (program.find("\nstruct qb_state {") == std::string::npos) {
        program += "\nstruct qb_state {\n";
        for (const value_decl &v : ctx.values)
            if (v.is_value_ability) program += "    " + gen_c_declarator(&ctx, &v, v.state_field.c_str()) + ";\n";
        program += "};\n";
    }
    // Generated expressions reach the state through a pointer named qb. qb_zero must come before
    // main, whose starting values read it.
    program += "static struct qb_state qb_s;\nstatic struct qb_state *qb = &qb_s;\nstatic volatile int qb_zero;\n";
    program += functions;
    program += "\nint main(int argc, char *argv[]) {\n    int which = argc > 1 ? atoi(argv[1]) : 0;\n";
    for (const value_decl &v : f->locals) {
        const char *init = "0";
        for (const auto &pv : param_values)
            if (v.name == pv[0]) init = pv[1];
        program += strprintf("    %s%s = %s;\n", gen_c_value_type(&ctx, &v).c_str(), v.c_name.c_str(), init);
        program += strprintf("    if (qb_zero) %s = 0;\n", v.c_name.c_str());
    }
    program += "    switch (which) {\n    case 0:\n";
    // Fault cases are collected apart, because statements for case 0 are still added to program
    // after this loop.
    std::string faults;
    // The first run has no argument and so takes case 0; its expected output grows along with the
    // statements.
    std::vector<c_run> runs(1);
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++) {
        const row &r = rows[n];
        const expr_node *e = attr_value(strprintf("e%03zu", n).c_str(), "x");
        if (r.run == 0) {
            program += statement(r.setup, e);
            runs[0].expect.out += std::string(r.out) + "\n";
            continue;
        }
        // The break closes the case before this one, which for the first fault is case 0. The last
        // case gets its break at the end.
        faults += strprintf("        break;\n    case %d:\n", r.run) + statement(r.setup, e);
        std::string err = r.out;
        if (err[0] == '@') err.replace(0, 1, where(n));
        runs.push_back(c_run{{std::to_string(r.run)}, c_expect{1, "", err + "\n"}});
    }
    // A String element of a Block is read as a copy on the text stack.
    program += statement("qb_block_t8_resize(&qb->bt, qb_whole_s(1), 1, \"w\", \"bt\");\n"
                         "strcpy(qb_block_t8_chars(&qb->bt, qb_whole_s(0), \"w\", \"bt\"), \"text\");\n",
                         attr_value("pt", "message"));
    runs[0].expect.out += "text!\n";
    // big is called by two rows and near by one, so 3 shows that each argument ran once; change
    // does not count.
    program += "        printf(\"runs %ld\\n\", qb_runs);\n";
    runs[0].expect.out += "runs 3\n";
    // A pushed text is freed when its number is known: a million runs
    // leave the stack empty and leak nothing.
    program += "        {\n            long hits = 0;\n            for (long n = 0; n < 1000000; n++)\n";
    // The text 123456 has length 6, so the comparison adds 1 each time round. The sum must reach
    // 1000000 and the stack must be back at 0 entries.
    program += statement("", attr_value("loop", "x"), "hits += ", ";\n");
    program += "            printf(\"%ld %zu\\n\", hits, qb_ntexts);\n        }\n";
    runs[0].expect.out += "1000000 0\n";
    program += utf8_table;
    runs[0].expect.out += "111010101010000001\n";
    // hello has 5 bytes and the target holds 4, so this case has to stop with the message expected
    // below.
    program += faults + "        break;\n    case 99:\n" + statement("", attr_value("fill", "value"), "qb->vbuf = ", ";\n");
    runs.push_back(c_run{{"99"}, c_expect{1, "", strprintf("main.qb:%d:%zu: bytes ability.value.vbuf is full (4)\n", fill_line, fill.find("bytes(") + 1)}});
    program += "        break;\n    }\n    return 0;\n}\n";
    strbuf out;
    strbuf_append_str(&out, program.c_str());
    // Sets the splice place to the end of the kept text, so that the late texts land before the
    // variables and main added here.
    gen_context.late_place = late;
    gen_splice_text_support(&out);
    std::string source = out.str();
    EXPECT_NE(source.find("typedef struct { char s[8]; } qb_text_8;\n"), std::string::npos);
    // The block reader calls qb_text_push, whose definition is spliced in further down, so a
    // prototype has to come before it.
    EXPECT_LT(source.find("static char *qb_text_push(const char *fmt, ...);\n"), source.find("qb_block_t8_text("));
    // qb_ftext comes first, then the text stack, both before main.
    size_t ftext = source.find("static const char *qb_ftext("), stack = source.find("static char **qb_texts;");
    EXPECT_LT(ftext, stack);
    EXPECT_LT(stack, source.find("int main("));
    // An empty result means that each run matched; otherwise the whole source is shown with the
    // failure.
    EXPECT_EQ(c_build_and_run_each(source, runs), "") << source;
}
