/*
 * Checks the C and Rust text written for scan targets and switch cases against exact strings, then
 * compiles and runs some of the C to see that it behaves as meant. Most tests load a small
 * configuration through the checker, fetch an attribute's expression by ability name and pass it
 * to the writer. Targets the writer must refuse are built by hand as syntax nodes instead. The
 * diagnostics list is shared by the checker and the writers, so a test that compares messages has
 * to clear it between cases.
 */
#include <gtest/gtest.h>

#include "gen/test_template.h"

// Case lists of a C switch, scanf formats and the Rust scan patterns.
class CaseScanTest : public TemplateTest {
protected:
    // The ASSERT ends only this helper, not the test that called it, so a test goes on after a
    // failed load.
    void load(const std::string &main_qb) {
        ASSERT_EQ(check({{"main.qb", main_qb}}, {core()}), 0) << errors();
    }
};

// One value for each kind of scan target. Sizes 1 and 2 sit on either side of the smallest string
// that C can scan into, and raw and cells are there to be refused.
static const char scan_values[] =
    "ability \"value\" \"n\" { type = Int }\n"
    "ability \"value\" \"s\" {\n  type = String\n  size = 40\n}\n"
    "ability \"value\" \"f\" { type = Float }\n"
    "ability \"value\" \"d\" { type = Float64 }\n"
    "ability \"value\" \"c\" { type = Char }\n"
    "ability \"value\" \"one\" {\n  type = String\n  size = 1\n}\n"
    "ability \"value\" \"two\" {\n  type = String\n  size = 2\n}\n"
    "ability \"value\" \"raw\" {\n  type = Bytes\n  size = 4\n}\n"
    "ability \"value\" \"cells\" {\n  type = Block\n  of = Int\n}\n";

// The into text is pasted without escaping, so callers must write quotes and backslashes the way
// the configuration language expects them.
static std::string prompt(const char *name, const char *into) {
    return std::string("ability \"prompt\" \"") + name + "\" { into = \"" + into + "\" }\n";
}

// Each row gives one into text with its expected C and Rust forms. A null C form marks a target
// that only the Rust writer accepts.
TEST_F(CaseScanTest, ScanFormatsAndPatterns) {
    struct row {
        const char *into, *c, *rust;
    } rows[] = {
        {"${ability.value.n} ${ability.value.s}", "\"%ld %39s\", &qb->n, qb->s",
         "QbPat::Int, QbPat::Text(\" \"), QbPat::Word(39)"},
        {"${ability.value.n}%", "\"%ld%%\", &qb->n", "QbPat::Int, QbPat::Text(\"%\")"},
        {"${ability.value.f},${ability.value.d}:${ability.value.c}", "\"%f,%lf:%c\", &qb->f, &qb->d, &qb->c",
         "QbPat::Float, QbPat::Text(\",\"), QbPat::Float, QbPat::Text(\":\"), QbPat::Char"},
        {"\\\"q\\\\${ability.value.two}\\t", "\"\\\"q\\\\%1s\\t\", qb->two",
         "QbPat::Text(\"\\\"q\\\\\"), QbPat::Word(1), QbPat::Text(\"\\t\")"},
        {"${ability.value.one}", nullptr, "QbPat::Word(0)"},
    };
    // All rows go into one configuration as prompts p0, p1 and so on, so the checker runs once and
    // each row is found again by its index.
    std::string main_qb = scan_values;
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        main_qb += prompt(("p" + std::to_string(i)).c_str(), rows[i].into);
    load(main_qb);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const expr_node *into = attr_value(("p" + std::to_string(i)).c_str(), "into");
        strbuf c, rust;
        // The size 1 string has no valid scanf width, so C is skipped for it;
        // ScanRefusesTargetsThatAreNoBoundedBuffer covers that refusal.
        if (rows[i].c) {
            EXPECT_EQ(c_emit_scan(&c, &ctx, nullptr, into), 0) << errors();
            EXPECT_EQ(c.str(), rows[i].c) << rows[i].into;
        }
        EXPECT_EQ(gen_emit_rust_patterns(&rust, &ctx, nullptr, into), 0) << errors();
        EXPECT_EQ(rust.str(), rows[i].rust) << rows[i].into;
    }
}

