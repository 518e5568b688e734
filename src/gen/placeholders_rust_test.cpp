/*
 * Checks the Rust text that placeholders expand to, by comparing strings and, in one test, by
 * building and running the result. Each test checks a small project into the shared ctx; place()
 * then finds an ability there, expands one placeholder and hands back status, text and errors. The
 * last test changes gen_context between calls to reach the writer's other modes, and each setting
 * stays in force for the calls after it.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/templates.h"
#include "gen/test_rust.h"

// Placeholders of Rust templates: every attribute kind and modifier that
// has a Rust form, scan assignments and Int values written into Float
// places.
class RustPlaceholdersTest : public RustGenTest {
protected:
    struct result {
        int status = 0;
        std::string text, errors;
    };
    // One placeholder of the named ability, written after `before`.
    result place(const char *name, const char *placeholder, const char *before = "    ") {
        // An ability name that is not in the project returns this default, status 0 with no text,
        // so a row that expects text fails at its comparison.
        result r;
        ability_decl *a = ability_named(name);
        if (!a) return r;
        const ability_type *type = gen_ability_type(&ctx, ctx.providers.data(), a);
        EXPECT_NE(type, nullptr) << name;
        if (!type) return r;
        strbuf out;
        // The prefix goes in first because some placeholders depend on what already stands on
        // their line: into+scanned is accepted after spaces and refused after "x = ". It is cut
        // off again below by its length.
        strbuf_append_str(&out, before);
        r.status = gen_placeholder(&out, &ctx, ctx.providers.data(), a, type,
                                   ctx.providers[(size_t)a->provider_index], placeholder);
        r.text = out.str().substr(strlen(before));
        r.errors = errors();
        // Cleared once the errors are copied, so that the next call does not return them again.
        diag_list.clear();
        return r;
    }
};

namespace {

struct row {
    const char *ability, *placeholder, *text;
    int status = 0;
    const char *error = "";
};

const char values_project[] =
    "ability \"value\" \"count\" { type = Int }\n"
    "ability \"value\" \"ratio\" { type = Float }\n"
    "ability \"value\" \"wide\" { type = Float64 }\n"
    "ability \"value\" \"ch\" { type = Char }\n"
    "ability \"value\" \"word\" {\n  type = String\n  size = 8\n}\n"
    "ability \"value\" \"fl\" {\n  type = List\n  of = Float\n  size = 4\n}\n"
    "ability \"value\" \"cells\" {\n  type = Block\n  of = Int16\n}\n"
    "ability \"value\" \"f\" { type = File }\n"
    "ability \"set\" \"sr\" {\n  target = ability.value.ratio\n  value = 3\n}\n"
    "ability \"set\" \"sw\" {\n  target = ability.value.wide\n  value = data.value.cnt.current\n}\n"
    "ability \"set\" \"si\" {\n  target = ability.value.count\n  value = 4\n}\n"
    "ability \"push\" \"pf\" {\n  target = ability.value.fl\n  value = 5\n}\n"
    "ability \"function\" \"half\" {\n  params = [{ name = \"k\", type = Int }]\n  locals = [{ name = \"t\", type = "
    "Int }]\n  returns = Float\n  body = [ability.return.r]\n  return = k\n}\n"
    "ability \"return\" \"r\" { value = k }\n"
    "ability \"function\" \"whole\" {\n  params = [{ name = \"k\", type = Int }]\n  returns = Int\n"
    "  body = [ability.return.rw]\n}\n"
    "ability \"return\" \"rw\" { value = k }\n"
    "ability \"call\" \"c1\" {\n  function = ability.function.half\n  args = [2]\n}\n"
    "ability \"print\" \"pr\" { message = \"n=${data.value.cnt.current}\" }\n"
    "ability \"prompt\" \"ask\" { into = \"${ability.value.count} ${ability.value.ch} ${ability.value.ratio} "
    "${ability.value.word}\" }\n"
    "ability \"open\" \"op\" {\n  file = ability.value.f\n  path = \"/tmp/x\"\n  body = [ability.write.wr]\n}\n"
    "ability \"write\" \"wr\" {\n  file = ability.value.f\n  message = \"x\"\n}\n"
    "ability \"allocate\" \"grow\" {\n  block = ability.value.cells\n  count = 4\n}\n"
    "ability \"append\" \"ap\" {\n  target = ability.value.word\n  value = \"y\"\n}\n"
    "data \"value\" \"cnt\" { of = ability.value.count }\n"
    "ability \"set\" \"sd\" {\n  target = ability.value.ratio\n  value = data.value.cnt.current\n}\n"
    "ability \"guard\" \"lock\" {}\n"
    "ability \"value\" \"shared\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
    "ability \"locked\" \"l\" {\n  guard = ability.guard.lock\n  body = [ability.set.bump]\n}\n"
    "ability \"set\" \"bump\" {\n  target = ability.value.shared\n  value = 1\n}\n"
    "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n"
    "ability \"atomic\" \"add\" {\n  target = ability.value.counter\n  op = add\n}\n"
    "ability \"threads\" \"run\" { body = [ability.start.s1] }\n"
    "ability \"start\" \"s1\" {\n  function = ability.function.whole\n  args = [5]\n}\n";

}  // namespace

TEST_F(RustPlaceholdersTest, AttributeRows) {
    ASSERT_EQ(check_rust({{"main.qb", values_project}}), 0) << errors();
    // The field part of these names is read from the checked values, and the worker name holds the
    // position of s1 in ctx.abilities. The rows keep raw pointers, so the strings must outlive the
    // loop.
    std::string guarded = "qb_locked.v_" + value_named("shared")->state_field;
    std::string atomic = "qb_atomic_" + value_named("counter")->state_field;
    std::string worker = "qb_args_" + std::to_string(ability_named("s1") - ctx.abilities.data()) + ".0";
    // A cast appears where an Int lands in a Float place: ratio set to 3 gives (3) as f32, while
    // count takes a plain 4. A return follows the function whose body lists it, so r in half is
    // cast and rw in whole is not. In a prompt the spaces between values become Text patterns, and
    // a String of size 8 reads a Word of 7. The +ctype and +capacity forms of C templates end in
    // status 2 here.
    row rows[] = {
        {"bump", "target", guarded.c_str()},
        {"add", "target", atomic.c_str()},
        {"s1", "worker_arguments", "5, "},
        {"s1", "worker_call_args", worker.c_str()},
        // A data value reads through its data template.
        {"sd", "value", "(count) as f32"},
        // Int into Float places: a same_as target, a pointee, a result.
        {"sr", "value", "(3) as f32"},
        {"sw", "value", "(count) as f64"},
        {"si", "value", "4"},
        {"pf", "value", "(5) as f32"},
        {"half", "return", "(ql_k) as f32"},
        {"r", "value", "(ql_k) as f32"},
        {"rw", "value", "ql_k"},
        {"sr", "value+type", "i64"},
        {"sw", "target+value", "wide"},
        {"sr", "value+const", "3"},
        {"pr", "message", "\"n={}\", count"},
        {"pr", "message+\"\\n\"", "\"n={}\\n\", count"},
        {"ask", "into+scanf", "QbPat::Int, QbPat::Text(\" \"), QbPat::Char, QbPat::Text(\" \"), QbPat::Float, "
                              "QbPat::Text(\" \"), QbPat::Word(7)"},
        {"wr", "file", "(*qb_file(&mut f, \"main.qb:60:1\"))"},
        {"op", "file", "f"},
        {"grow", "block+element", "i16"},
        {"ap", "target+size", "8"},
        {"grow", "block+size", "0"},
        {"ap", "target+deref", "*"},
        {"c1", "function", "qf_half"},
        {"c1", "args+codes", "(2, 0)"},
        {"c1", "args", "2"},
        {"half", "returns", "f32"},
        {"half", "signature", "qf_half(mut ql_k: i64) -> f32"},
        {"half", "params", "let mut ql_k: i64 = 0;"},
        {"half", "locals", "let mut ql_t: i64 = 0;"},
        {"c1", "call", "qf_half(2)"},
        {"c1", "context", ""},
        {"sr", "state", "state"},
        {"sr", "value+ctype", "", 2, "provider Quillbay/rust: template set.c.tmpl has an invalid placeholder {{value+ctype}}"},
        {"ap", "target+capacity", "", 2,
         "provider Quillbay/rust: template append.c.tmpl has an invalid placeholder {{target+capacity}}"},
    };
    for (const row &r : rows) {
        result got = place(r.ability, r.placeholder);
        EXPECT_EQ(got.text, r.text) << r.ability << " " << r.placeholder;
        EXPECT_EQ(got.status, r.status) << r.ability << " " << r.placeholder;
        // A row without an error expects an empty string, so a stray diagnostic fails the row even
        // when its text is right.
        EXPECT_EQ(got.errors, r.error[0] ? std::string("- 0:0 ") + r.error + "\n" : "") << r.ability << " "
                                                                                         << r.placeholder;
    }
}

TEST_F(RustPlaceholdersTest, ScanAssignmentsFillTheValuesThatWereRead) {
    ASSERT_EQ(check_rust({{"main.qb", values_project}}), 0) << errors();
    // Each value has its own length test, so a short line leaves the later values as they were:
    // with one word only count changes. A word that does not convert is replaced by a default,
    // such as 0 for count, and nothing records the failure.
    EXPECT_EQ(place("ask", "into+scanned").text,
              "if qb_got.len() > 0 {\n        count = qb_got[0].parse().unwrap_or(0);\n    }\n"
              "    if qb_got.len() > 1 {\n        ch = qb_got[1].chars().next().unwrap_or('\\0');\n    }\n"
              "    if qb_got.len() > 2 {\n        ratio = qb_got[2].parse().unwrap_or(0.0);\n    }\n"
              "    if qb_got.len() > 3 {\n        word = qb_got[3].clone();\n    }");
    // Both need a line of their own.
    for (const char *p : {"into+scanned", "into+checked"}) {
        // Both expand to several statements, which cannot follow the start of an assignment, so
        // the prefix makes them fail with status 2.
        result got = place("ask", p, "    x = ");
        EXPECT_EQ(got.status, 2) << p;
        EXPECT_EQ(got.errors, "- 0:0 provider Quillbay/rust: template prompt.c.tmpl has an invalid placeholder {{" +
                                  std::string(p) + "}}\n");
    }
}

// The checked assignments stop at the first word that does not convert
// and leave the count of filled values in qb_n; an Int result of a Float
// function is cast.
TEST_F(RustPlaceholdersTest, CheckedScanAndFloatResultsRun) {
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"count\" { type = Int }\n"
                                      "ability \"value\" \"ch\" { type = Char }\n"
                                      "ability \"value\" \"ratio\" { type = Float }\n"
                                      "ability \"value\" \"word\" {\n  type = String\n  size = 8\n}\n"
                                      "ability \"prompt\" \"ask\" { into = \"${ability.value.count} ${ability.value.ch} "
                                      "${ability.value.ratio} ${ability.value.word}\" }\n"
                                      "ability \"function\" \"half\" {\n  params = [{ name = \"k\", type = Int }]\n"
                                      "  returns = Float\n  body = [ability.return.r]\n}\n"
                                      "ability \"return\" \"r\" { value = k }\n"}}),
              0)
        << errors();
    result checked = place("ask", "into+checked", "        ");
    ASSERT_EQ(checked.status, 0) << checked.errors;
    // Shadowing qb_n gives a mutable copy of the word count. Each block runs only while qb_n is
    // above its index, and a failed conversion sets qb_n to that index, which closes the later
    // blocks too. For "q a 1 w" the count starts at 4, q is no integer, qb_n becomes 0 and nothing
    // is assigned. The is_finite guard is needed because Rust parses inf as a valid f32. The word
    // is copied without a check.
    EXPECT_EQ(checked.text,
              "let mut qb_n = qb_n;\n        if qb_n > 0 {\n            match qb_got[0].parse::<i64>() {\n"
              "                Ok(qb_v) => count = qb_v,\n                _ => qb_n = 0,\n            }\n        }\n"
              "        if qb_n > 1 {\n            match qb_got[1].chars().next() {\n"
              "                Some(qb_v) if qb_v.is_ascii() => ch = qb_v,\n                _ => qb_n = 1,\n"
              "            }\n        }\n"
              "        if qb_n > 2 {\n            match qb_got[2].parse::<f32>() {\n"
              "                Ok(qb_v) if qb_v.is_finite() => ratio = qb_v,\n                _ => qb_n = 2,\n"
              "            }\n        }\n"
              "        if qb_n > 3 {\n            word = qb_got[3].clone();\n        }");
    result value = place("r", "value");
    // The parameter of the hand-written half must have the name that the generated return value
    // refers to, so it is taken from the checked local.
    std::string k = local_named(ability_named("half"), "k")->c_name;
    // The values are declared outside the loop, so a value that was not filled shows what an
    // earlier line left in it. The pasted text opens no block around itself, and println therefore
    // prints the shadowed qb_n, not the number of words.
    std::string program =
        "#![allow(unused_mut, unused_assignments)]\n"
        "fn half(" + k + ": i64) -> f32 {\n    return " + value.text + ";\n}\n"
        "fn main() {\n    let mut count: i64 = -1;\n    let mut ch: char = '-';\n    let mut ratio: f32 = -1.0;\n"
        "    let mut word: String = String::new();\n"
        "    for line in [\"7 x 2.5 hi\", \"8 \u00e9 1 w\", \"q a 1 w\", \"3 a inf w\", \"4\"] {\n"
        "        let qb_got: Vec<String> = line.split(' ').map(String::from).collect();\n"
        "        let qb_n: i64 = qb_got.len() as i64;\n        " + checked.text + "\n"
        "        println!(\"{} {} {} {} {}\", qb_n, count, ch, ratio, word);\n    }\n"
        "    println!(\"{}\", half(3));\n}\n";
    // The first line fills all four values. The second stops at the non-ASCII character after
    // count, the third at once, the fourth at inf after two values, and the lone 4 fills one.
    // half(3) prints 3 because Rust shows a whole f32 without a fraction.
    EXPECT_EQ(rust_build_and_run(program, "4 7 x 2.5 hi\n1 8 x 2.5 hi\n0 8 x 2.5 hi\n2 3 a 2.5 hi\n1 4 a 2.5 hi\n3\n"),
              "")
        << program;
}

TEST_F(RustPlaceholdersTest, DeclarationAndEntityRows) {
    ASSERT_EQ(check_rust({{"main.qb",
                           "ability \"struct\" \"Rect\" {\n"
                           "  fields = [{ name = \"left\", type = Int16 }, { name = \"cells\", type = Array, of = Int, "
                           "size = 2 }]\n}\n"
                           "ability \"interface\" \"Shape\" {\n"
                           "  methods = [{ name = \"area\", returns = Float }, { name = \"grow\", params = [{ name = "
                           "\"by\", type = Float }] }]\n}\n"
                           "ability \"component\" \"Pos\" { fields = [{ name = \"x\", type = Int }] }\n"
                           "ability \"component\" \"Tag\" {}\n"
                           "ability \"function\" \"each\" { body = [ability.query.q] }\n"
                           "ability \"query\" \"q\" {\n  with = [Pos, Tag]\n  without = [Tag]\n"
                           "  bind = { p = Pos }\n  body = [ability.print.pq]\n}\n"
                           "ability \"print\" \"pq\" { message = \"x\" }\n"
                           "ability \"spawn\" \"s\" { with = { Pos = { x = 3 }, Tag = {} } }\n"}}),
              0)
        << errors();
    std::string p = local_named(ability_named("each"), "p")->c_name;
    // A bound name receives the entity number itself in Rust, where the C form takes a pointer to
    // the component.
    std::string bind = p + " = qb_e;";
    // An Array of two Int becomes [i64; 2], and a method without returns gets no arrow. Spawning
    // sets a flag for each component but writes a value only for Pos, because Tag has no fields.
    // Entity numbers are cast to usize, which Rust requires for indexing.
    row rows[] = {
        {"Rect", "fields", "left: i16,\n    cells: [i64; 2],"},
        {"Shape", "methods", "fn area(&mut self) -> f32;\n    fn grow(&mut self, ql_by: f32);"},
        {"q", "with+has", "state.qb_has_Pos[qb_e as usize] && state.qb_has_Tag[qb_e as usize]"},
        {"q", "bind", bind.c_str()},
        {"s", "with", "state.qb_has_Pos[qb_n as usize] = true;\n    state.qb_Pos[qb_n as usize] = Pos { x: 3 };\n"
                      "    state.qb_has_Tag[qb_n as usize] = true;"},
    };
    for (const row &r : rows) {
        result got = place(r.ability, r.placeholder);
        EXPECT_EQ(got.text, r.text) << r.ability << " " << r.placeholder;
        EXPECT_EQ(got.status, r.status) << r.ability << " " << r.placeholder << got.errors;
    }
}

// Rows that follow the writer's modes: the provider context outside the
// program's methods, state fields behind Rc.
TEST_F(RustPlaceholdersTest, RowsFollowTheWritersModes) {
    ASSERT_EQ(check_rust({{"main.qb", values_project}}), 0) << errors();
    // With half marked and a context name set, the call passes qb_ctx together with the comma that
    // separates it from the arguments. AttributeRows sets neither and expects the same placeholder
    // to be empty.
    mark_state_function(ability_named("half"), true);
    gen_context.context_text = "";
    gen_context.context_name = "qb_ctx";
    result outside = place("c1", "context");
    EXPECT_EQ(outside.text, "qb_ctx, ");
    EXPECT_EQ(outside.errors,
              "main.qb 49:1 calling a function outside the game loop is not supported in Rust output yet\n");
    EXPECT_EQ(gen_context.rust_error, 1);
    // Reported once.
    EXPECT_EQ(place("c1", "context").errors, "");
    // Reset by hand, because the flag is still 1 from the refused call and the next case has to
    // show that a state named self raises no error of its own.
    gen_context.rust_error = 0;
    gen_context.rust_state_name = "self";
    result inside = place("c1", "context");
    EXPECT_EQ(inside.text, "qb_ctx, ");
    EXPECT_EQ(inside.errors, "");

    EXPECT_EQ(place("pr", "message+expr").text, "format!(\"n={}\", count)");

    EXPECT_EQ(place("si", "target+field").text, "");
    gen_context.rc_mode = 1;
    EXPECT_EQ(place("si", "target+field").text, "count");
}
