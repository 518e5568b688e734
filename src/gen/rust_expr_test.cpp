/*
 * Loads small projects, asks for the Rust text of chosen expression nodes and compares it exactly;
 * some tests also compile the text with its support code and run it. The fixture supplies a
 * provider with an ability kind "e" whose attribute x takes an expression, so an expression can be
 * placed in an ability such as e000 and fetched by that name. A project has to be checked before
 * text is requested, because the nodes belong to it. The tests set modes such as rc_mode,
 * shared_state and rust_mut_place by hand on the shared gen_context, and what one case changes
 * stays in force until it is reset.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/support.h"
#include "gen/test_rust.h"
#include "lang/syntax_util.h"
#include "provider/provider.h"

namespace {

// What the expressions can refer to besides the names in f. Lines can be added here without
// touching the expected locations, since load counts the newlines before it places the first
// expression.
const char declarations[] =
    "ability \"struct\" \"P\" {\n  fields = [{ name = \"x\", type = Int, default = 5 }, { name = \"s\", type = String }]\n}\n"
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"function\" \"g\" {\n  params = [{ name = \"n\", type = Int }]\n  returns = Int\n  return = n + 1\n}\n"
    "variable \"arr\" {\n  type = Array\n  of = Int\n  size = 4\n}\n"
    "constant \"greeting\" {\n  type = String\n  default = \"hi\"\n}\n";

// The numbers cover the default width and several fixed ones, so the tables can show how casts and
// helper names follow the type. In the generated text these names get ql_ in front: a becomes
// ql_a.
const char params[] =
    "  params = [{ name = \"a\", type = Int }, { name = \"b\", type = Int }, { name = \"c\", type = Int },\n"
    "            { name = \"u\", type = UInt8 }, { name = \"v\", type = UInt8 }, { name = \"i\", type = Int32 },\n"
    "            { name = \"fl\", type = Float }, { name = \"d\", type = Float64 }, { name = \"t\", type = String },\n"
    "            { name = \"col\", type = Color }, { name = \"pi\", type = Pointer, to = Int }]\n"
    "  locals = [{ name = \"q\", type = P }]\n";

// What stands before an expression on its line. It has 25 characters and sizeof also counts the
// closing zero byte, so sizeof prefix is 26, the column, counted from 1, where the expression
// starts. The ability's name must keep its four characters for this to hold.
const char prefix[] = "ability \"e\" \"e000\" { x = ";

class RustExprTest : public RustGenTest {
protected:
    // Test/rx: a Rust kind "e" whose attribute "x" takes any expression.
    provider *expression_kind() {
        // The folder is made once per fixture and its files are written again on each call, so a
        // test that loops over cases can call this for each of them.
        if (provider_root.empty()) provider_root = test_temp_dir_make("qb-gen-providers");
        std::string folder = provider_root + "/Test/rx/1.0.0";
        EXPECT_EQ(mkdir_parents(folder), 0);
        // The rs path of Mode is the name its members are written under: Mode.Slow becomes
        // demo::Mode::Slow, while the project's own Color.green becomes Color::green.
        EXPECT_EQ(write_file_atomic(folder + "/provider.qb",
                                    "provider \"Test/rx\" {\n  lang = \"Rust\"\n"
                                    "  enum \"Mode\" {\n    rs = \"demo::Mode\"\n    values = [Slow]\n  }\n"
                                    "  ability \"e\" {\n    attribute \"x\" { type = Expression }\n  }\n}\n"),
                  0);
        // An empty template is enough, because the tests read the expression in the attribute and
        // do not render the ability.
        EXPECT_EQ(write_file_atomic(folder + "/e.rs.tmpl", ""), 0);
        std::string saved = template_ext;
        // The template extension is a global. It is switched to Rust's for this one read and put
        // back at once, so later tests find it unchanged.
        template_ext = "rs";
        // The fixture keeps the provider because the checked project goes on using it after this
        // method returns. Holding it through unique_ptr keeps its address fixed when the vector
        // grows.
        owned_providers.push_back(std::make_unique<provider>());
        int rc = provider_read(folder, "Test/rx", "1.0.0", owned_providers.back().get());
        template_ext = saved;
        EXPECT_EQ(rc, 0) << errors();
        return owned_providers.back().get();
    }

    // main.qb: the declarations, then function f whose body holds one "e"
    // ability per expression. Returns the line of the first expression.
    int load(const std::vector<std::string> &exprs) {
        std::string text = declarations, body;
        // The number is padded to three digits, which keeps the text before an expression as long
        // as prefix up to e999. Listing the abilities in the body of f lets the expressions use
        // its parameters and locals.
        for (size_t i = 0; i < exprs.size(); i++) body += strprintf("%sability.e.e%03zu", i ? ", " : "", i);
        text += "ability \"function\" \"f\" {\n" + std::string(params) + "  body = [" + body + "]\n}\n";
        // One more than the newlines so far is the line of e000. Each expression takes one line,
        // so expression i is on line first + i, and an expression in a table must not contain a
        // newline.
        int first = 1;
        for (char ch : text) first += ch == '\n';
        for (size_t i = 0; i < exprs.size(); i++)
            text += strprintf("ability \"e\" \"e%03zu\" { x = %s }\n", i, exprs[i].c_str());
        EXPECT_EQ(check_rust({{"main.qb", text}}, {expression_kind()}), 0) << errors();
        return first;
    }

    // The first lines of main.rs and the support snippets the checked
    // project asks for.
    std::string head_and_support() {
        // The snippets are chosen from the project in ctx, so this has to come after the check.
        strbuf support;
        gen_support_snippets(&support, &ctx);
        return std::string(rust_header) + support.str();
    }

    // The node is written as seen from inside f, which must exist in the loaded project. owned
    // selects the writer for a target that keeps the value, the one that adds String::from or
    // .clone().
    std::string rust_of(const expr_node *e, bool owned = false) {
        strbuf out;
        if (owned)
            rs_emit_owned_expr(&out, &ctx, ability_named("f"), e);
        else
            gen_rust_expr(&out, &ctx, ability_named("f"), e);
        return out.str();
    }
};

}  // namespace

// The Rust text of each kind of node, exactly; "@" in the expected text is
// the location literal of the row's `at` text.
TEST_F(RustExprTest, GoldenTexts) {
    // at names the part of expr whose column the generated call must report. For a / b it is the
    // slash, 2 characters into the expression, so the column is 26 + 2 = 28.
    struct row {
        const char *expr, *at;
        const char *want;
        bool owned;
    } rows[] = {
        {"a + b", "", "((ql_a) as i64).wrapping_add((ql_b) as i64)", false},
        {"u - v", "", "((ql_u) as u8).wrapping_sub((ql_v) as u8)", false},
        {"i * 3", "", "((ql_i) as i32).wrapping_mul((3) as i32)", false},
        {"-i", "", "((ql_i) as i32).wrapping_neg()", false},
        {"a / b", "/", "qb_div_i64(ql_a, ql_b, @)", false},
        {"u % v", "%", "qb_rem_u8(ql_u, ql_v, @)", false},
        {"fl / a", "/", "qb_div_f32(ql_fl, ql_a as f32, @)", false},
        {"fl > 1", "", "ql_fl > (1 as f32)", false},
        {"d > 1", "", "ql_d > (1 as f64)", false},
        {"(a < b) == (b < c)", "", "(ql_a < ql_b) == (ql_b < ql_c)", false},
        {"a - (b - c)", "", "((ql_a) as i64).wrapping_sub((((ql_b) as i64).wrapping_sub((ql_c) as i64)) as i64)", false},
        {"fl - (fl - 1.5)", "", "ql_fl - (ql_fl - 1.5f32)", false},
        {"(fl - fl) - 1.5", "", "ql_fl - ql_fl - 1.5f32", false},
        {"!(a < b || c > a)", "", "!(ql_a < ql_b || ql_c > ql_a)", false},
        {"t", "", "ql_t.clone()", true},
        {"const.greeting", "", "qv_greeting", true},
        {"\"x{y}\"", "", "String::from(\"x{y}\")", true},
        {"\"n={${a}}\"", "", "format!(\"n={{{}}}\", ql_a)", false},
        {"\"${fl} ${col}\"", "", "format!(\"{:.6} {:?}\", ql_fl, ql_col)", false},
        {"int(2.7)", "", "(2.7f32 as i64)", false},
        {"int8(5)", "", "(5i64 as i8)", false},
        {"float(-3)", "", "(-3i64 as f32)", false},
        {"max(a, b + 1)", "", "(if ql_a > ((ql_b) as i64).wrapping_add((1) as i64) { ql_a } else { ((ql_b) as i64).wrapping_add((1) as i64) })", false},
        {"max(g(a), b)", "", "{ let qb_a = qf_g(ql_a); let qb_b = ql_b; if qb_a > qb_b { qb_a } else { qb_b } }", false},
        {"max(fl, a)", "", "(if ql_fl > (ql_a as f32) { ql_fl } else { (ql_a as f32) })", false},
        {"t[u]", "", "qb_ascii_at((ql_u) as i64, ql_t.as_bytes(), @)", false},
        {"var.arr[u]", "", "(*qb_at((ql_u) as i64, &qv_arr, @))", false},
        {"length(t)", "", "(ql_t.len() as i64)", false},
        {"bit_and(a, b + 1)", "", "(ql_a & (((ql_b) as i64).wrapping_add((1) as i64)))", false},
        {"q.x", "", "ql_q.x", false},
        {"Color.green", "", "Color::green", false},
        {"Mode.Slow", "", "demo::Mode::Slow", false},
    };
    // A row's position gives both the ability's name and its line, so the expressions are loaded
    // in the order of the table.
    std::vector<std::string> exprs;
    for (const row &r : rows) exprs.push_back(r.expr);
    int first = load(exprs);
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++) {
        const row &r = rows[n];
        std::string want = r.want;
        size_t at = want.find('@');
        // Only the first @ is replaced, so an expected text can hold one location.
        if (at != std::string::npos) {
            std::string place = strprintf("main.qb:%d:%zu", first + (int)n, sizeof prefix + std::string(r.expr).find(r.at));
            // Inside a string that the expected text already quotes, the place goes in bare;
            // anywhere else it becomes a string literal of its own.
            bool quoted = want[at - 1] == '"';
            want.replace(at, 1, quoted ? place : "\"" + place + "\"");
        }
        EXPECT_EQ(rust_of(attr_value(strprintf("e%03zu", n).c_str(), "x"), r.owned), want) << r.expr;
    }
    // A writer can report an unsupported form and still leave text behind, so matching text alone
    // would not prove that the expression was accepted.
    EXPECT_EQ(errors(), "");
}

// Forms that depend on where the text goes: a place to write, and the
// Float text of a provider that declares float_text.
TEST_F(RustExprTest, PlacesAndFloatText) {
    int first = load({"var.arr[u]", "\"${fl}\"", "\"at ${pi}\"", "\"${d}\""});
    std::string where = strprintf("\"main.qb:%d:%zu\"", first, sizeof prefix);
    // The table above has the same var.arr[u] as a read, giving qb_at and a shared borrow. Just
    // the flag differs here, and the text changes to qb_at_mut and &mut while the index stays a
    // plain value.
    gen_context.rust_mut_place = 1;
    EXPECT_EQ(rust_of(attr_value("e000", "x")), "(*qb_at_mut((ql_u) as i64, &mut qv_arr, " + where + "))");
    // The flag reaches into nested values, so it is cleared before the texts that follow are
    // written as reads.
    gen_context.rust_mut_place = 0;
    EXPECT_EQ(rust_of(attr_value("e001", "x")), "format!(\"{:.6}\", ql_fl)");
    EXPECT_EQ(rust_of(attr_value("e002", "x")), "format!(\"at {:p}\", (&*(ql_pi) as *const _))");
    // With this flag both Float widths go through qb_ftext as f64. The text for e001 is made a
    // second time to show that the mode, and not the expression, decides between {:.6} and the
    // helper.
    gen_context.float_text = 1;
    EXPECT_EQ(rust_of(attr_value("e001", "x")), "format!(\"{}\", qb_ftext((ql_fl) as f64))");
    EXPECT_EQ(rust_of(attr_value("e003", "x")), "format!(\"{}\", qb_ftext((ql_d) as f64))");
    // Writing the text also records that the helper was used.
    EXPECT_EQ(gen_context.ftext_used, 1);
    EXPECT_EQ(errors(), "");
}

// Rust has no fall through: an arm that falls through runs the following
// lists itself, into the default when the chain passes the last case.
TEST_F(RustExprTest, CaseListRunsFallThroughAndDefault) {
    std::string dir = test_temp_dir_make("qb-gen-ticks");
    std::string folder = dir + "/Test/t/1.0.0";
    ASSERT_EQ(mkdir_parents(folder), 0);
    std::string kinds = "provider \"Test/t\" {\n  lang = \"Rust\"\n";
    // Each template is a call named after its kind, so the text of an arm shows which abilities
    // run in it and in what order.
    for (const char *k : {"one", "two", "three", "other"}) {
        kinds += strprintf("  ability \"%s\" { }\n", k);
        ASSERT_EQ(write_file_atomic(folder + "/" + k + ".rs.tmpl", std::string(k) + "();"), 0);
    }
    ASSERT_EQ(write_file_atomic(folder + "/provider.qb", kinds + "}\n"), 0);
    // The reader takes the extension from a global, which is restored before the result is checked
    // so that a failed assertion cannot leave it changed.
    std::string saved = template_ext;
    template_ext = "rs";
    provider ticks;
    int rc = provider_read(folder, "Test/t", "1.0.0", &ticks);
    template_ext = saved;
    ASSERT_EQ(rc, 0) << errors();
    // Case 1 continues into 2, and 2 ends the chain, so value 1 runs one and two but not three.
    // Case 3 is the last one and also falls through, which leads into the default. The second
    // switch matches a quote character, which has to be escaped in a Rust pattern.
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"n\" { type = Int }\n"
                                      "ability \"value\" \"c\" { type = Char }\n"
                                      "ability \"one\" \"t1\" { }\nability \"two\" \"t2\" { }\n"
                                      "ability \"three\" \"t3\" { }\nability \"other\" \"t4\" { }\nability \"one\" \"t5\" { }\n"
                                      "data \"value\" \"n\" { of = ability.value.n }\n"
                                      "data \"value\" \"c\" { of = ability.value.c }\n"
                                      "ability \"switch\" \"by_number\" {\n"
                                      "  value = data.value.n.current\n"
                                      "  case = [\n"
                                      "    { value = 1, run = [ability.one.t1], fallthrough = true },\n"
                                      "    { value = 2, run = [ability.two.t2] },\n"
                                      "    { value = 3, run = [ability.three.t3], fallthrough = true },\n"
                                      "  ]\n"
                                      "  default = [ability.other.t4]\n"
                                      "}\n"
                                      "ability \"switch\" \"by_char\" {\n"
                                      "  value = data.value.c.current\n"
                                      "  case = [{ value = \"'\", run = [ability.one.t5] }]\n"
                                      "}\n"}},
                         {&ticks}),
              0)
        << errors();
    strbuf number, chars;
    ASSERT_EQ(rs_emit_case_list(&number, &ctx, ctx.providers.data(), attr_value("by_number", "case"),
                                attr_value("by_number", "default"), "    "),
              0);
    // A null default is passed here, and the expected text for this switch has no arm for other
    // values.
    ASSERT_EQ(rs_emit_case_list(&chars, &ctx, ctx.providers.data(), attr_value("by_char", "case"), nullptr, "    "), 0);
    // Each ability's code starts with a comment naming it; the arms are
    // compared without them.
    auto code = [](const strbuf &b) {
        std::string text = b.str(), kept;
        size_t at = 0;
        while (at <= text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            // A line of nothing but spaces has no first character to inspect and is kept. Testing
            // for that first matters, because compare with npos as its position would throw.
            if (line.find_first_not_of(' ') == std::string::npos || line.compare(line.find_first_not_of(' '), 2, "//") != 0)
                kept += (kept.empty() ? "" : "\n") + line;
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return kept;
    };
    // The arm for 1 holds a copy of two() from the arm for 2, and the arm for 3 a copy of other()
    // from the default. The arm for 2 and the default still stand on their own for values that
    // reach them directly.
    EXPECT_EQ(code(number),
              "1 => {\n        one();\n        two();\n    }\n"
              "    2 => {\n        two();\n    }\n"
              "    3 => {\n        three();\n        other();\n    }\n"
              "    _ => {\n        other();\n    }");
    EXPECT_EQ(code(chars), "'\\'' => {\n        one();\n    }");
    test_temp_dir_remove(dir);
}

namespace {

// If the build fails the program is not run: status stays -1 and out and err stay empty, so a test
// should look at failure first.
struct rust_outcome {
    std::string failure;  // the build's failure, else empty
    int status = -1;
    std::string out, err;
};

// Builds the text with rustc under one edition (debug overflow checks on,
// warnings as errors) and runs it once.
rust_outcome rust_run(const std::string &text, const char *edition) {
    rust_outcome r;
    // Each call works in a folder of its own, removed at the end, so builds of different texts
    // cannot pick up each other's files.
    std::string dir = test_temp_dir_make("qb-rsexpr");
    std::string src = dir + "/main.rs", prog = dir + "/app", out = dir + "/out", err = dir + "/err";
    write_file_atomic(src, text);
    int status = -1;
    // Overflow checks are on so that an operation that should wrap but was written with a plain
    // operator ends in a panic. With warnings as errors, even a text that compiles with a
    // complaint counts as a failed build.
    run_program_to_files({"rustc", std::string("--edition=") + edition, "-C", "overflow-checks=on", "-C",
                          "debug-assertions=on", "-D", "warnings", "-o", prog, src},
                         out, err, &status, 0);
    if (status != 0) {
        r.failure = read_file(err).value_or("?");
    } else {
        // The run writes to the same two files as the build. That works because the compiler's
        // messages are read only on the other branch, where no run follows.
        run_program_to_files({prog}, out, err, &r.status, 0);
        r.out = read_file(out).value_or("?");
        r.err = read_file(err).value_or("?");
    }
    test_temp_dir_remove(dir);
    return r;
}

}  // namespace

// The texts compiled and run with the support they call: the rows the C
// build shares print the same, and each stop ends the program with its
// place and status 1.
TEST_F(RustExprTest, TextsRunWithTheirSupport) {
    // The results follow from the values set in main below, with a = 7, b = 2 and v = 4. a / b is
    // 3, and -a % b takes the sign of the dividend and gives -1. int8(v) * int8(100) is 400, which
    // wraps in 8 bits to 400 - 512 = -112. c is the largest i64, so c + 1 wraps to the smallest,
    // and dividing the smallest by b - 3 = -1 wraps back to itself.
    struct row {
        const char *expr, *prints;
    } rows[] = {
        {"a / b", "3"},
        {"-a % b", "-1"},
        {"int64(-9223372036854775807 - 1) / (b - 3)", "-9223372036854775808"},
        {"c + 1", "-9223372036854775808"},
        {"int(2.7)", "2"},
        {"t[u]", "e"},
        {"var.arr[u]", "0"},
        {"int8(v) * int8(100)", "-112"},
        {"max(fl, a)", "7"},
    };
    // The text t is "hey" with a space and an accented e that takes two bytes, 6 bytes in all. v =
    // 4 lands on the first byte of that letter, which is not ASCII, and a = 7 lies outside the
    // text. b - 2 is 0, which makes the divisor zero.
    struct stop {
        const char *expr, *at, *reason;
    } stops[] = {
        {"a / (b - 2)", "/", "division by zero"},
        {"t[v]", "", "String indexing requires ASCII; use Bytes for UTF-8 bytes"},
        {"t[a]", "", "index 7 is outside length 6"},
    };
    std::vector<std::string> exprs;
    // The rows come first and the stops after them, so stop s is expression number rows + s. The
    // loops below depend on this when they build names and line numbers.
    for (const row &r : rows) exprs.push_back(r.expr);
    for (const stop &s : stops) exprs.push_back(s.expr);
    int first = load(exprs);
    // The variables carry the names the writer gives to the parameters of f and to arr. The let _
    // line uses each of them once, because an unused variable would fail the build and a stop's
    // program needs just a few. ql_t is borrowed there, since a String would be moved.
    std::string head = head_and_support() +
                       "fn main() {\n"
                       "    let ql_a: i64 = 7; let ql_b: i64 = 2; let ql_c: i64 = i64::MAX;\n"
                       "    let ql_u: u8 = 1; let ql_v: u8 = 4; let ql_fl: f32 = 1.5;\n"
                       "    let ql_t = String::from(\"hey \\u{e9}\"); let qv_arr: [i64; 4] = [0; 4];\n"
                       "    let _ = (ql_a, ql_b, ql_c, ql_u, ql_v, ql_fl, &ql_t, qv_arr);\n";
    std::string program = head, expect;
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++) {
        program += "    println!(\"{}\", " + rust_of(attr_value(strprintf("e%03zu", n).c_str(), "x")) + ");\n";
        expect += std::string(rows[n].prints) + "\n";
    }
    // Checked before the first build, so that a refused expression shows up as its own report and
    // not as a compiler message.
    ASSERT_EQ(errors(), "");
    // The editions differ in rules such as when temporaries at the end of a block are dropped, so
    // a text that builds under one can fail under the other.
    for (const char *edition : {"2021", "2024"}) {
        rust_outcome r = rust_run(program + "}\n", edition);
        EXPECT_EQ(r.failure, "") << program;
        EXPECT_EQ(r.status, 0) << edition << r.err;
        EXPECT_EQ(r.out, expect) << edition;
        // A stop ends the process, so each one gets a program of its own, while the ordinary rows
        // share a single program and a single run.
        for (size_t s = 0; s < sizeof stops / sizeof stops[0]; s++) {
            size_t n = sizeof rows / sizeof rows[0] + s;
            std::string text =
                head + "    println!(\"{}\", " + rust_of(attr_value(strprintf("e%03zu", n).c_str(), "x")) + ");\n}\n";
            rust_outcome stopped = rust_run(text, edition);
            EXPECT_EQ(stopped.failure, "") << text;
            // An uncaught Rust panic in main would exit with 101. Status 1 shows that the support
            // code noticed the problem and ended the program itself.
            EXPECT_EQ(stopped.status, 1) << stops[s].expr;
            std::string where = strprintf("main.qb:%d:%zu", first + (int)n,
                                          sizeof prefix + std::string(stops[s].expr).find(stops[s].at));
            // The whole error output is compared, so a panic message or a second report beside the
            // expected line would fail the test.
            EXPECT_EQ(stopped.err, where + ": " + stops[s].reason + "\n") << stops[s].expr;
        }
    }
}

// address_of inside a function: every later statement that reaches the
// borrowed value while the address is held is refused, one report a run.
TEST_F(RustExprTest, HeldAddressesRefuseOtherUses) {
    const char *head =
        "ability \"value\" \"x\" { type = Int initial = 1 }\n"
        "ability \"value\" \"arr\" { type = Array of = Int size = 3 }\n"
        "ability \"function\" \"g\" { returns = Int\n  return = data.value.x.current }\n"
        "ability \"function\" \"f\" {\n"
        "  locals = [{ name = \"p\", type = Pointer, to = Int }, { name = \"q\", type = Pointer, to = Int },\n"
        "            { name = \"n\", type = Int }, { name = \"m\", type = Int }]\n";
    // body gives the order in which statements run, rest just defines them. With the same
    // definitions, reading x before the last use of p is refused and reading it afterwards is
    // accepted. In a loop the later order does not help, since the next round uses p again after
    // the read. An address of arr[0] also blocks a read of arr[1], because the check goes by the
    // whole value.
    struct row {
        const char *name, *body, *take, *rest, *want;
    } rows[] = {
        {"read while used", "ability.set.take, ability.set.r, ability.set.u", "address_of(ability.value.x)",
         "ability \"set\" \"r\" { target = n  value = data.value.x.current }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n",
         "main.qb 11:1 ability.set.r using ability.value.x while the pointer 'p' into ability.value.x (taken on line "
         "10) is still used is not supported in Rust output yet\n"},
        {"read after the last use", "ability.set.take, ability.set.u, ability.set.r", "address_of(ability.value.x)",
         "ability \"set\" \"r\" { target = n  value = data.value.x.current }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n",
         ""},
        {"copy used after the pointer", "ability.set.take, ability.set.c, ability.set.u, ability.set.v",
         "address_of(ability.value.x)",
         "ability \"set\" \"c\" { target = q  value = p }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n"
         "ability \"set\" \"v\" { target = n  value = value_at(q) }\n",
         "main.qb 12:1 ability.set.u using the pointer 'p' while its copy 'q' (made on line 11) is still used is not "
         "supported in Rust output yet\n"},
        {"use in a loop", "ability.set.take, ability.loop.l", "address_of(ability.value.x)",
         "ability \"loop\" \"l\" { body = [ability.set.u, ability.set.r] }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n"
         "ability \"set\" \"r\" { target = n  value = data.value.x.current }\n",
         "main.qb 13:1 ability.set.r using ability.value.x while the pointer 'p' into ability.value.x (taken on line "
         "10) is still used is not supported in Rust output yet\n"},
        {"calling a function that uses the values", "ability.set.take, ability.call.k, ability.set.u",
         "address_of(ability.value.x)",
         "ability \"call\" \"k\" { function = ability.function.g }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n",
         "main.qb 11:1 ability.call.k calling function g, which uses the program's values, while the pointer 'p' into "
         "ability.value.x (taken on line 10) is still used is not supported in Rust output yet\n"},
        {"function-local address", "ability.set.take, ability.set.r, ability.set.u", "address_of(m)",
         "ability \"set\" \"r\" { target = n  value = m }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n",
         ""},
        {"path through an index", "ability.set.take, ability.set.r, ability.set.u", "address_of(ability.value.arr[0])",
         "ability \"set\" \"r\" { target = n  value = data.value.arr.current[1] }\n"
         "ability \"set\" \"u\" { target = n  value = value_at(p) }\n",
         "main.qb 11:1 ability.set.r using ability.value.arr while the pointer 'p' into ability.value.arr (taken on "
         "line 10) is still used is not supported in Rust output yet\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        next_case();
        std::string text = std::string(head) + "  body = [" + r.body + "]\n}\n" +
                           "ability \"set\" \"take\" { target = p  value = " + r.take + " }\n" + r.rest +
                           "data \"value\" \"x\" { of = ability.value.x }\ndata \"value\" \"arr\" { of = ability.value.arr }\n";
        ASSERT_EQ(check_rust({{"main.qb", text}}), 0) << errors() << text;
        // State mode and the mark on g are set by hand before any text is written. The mark tells
        // the writer that g uses the program's values, and that is what makes a call of g conflict
        // with a held address.
        gen_context.rc_mode = 1;
        mark_state_function(ability_named("g"));
        strbuf out;
        // Writing the address_of call is enough to run the check: rust_emit_call starts it before
        // it writes the operand. The statements that conflict with the address are not written
        // here.
        gen_rust_expr(&out, &ctx, ability_named("f"), attr_value("take", "value"));
        EXPECT_EQ(errors(), r.want) << text;
        // The text is written even when the use is refused. rfind with position 0 can match
        // nowhere but at the start, so this tests for the prefix.
        EXPECT_EQ(out.str().rfind("&mut ", 0), 0u) << out.str();
        // While this flag is set rust_unsupported stays silent, so it is cleared to let the next
        // row make its own report.
        gen_context.rust_error = 0;
    }
}

// Calls of the configuration's functions: two addresses into one value, or
// a stored pointer beside another address, are refused; a function that
// uses the program's values borrows its address argument through a
// temporary.
TEST_F(RustExprTest, CallsWithAddresses) {
    const char *head =
        "ability \"value\" \"x\" { type = Int initial = 1 }\n"
        "ability \"value\" \"y\" { type = Int initial = 1 }\n"
        "ability \"value\" \"sp\" { type = Pointer to = Int }\n"
        "ability \"function\" \"two\" {\n"
        "  params = [{ name = \"a\", type = Pointer, to = Int }, { name = \"b\", type = Pointer, to = Int }]\n"
        "  returns = Int\n  return = 0\n}\n"
        "ability \"function\" \"one\" {\n"
        "  params = [{ name = \"a\", type = Pointer, to = Int }]\n  returns = Int\n  return = 0\n}\n"
        "ability \"function\" \"f\" { body = [ability.e.c] }\n";
    // A null want_text means that the row looks at the reports alone. Two addresses are accepted
    // when they lead to different values, and only the last row fixes the text as well.
    struct row {
        const char *name, *call, *want_text, *want_errors;
    } rows[] = {
        {"one value twice", "two(address_of(ability.value.x), address_of(ability.value.x))", nullptr,
         "main.qb 15:56 arguments 1 and 2 are addresses into \"ability.value.x\"; a Rust program cannot hold two of "
         "them at once (pass the address once, or keep this program in C)\n"},
        {"two values", "two(address_of(ability.value.x), address_of(ability.value.y))", nullptr, ""},
        {"a stored pointer beside an address", "two(data.value.sp.current, address_of(ability.value.x))", nullptr,
         "main.qb 15:23 a stored pointer and another address into the program's values cannot be passed together: a "
         "Rust program reaches a stored pointer through all of its state (pass them in separate calls, or keep this "
         "program in C)\n"},
        {"a marked function", "one(address_of(ability.value.x))",
         "{ let mut qb_p0 = self.x.clone(); let qb_r = self.qf_one(&mut qb_p0); self.x = qb_p0; qb_r }", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        next_case();
        std::string text = std::string(head) + "ability \"e\" \"c\" { x = " + r.call + " }\n" +
                           "data \"value\" \"sp\" { of = ability.value.sp }\n";
        ASSERT_EQ(check_rust({{"main.qb", text}}, {expression_kind()}), 0) << errors() << text;
        gen_context.rc_mode = 1;
        gen_context.rust_state_name = "self";
        // A marked function becomes a method that borrows the whole of self, so it cannot also be
        // lent self.x. The expected text copies the value into qb_p0, lends that copy to the call,
        // stores it back in self.x and then yields the result.
        mark_state_function(ability_named("one"));
        strbuf out;
        gen_rust_expr(&out, &ctx, ability_named("f"), attr_value("c", "x"));
        // The report comes first; reading a data value in Rust reports its
        // own template gap until the Rust placeholder rows exist.
        std::string want = r.want_errors;
        // A row that expects a report compares just the start of the list; a row that expects none
        // requires the list to be empty.
        EXPECT_EQ(want.empty() ? errors() : errors().substr(0, want.size()), want) << text;
        if (r.want_text) {
            EXPECT_EQ(out.str(), r.want_text);
        }
        gen_context.rust_error = 0;
    }
}

// A function that reaches the program's values itself cannot also be
// handed one of them as an interface; a plain function, or a value of the
// caller's own, can.
TEST_F(RustExprTest, InterfaceArgumentsToFunctionsThatUseTheValues) {
    // measure is marked below as using the program's values and gauge is not; sq is such a value
    // and mine is a local of f. Changing either the function or the argument makes the call
    // acceptable, so the rows show that both conditions are needed for the refusal.
    struct row {
        const char *callee, *args, *want;
    } rows[] = {
        {"measure", "[1, ability.value.sq]",
         "main.qb 32:70 passing ability.value.sq as an interface to function measure, which uses the program's values "
         "is not supported in Rust output yet\n"},
        {"gauge", "[1, ability.value.sq]", ""},
        {"measure", "[1, mine]", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.callee) + " " + r.args);
        next_case();
        std::string text = std::string(rust_square_fixture) +
                           "ability \"value\" \"sq\" { type = Square }\n"
                           "ability \"function\" \"measure\" {\n"
                           "  params = [{ name = \"n\", type = Int }, { name = \"s\", type = Shape }]\n"
                           "  returns = Int\n  return = n\n}\n"
                           "ability \"function\" \"gauge\" {\n"
                           "  params = [{ name = \"n\", type = Int }, { name = \"s\", type = Shape }]\n"
                           "  returns = Int\n  return = n\n}\n"
                           "ability \"function\" \"f\" {\n"
                           "  locals = [{ name = \"mine\", type = Square }]\n"
                           "  body = [ability.call.k]\n}\n" +
                           "ability \"call\" \"k\" { function = ability.function." + r.callee + "  args = " + r.args +
                           " }\n";
        ASSERT_EQ(check_rust({{"main.qb", text}}), 0) << errors() << text;
        gen_context.rc_mode = 1;
        gen_context.rust_state_name = "self";
        mark_state_function(ability_named("measure"));
        // The call is a statement of f and its arguments are a list node. The elements of that
        // list are passed to gen_rust_call directly, in place of the arguments of a call
        // expression.
        const expr_node *args = attr_value("k", "args");
        ability_decl *callee = ability_named(r.callee);
        strbuf out;
        gen_rust_call(&out, &ctx, ability_named("f"), callee, r.callee, args->elements, args->element_count,
                      args->file, args->loc);
        EXPECT_EQ(errors(), r.want) << text;
        gen_context.rust_error = 0;
    }
}

namespace {

// Values kept in the program's state, read inside function f (and in its
// query q, which binds the component Pos); e000 is on line 42.
const char *const state_fixture = R"(ability "struct" "P" { fields = [{ name = "x", type = Int }] }
variable "arr" {
  type = Array
  of = Int
  size = 4
}
variable "buf" {
  type = Bytes
  size = 4
}
ability "define" "Half" { value = 0.5 }
ability "value" "bl" { type = Block of = Int }
ability "value" "bt" { type = Block of = String size = 8 }
ability "value" "x" { type = Int initial = 1 }
ability "value" "sp" { type = Pointer to = Int }
data "value" "blr" { of = ability.value.bl }
data "value" "btr" { of = ability.value.bt }
data "value" "spr" { of = ability.value.sp }
ability "component" "Pos" { fields = [{ name = "x", type = Int }] }
ability "function" "f" {
  params = [{ name = "a", type = Int }, { name = "u", type = UInt8 }, { name = "fl", type = Float }]
  locals = [{ name = "m", type = Int }]
  body = [ability.e.e000, ability.e.e001, ability.e.e002, ability.e.e003, ability.e.e004, ability.e.e005,
          ability.e.e006, ability.e.e007, ability.e.e008, ability.query.q]
}
ability "query" "q" {
  with = [Pos]
  bind = { pos = Pos }
  body = [ability.e.e009, ability.e.e010, ability.e.e011]
}
ability "function" "takes" {
  params = [{ name = "n", type = Int }, { name = "p", type = Pointer, to = Pos }]
  returns = Int
  return = 0
}
ability "function" "uses" {
  params = [{ name = "p", type = Pointer, to = Pos }]
  returns = Int
  return = 0
}
ability "value" "unused" { type = Int }
ability "e" "e000" { x = var.buf[u] }
ability "e" "e001" { x = data.value.blr.current[a] }
ability "e" "e002" { x = length(data.value.btr.current[u]) }
ability "e" "e003" { x = var.arr[u] }
ability "e" "e004" { x = const.Half }
ability "e" "e005" { x = fl * const.Half + 1 }
ability "e" "e006" { x = a < const.Half }
ability "e" "e007" { x = address_of(ability.value.x) }
ability "e" "e008" { x = address_of(m) }
ability "e" "e009" { x = value_at(pos) }
ability "e" "e010" { x = takes(1, pos) + uses(pos) }
ability "e" "e011" { x = pos.x }
)";

}  // namespace

// Values the program keeps in its state, in State mode and in shared mode,
// read and written: Bytes, Blocks and arrays, component records, and the
// Float mode a provider's Float constant starts.
TEST_F(RustExprTest, StateValues) {
    ASSERT_EQ(check_rust({{"main.qb", state_fixture}}, {expression_kind()}), 0) << errors();
    gen_context.rc_mode = 1;
    gen_context.rust_state_name = "self";
    // uses is marked and takes is not, so e010 shows both ways to pass a component record in one
    // expression. The plain function gets &mut to the record in its column, and the method gets a
    // copy that is written back after the call.
    mark_state_function(ability_named("uses"));
    // e is the number of an expression in the fixture. e000 goes through the four combinations of
    // shared and place: a read in shared mode goes through qb_get, a write in shared mode through
    // borrow_mut(), and without shared mode the field is named directly. Expressions start at
    // column 26; in e002 the block read follows the 7 characters of "length(", so it reports
    // column 33.
    struct row {
        int e;
        bool shared, place;
        const char *want;
    } rows[] = {
        {0, false, false, "qb_bytes_at(&self.qv_buf, (ql_u) as i64, \"main.qb:42:26|var.buf\")"},
        {0, false, true, "(*qb_bytes_mut(&mut self.qv_buf, (ql_u) as i64, \"main.qb:42:26|var.buf\"))"},
        {0, true, false, "qb_bytes_at(&qb_get(&self.qv_buf), (ql_u) as i64, \"main.qb:42:26|var.buf\")"},
        {0, true, true, "(*qb_bytes_mut(&mut (*self.qv_buf.borrow_mut()), (ql_u) as i64, \"main.qb:42:26|var.buf\"))"},
        {1, false, false,
         "({ let qb_i = ((ql_a) as i128); let qb_e = self.bl.get(qb_i, \"main.qb:43:26\", \"ability.value.bl\"); qb_e })"},
        {1, true, false,
         "({ let qb_i = ((ql_a) as i128); let qb_e = (*self.bl.borrow()).get(qb_i, \"main.qb:43:26\", "
         "\"ability.value.bl\"); qb_e })"},
        {2, false, false,
         "(({ let qb_i = ((ql_u) as i128); let qb_e = self.bt.get(qb_i, \"main.qb:44:33\", \"ability.value.bt\").text(); "
         "qb_e }).len() as i64)"},
        {3, true, false, "(*qb_at((ql_u) as i64, &qb_get(&self.qv_arr), \"main.qb:45:26\"))"},
        {3, true, true, "(*qb_at_mut((ql_u) as i64, &mut (*self.qv_arr.borrow_mut()), \"main.qb:45:26\"))"},
        {4, false, false, "(Half as f32)"},
        {5, false, false, "((((ql_fl) as f32) * Half + ((1) as f32)) as f32)"},
        {6, false, false, "((((ql_a) as f32) < Half))"},
        {7, true, false, "&mut (*self.x.borrow_mut())"},
        {8, true, false, "&mut ql_m"},
        {9, false, false, "self.qb_Pos[ql_pos as usize]"},
        {10, false, false,
         "((qf_takes(1, &mut self.qb_Pos[ql_pos as usize])) as i64).wrapping_add(({ let mut qb_p0 = "
         "self.qb_Pos[ql_pos as usize].clone(); let qb_r = self.qf_uses(&mut qb_p0); self.qb_Pos[ql_pos as usize] = qb_p0; "
         "qb_r }) as i64)"},
        {11, true, false, "self.qb_Pos[ql_pos as usize].x"},
    };
    for (const row &r : rows) {
        // Both flags are set for each row, so a row does not depend on what the one before it left
        // behind.
        gen_context.shared_state = r.shared;
        gen_context.rust_mut_place = r.place;
        EXPECT_EQ(rust_of(attr_value(strprintf("e%03d", r.e).c_str(), "x")), r.want)
            << "e" << r.e << (r.shared ? " shared" : "") << (r.place ? " place" : "");
    }
    // The flags would change the text of the next check, so they go back to plain reads.
    gen_context.shared_state = 0;
    gen_context.rust_mut_place = 0;
    // Without State mode a function that reaches a state field asks for it.
    gen_context.rc_mode = 0;
    // Cleared just before the write, so that a 1 afterwards can come only from this expression.
    // The expected text names bl without a state in front of it.
    gen_context.rc_requested = 0;
    EXPECT_EQ(rust_of(attr_value("e001", "x")),
              "({ let qb_i = ((ql_a) as i128); let qb_e = bl.get(qb_i, \"main.qb:43:26\", \"ability.value.bl\"); qb_e })");
    EXPECT_EQ(gen_context.rc_requested, 1);
    EXPECT_EQ(errors(), "");
}

// A state pointer keeps a projection into the state: stored from the
// address of a state field, compared as a raw pointer, and read through
// the projection, which stops the program where an unset one is read.
TEST_F(RustExprTest, StatePointers) {
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"x\" { type = Int initial = 41 }\n"
                                      "ability \"value\" \"sp\" { type = Pointer to = Int }\n"
                                      "data \"value\" \"spr\" { of = ability.value.sp }\n"
                                      "ability \"function\" \"f\" {\n"
                                      "  locals = [{ name = \"m\", type = Int }]\n"
                                      "  body = [ability.e.e000, ability.e.e001]\n}\n"
                                      "ability \"e\" \"e000\" { x = address_of(ability.value.x) }\n"
                                      "ability \"e\" \"e001\" { x = address_of(m) }\n"}},
                         {expression_kind()}),
              0)
        << errors();
    // The reference the data value stands for, as templates write it.
    const syntax_attr *of = body_find_attr(ctx.data_blocks[0].body, "of");
    ASSERT_TRUE(of);
    const expr_node *sp = of->value;
    ability_decl *f = ability_named("f");
    gen_context.rc_mode = 1;
    // The three writers under test share one signature, so a plain function pointer can select
    // among them. scope is a parameter because the same nodes are written first inside f and later
    // for main.
    auto text = [&](void (*writer)(strbuf *, project_context *, const ability_decl *, const expr_node *),
                    const ability_decl *scope, const expr_node *e) {
        strbuf out;
        writer(&out, &ctx, scope, e);
        return out.str();
    };
    gen_context.rust_state_name = "self";
    // Storing one state pointer in another copies the projection, so the bare field is enough. The
    // address of x becomes a new projection that names the field through its parameter.
    EXPECT_EQ(text(gen_rust_state_pointer, f, sp), "self.sp");
    EXPECT_EQ(text(gen_rust_state_pointer, f, attr_value("e000", "x")), "Some(|qb| &mut qb.x)");
    // For a comparison an unset pointer turns into null, while the read below stops the program.
    // The projection gets self here because f already holds the state by reference.
    EXPECT_EQ(text(gen_rust_pointer_raw, f, sp),
              "self.sp.map_or(std::ptr::null(), |project| &*project(self) as *const _)");
    EXPECT_EQ(text(gen_rust_expr, f, sp),
              "(self.sp.unwrap_or_else(|| qb_unset_pointer(\"main.qb:3:27\", \"ability.value.sp\")))(self)");
    EXPECT_EQ(errors(), "");
    // m is a local of f and cannot be reached from the state, so its address is refused. The
    // writer leaves no text in that case, just the report.
    EXPECT_EQ(text(gen_rust_state_pointer, f, attr_value("e001", "x")), "");
    EXPECT_EQ(errors(), "main.qb 9:26 storing an address other than a scalar state field in a Rust state pointer is "
                        "not supported in Rust output yet\n");
    // Both are cleared: the flag so that a later failure is reported again, and the list so that
    // the next check of errors() sees nothing from this refusal.
    gen_context.rust_error = 0;
    diag_list.clear();

    // The same texts in main, compiled and run: set, the pointer reads x
    // and compares equal to its address; unset, the read stops.
    gen_context.rust_state_name = "state";
    // A null scope means main, where the projection is called with &mut state. sp is set only when
    // the program gets an argument, so one build serves both runs. Unset, it prints nothing before
    // it stops, because println! evaluates its arguments before it writes.
    std::string program = head_and_support() +
                          "struct State {\n    x: i64,\n    sp: Option<fn(&mut State) -> &mut i64>,\n}\n"
                          "fn main() {\n"
                          "    let mut state = State { x: 41, sp: None };\n"
                          "    if std::env::args().count() > 1 {\n"
                          "        state.sp = " + text(gen_rust_state_pointer, nullptr, attr_value("e000", "x")) + ";\n"
                          "    }\n"
                          "    let same = " + text(gen_rust_pointer_raw, nullptr, sp) + " == &state.x as *const _;\n"
                          "    println!(\"{} {}\", same, " + text(gen_rust_expr, nullptr, sp) + ");\n"
                          "}\n";
    ASSERT_EQ(errors(), "");
    // With an argument the two addresses are equal and the pointer reads 41. Without one the run
    // must end with status 1 and name the place and the pointer.
    EXPECT_EQ(rust_build_and_run_each(program, {c_run{{"set"}, {0, "true 41\n", ""}},
                                                c_run{{}, {1, "", "main.qb:3:27: pointer ability.value.sp is not set\n"}}}),
              "")
        << program;
}

// The file slots and the String update helper, compiled with the rest of
// the support a program with a File and a String index gets, and their
// stops.
TEST_F(RustExprTest, FileSlotsAndStringUpdates) {
    // The File value and the String index are there to bring their helpers into the support text.
    // The expression itself is not written; the program below calls the helpers by hand.
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"fh\" { type = File }\n"
                                      "variable \"s\" {\n  type = String\n  default = \"ab\"\n}\n"
                                      "ability \"e\" \"e0\" { x = var.s[0] }\n"}},
                         {expression_kind()}),
              0)
        << errors();
    // The first argument picks one case per run, since a stop ends the program. Without an
    // argument the normal path runs: index 1 of "hey" becomes 'a', which gives "hay", and the slot
    // is tested empty, opened, used and closed, so is_none() prints true.
    std::string program = head_and_support() + R"(
fn main() {
    let what = std::env::args().nth(1).unwrap_or_default();
    let mut t = String::from("hey");
    let mut slot: Option<std::fs::File> = None;
    match what.as_str() {
        "closed" => { qb_file(&mut slot, "main.qb:5:1"); }
        "open" => {
            slot = Some(std::fs::File::open("/dev/null").unwrap());
            qb_file_empty(&slot, "main.qb:6:1");
        }
        "utf8" => qb_ascii_set(&mut t, 0, '\u{e9}', "main.qb:7:1"),
        "nul" => qb_ascii_set(&mut t, 0, '\0', "main.qb:8:1"),
        "far" => qb_ascii_set(&mut t, 3, 'a', "main.qb:9:1"),
        _ => {
            qb_ascii_set(&mut t, 1, 'a', "main.qb:1:1");
            qb_file_empty(&slot, "main.qb:2:1");
            slot = Some(std::fs::File::open("/dev/null").unwrap());
            qb_file(&mut slot, "main.qb:3:1");
            qb_file_close(&mut slot, "main.qb:4:1");
            println!("{} {}", t, slot.is_none());
        }
    }
}
)";
    // The text has 3 bytes and a last index of 2, so the write at 3 in the "far" run is just past
    // the end. The accented letter and the zero character fail the same rule, that an update must
    // be ASCII and not NUL. Each stop names the place passed to its own call, which shows that the
    // helper reports its caller's location.
    EXPECT_EQ(rust_build_and_run_each(
                  program, {c_run{{}, {0, "hay true\n", ""}},
                            c_run{{"closed"}, {1, "", "main.qb:5:1: file is not open\n"}},
                            c_run{{"open"}, {1, "", "main.qb:6:1: file is already open\n"}},
                            c_run{{"utf8"}, {1, "", "main.qb:7:1: String update requires non-NUL ASCII\n"}},
                            c_run{{"nul"}, {1, "", "main.qb:8:1: String update requires non-NUL ASCII\n"}},
                            c_run{{"far"}, {1, "", "main.qb:9:1: index 3 is outside length 3\n"}}}),
              "")
        << program;
}