// "a ${REF}" as the checker leaves it; the checker lets these targets
// through, the writer must not.
static expr_node *scan_text(const char *ref) {
    // The position 3:9 is made up, but it has to match the start of the messages expected below.
    expr_node *text = expr_new(EXPR_TEMPLATE, "main.qb", loc_make(3, 9));
    template_part *parts = (template_part *)syntax_alloc(2 * sizeof(template_part));
    parts[0] = {0, "a ", nullptr};
    parts[1] = {1, ref, expr_new(EXPR_REF, "main.qb", loc_make(3, 9))};
    // The node keeps the pointer and not a copy, so ref must outlive it. The callers pass string
    // literals.
    parts[1].expr->ref_name = ref;
    text->parts = parts;
    text->part_count = 2;
    return text;
}

// Each target fails for its own reason: one has room for the terminator only, raw is Bytes and
// cells is a Block. All three must give status 1 and the same message.
TEST_F(CaseScanTest, ScanRefusesTargetsThatAreNoBoundedBuffer) {
    load(scan_values);
    for (const char *ref : {"ability.value.one", "ability.value.raw", "ability.value.cells"}) {
        strbuf out;
        EXPECT_EQ(c_emit_scan(&out, &ctx, nullptr, scan_text(ref)), 1) << ref;
        EXPECT_EQ(errors(), std::string("main.qb 3:9 cannot scan into \"") + ref +
                                "\": scan into a Char, an Int, a Float or a String of size 2 or more\n");
        // Without this, the next round's errors() would still hold this round's message and the
        // exact comparison would fail.
        diag_list.clear();
    }
    // A fixed-width Int never gets here; if it did, "%ld" would overrun it.
    next_case();
    // Small needs a configuration of its own because scan_values has no fixed-width Int. Status 2
    // instead of 1 marks this as an internal error rather than a mistake in the configuration.
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"small\" { type = Int8 }\n"}}, {core()}), 0) << errors();
    strbuf out;
    EXPECT_EQ(c_emit_scan(&out, &ctx, nullptr, scan_text("ability.value.small")), 2);
    EXPECT_EQ(errors(), "main.qb 3:9 internal error: scan target \"ability.value.small\" has a fixed-width type\n");
}

// Pastes the generated text into a real sscanf call, so a wrong conversion, a missing & or a wrong
// C name shows up when the program is built or run.
TEST_F(CaseScanTest, ScannedValuesReachTheirCNames) {
    load(std::string(scan_values) + prompt("p", "${ability.value.n} ${ability.value.s} ${ability.value.f} ${ability.value.c}"));
    strbuf scan;
    ASSERT_EQ(c_emit_scan(&scan, &ctx, nullptr, attr_value("p", "into")), 0) << errors();
    // The struct is written by hand to match scan_values: n is a long, s has 40 bytes and f is a
    // float. The pointer must be called qb because the generated arguments read &qb->n.
    std::string program =
        "#include <stdio.h>\n"
        "struct state { long n; char s[40]; float f; double d; char c; };\n"
        "int main(void) {\n"
        "    struct state st = {0}, *qb = &st;\n"
        "    int got = sscanf(\"42 hello 2.5 x\", " + scan.str() + ");\n"
        "    printf(\"%d %ld %s %.1f %c\\n\", got, qb->n, qb->s, (double)qb->f, qb->c);\n"
        "    return 0;\n"
        "}\n";
    c_expect expect;
    // The 4 is sscanf's count of stored values. The blank before the last target passes over the
    // space in the input, so c receives x and not the blank.
    expect.out = "4 42 hello 2.5 x\n";
    EXPECT_EQ(c_build_and_run(program, expect), "");
}

// Run lists of abilities whose template is empty, so the case structure
// alone is compared.
static const char quiet_kind[] =
    "provider \"Test/q\" {\n  lang = \"C\"\n  ability \"tick\" { }\n}\n";

// Covers number, character and enum labels, with one fall-through case between two that break.
TEST_F(CaseScanTest, CasesEndInBreakOrFallThrough) {
    // With an empty template a handler adds no text, so each expected case holds a line of bare
    // indentation where its code would stand.
    provider *q = provider_from("Test/q", {{"provider.qb", quiet_kind}, {"tick.c.tmpl", ""}});
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(check({{"main.qb",
                      "ability \"enum\" \"Color\" { values = [red, green] }\n"
                      "ability \"value\" \"n\" { type = Int }\n"
                      "ability \"value\" \"c\" { type = Char }\n"
                      "ability \"value\" \"k\" { type = Color }\n"
                      "ability \"tick\" \"t1\" { }\n"
                      "ability \"tick\" \"t2\" { }\n"
                      "ability \"tick\" \"t3\" { }\n"
                      "ability \"tick\" \"t4\" { }\n"
                      "ability \"tick\" \"t5\" { }\n"
                      "ability \"tick\" \"t6\" { }\n"
                      "ability \"switch\" \"by_number\" {\n"
                      "  value = data.value.n.current\n"
                      "  case = [\n"
                      "    { value = 1, run = [ability.tick.t1] },\n"
                      "    { value = 0x2, run = [ability.tick.t2], fallthrough = true },\n"
                      "    { value = 3, run = [ability.tick.t3] },\n"
                      "  ]\n"
                      "}\n"
                      "data \"value\" \"n\" { of = ability.value.n }\n"
                      "data \"value\" \"c\" { of = ability.value.c }\n"
                      "data \"value\" \"k\" { of = ability.value.k }\n"
                      "ability \"switch\" \"by_char\" {\n"
                      "  value = data.value.c.current\n"
                      "  case = [\n"
                      "    { value = \"a\", run = [ability.tick.t4] },\n"
                      "    { value = \"'\", run = [ability.tick.t5] },\n"
                      "  ]\n"
                      "}\n"
                      "ability \"switch\" \"by_color\" {\n"
                      "  value = data.value.k.current\n"
                      "  case = [{ value = Color.green, run = [ability.tick.t6] }]\n"
                      "}\n"}},
                    {core(), q}),
              0)
        << errors();
    strbuf number, chars, colors;
    ASSERT_EQ(c_emit_case_list(&number, &ctx, ctx.providers.data(), attr_value("by_number", "case"), "    "), 0);
    ASSERT_EQ(c_emit_case_list(&chars, &ctx, ctx.providers.data(), attr_value("by_char", "case"), "    "), 0);
    ASSERT_EQ(c_emit_case_list(&colors, &ctx, ctx.providers.data(), attr_value("by_color", "case"), "    "), 0);
    // The lists are written with an indent of four spaces, and case bodies go four deeper, which
    // makes these eight.
    const std::string in = "        ";
    // 0x2 must keep its hexadecimal spelling, and only that case ends in the comment instead of a
    // break.
    EXPECT_EQ(number.str(), "case 1:\n" + in + "\n" + in + "break;\n    case 0x2:\n" + in + "\n" + in +
                                "/* fall through */\n    case 3:\n" + in + "\n" + in + "break;");
    // A single quote as a label has to be escaped, or it would end the character literal early.
    EXPECT_EQ(chars.str(), "case 'a':\n" + in + "\n" + in + "break;\n    case '\\'':\n" + in + "\n" + in + "break;");
    // Takes the newest enum in the project; the name check on the next line guards against some
    // other enum being last.
    const enum_decl &color = ctx.enums.back();
    ASSERT_EQ(color.name, "Color");
    std::string green_c = color.members.at(1).c_name;
    EXPECT_EQ(colors.str(), "case " + green_c + ":\n" + in + "\n" + in + "break;");

    // The enum is declared with the generated member names in their original order, so red is 0
    // and green is 1. Each list is placed in a switch of its own with a default.
    std::string program = "typedef enum { " + color.members.at(0).c_name + ", " + green_c +
                          " } Color;\n"
                          "static int pick(long n, char c, Color k) {\n    int r = 0;\n"
                          "    switch (n) {\n    " + number.str() + "\n    default:\n        break;\n    }\n"
                          "    switch (c) {\n    " + chars.str() + "\n    default:\n        r++;\n        break;\n    }\n"
                          "    switch (k) {\n    " + colors.str() + "\n    default:\n        break;\n    }\n"
                          "    return r;\n}\n"
                          "int main(void) { return pick(2, 'a', (Color)0); }\n";
    // With 2, the second case runs on into the third and breaks. The character 'a' has a case, so
    // the default that raises r is not reached, and colour 0 takes the last default. The program
    // therefore returns 0.
    EXPECT_EQ(c_build_and_run(program), "");
}
