// The Rust support texts, built with rustc and run against small mains.
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/rust_support.h"
#include "gen/test_rust.h"
#include "project/context.h"

namespace {

// Works for writers that take nothing but the buffer. The string is built from the stored length,
// so it does not depend on a terminator.
std::string text_of(void (*write)(strbuf *)) {
    strbuf b;
    write(&b);
    return std::string(b.c_str(), b.len);
}

// A failing run must exit with 1, print nothing on stdout and match stderr exactly, final newline
// included.
c_run fails(const char *arg, const std::string &err) { return c_run{{arg}, c_expect{1, "", err}}; }
c_run prints(const char *arg, const std::string &out) { return c_run{{arg}, c_expect{0, out, ""}}; }

// rs_fault takes a second argument and so does not fit text_of.
std::string fault(int threads) {
    strbuf b;
    rs_fault(&b, threads);
    return std::string(b.c_str(), b.len);
}

// Each main picks its case by the first argument. Indexing a[1] panics when there is none, so runs
// of such a program must pass one.
const char *const arg_line = "    let a: Vec<String> = std::env::args().collect();\n    let what = a[1].as_str();\n";

// A fault ends the process, so each one needs a run of its own; choosing the case by argument lets
// a single build serve them all.
TEST(RustSupport, block_checks_and_states) {
    // The fault text is joined in because the block methods call qb_fault.
    std::string text = std::string(rust_header) + fault(0) + text_of(rs_block_type) +
                       "fn main() {\n" + arg_line +
                       "    let mut b: QbBlock<i64> = QbBlock::default();\n"
                       "    let (w, n) = (\"m.qb:3:5\", \"cells\");\n"
                       "    match what {\n"
                       "        \"before\" => { b.length(w, n); }\n"
                       "        \"outside\" => { b.resize(3, true, w, n); b.put(5, 1, w, n); }\n"
                       "        \"negative\" => { b.resize(3, true, w, n); b.get(-1, w, n); }\n"
                       "        \"twice\" => { b.resize(3, true, w, n); b.release(w, n); b.release(w, n); }\n"
                       "        \"after\" => { b.resize(1, true, w, n); b.release(w, n); b.get(0, w, n); }\n"
                       "        \"again\" => { b.resize(1, true, w, n); b.resize(2, true, w, n); }\n"
                       "        \"count\" => { b.resize(4294967296, true, w, n); }\n"
                       "        \"early\" => { b.release(w, n); }\n"
                       "        \"resize_unallocated\" => { b.resize(2, false, w, n); }\n"
                       "        _ => {\n"
                       "            b.resize(3, true, w, n);\n"
                       "            b.put(2, 7, w, n);\n"
                       "            *b.at_mut(0, w, n) += 5;\n"
                       "            b.resize(5, false, w, n);\n"
                       "            print!(\"{} {} {} {}\", b.get(0, w, n), b.get(2, w, n), b.get(4, w, n), b.length(w, n));\n"
                       "            b.resize(0, false, w, n);\n"
                       "            print!(\" {}\", b.length(w, n));\n"
                       "            b.release(w, n);\n"
                       "            b.resize(2, true, w, n);\n"
                       "            println!(\" {} {}\", b.get(1, w, n), b.length(w, n));\n"
                       "        }\n"
                       "    }\n"
                       "}\n";
    // The passing case starts with three zeros, writes 7 at index 2 and adds 5 at index 0. Growing
    // to five keeps both and fills with zeros, hence 5 7 0 5. Resizing to 0 gives length 0 without
    // releasing; after release and a new allocation of 2, index 1 reads 0 and the length is 2. The
    // count case is one above the largest accepted count and is refused before memory is
    // requested. An empty result from the helper means that all runs matched.
    EXPECT_EQ(rust_build_and_run_each(
                  text, {prints("ok", "5 7 0 5 0 0 2\n"),
                         fails("before", "m.qb:3:5: block cells is used before allocate\n"),
                         fails("outside", "m.qb:3:5: index 5 is outside cells (length 3)\n"),
                         fails("negative", "m.qb:3:5: index -1 is outside cells (length 3)\n"),
                         fails("twice", "m.qb:3:5: block cells is released twice\n"),
                         fails("after", "m.qb:3:5: block cells is used after release\n"),
                         fails("again", "m.qb:3:5: block cells is already allocated; resize it or release it first\n"),
                         fails("count", "m.qb:3:5: count 4294967296 for block cells is outside 0 to 4294967295\n"),
                         fails("early", "m.qb:3:5: block cells is released before allocate\n"),
                         fails("resize_unallocated", "m.qb:3:5: block cells is used before allocate\n")}),
              "");
}

// Covers both forms of the text, then runs the threaded one from a spawned thread.
TEST(RustSupport, threaded_fault_holds_its_lock) {
    std::string threaded = fault(1);
    // The guard must be bound to a named variable: a bare underscore would drop it at once and
    // release the lock before the message is written.
    EXPECT_NE(threaded.find("    let _qb_held = QB_FAULT_LOCK.lock().unwrap_or_else(|qb_e| qb_e.into_inner());\n"), std::string::npos);
    EXPECT_EQ(fault(0).find("QB_FAULT_LOCK"), std::string::npos);
    // The exit inside the spawned thread ends the whole process, so main does not get past join.
    // Status 1 shows this, since a main that returned would give 0.
    std::string text = std::string(rust_header) + threaded +
                       "fn main() {\n"
                       "    let t = std::thread::spawn(|| qb_fault(\"a.qb:1:1\", format_args!(\"x {}\", 1)));\n"
                       "    let _ = t.join();\n"
                       "}\n";
    EXPECT_EQ(rust_build_and_run_each(text, {c_run{{}, c_expect{1, "", "a.qb:1:1: x 1\n"}}}), "");
}

// Elements of 4 bytes take abcdef and must give back abcd. The text is ASCII, so cutting by
// characters in the small writer equals cutting by bytes.
TEST(RustSupport, string_element_keeps_its_text) {
    // The provider's writer stands in: it cuts the text at the room.
    std::string text = std::string(rust_header) + fault(0) + text_of(rs_block_type) + text_of(rs_text_element) +
                       "fn qb_string_write(t: String, s: &mut String, cap: usize, _append: bool, _w: &str) {\n"
                       "    *s = t.chars().take(cap).collect();\n"
                       "}\n"
                       "fn main() {\n"
                       "    let mut b: QbBlock<QbText<4>> = QbBlock::default();\n"
                       "    b.resize(2, true, \"w\", \"names\");\n"
                       "    b.put(1, QbText::of(String::from(\"abcdef\"), \"w\"), \"w\", \"names\");\n"
                       "    let copy = b.get(1, \"w\", \"names\");\n"
                       "    println!(\"[{}] [{}]\", copy.text(), b.get(0, \"w\", \"names\").text());\n"
                       "}\n";
    // Element 0 was never written and comes from Default, so its length is 0 and its text empty.
    EXPECT_EQ(rust_build_and_run(text, "[abcd] []\n"), "");
}

// The context is built by hand with two components, so the test needs no checked program.
TEST(RustSupport, entities_reuse_slots_and_stop_past_the_limit) {
    project_context root;
    root.components.push_back(component_decl{"pos", -1, "pos", nullptr, 0});
    root.components.push_back(component_decl{"vel", -1, "vel", nullptr, 0});
    strbuf b;
    rs_entities(&b, &root);
    std::string entities(b.c_str(), b.len);
    // The two flag lines must follow each other in the order the components were added.
    EXPECT_NE(entities.find("        self.qb_has_pos[qb_e as usize] = false;\n"
                            "        self.qb_has_vel[qb_e as usize] = false;\n"),
              std::string::npos);
    // The generated text holds only the constant, the thread-local and the impl block, so the
    // State struct is declared here. Its vectors are made with QB_ENTITIES elements because spawn
    // indexes them without growing them.
    std::string text = std::string(rust_header) +
                       "struct State { qb_alive: Vec<bool>, qb_entities: i64, qb_has_pos: Vec<bool>, qb_has_vel: "
                       "Vec<bool> }\n" +
                       entities + "fn main() {\n" + arg_line +
                       "    let mut s = State { qb_alive: vec![false; QB_ENTITIES as usize], qb_entities: 0,\n"
                       "        qb_has_pos: vec![false; QB_ENTITIES as usize], qb_has_vel: vec![false; QB_ENTITIES as usize] };\n"
                       "    QB_HERE.with(|h| h.set(\"m.qb:9:1\"));\n"
                       "    let first = s.qb_spawn();\n"
                       "    let second = s.qb_spawn();\n"
                       "    s.qb_has_pos[second as usize] = true;\n"
                       "    s.qb_despawn(second);\n"
                       "    s.qb_despawn(-1);\n"
                       "    s.qb_despawn(5000);\n"
                       "    let again = s.qb_spawn();\n"
                       "    println!(\"{} {} {} {} {}\", first, second, again, s.qb_has_pos[again as usize], s.qb_entities);\n"
                       "    if what == \"fill\" {\n"
                       "        for _ in 2..1000 { s.qb_spawn(); }\n"
                       "        println!(\"{}\", s.qb_entities);\n"
                       "        s.qb_spawn();\n"
                       "    }\n"
                       "}\n";
    // Slots 0 and 1 are handed out, 1 is freed, and the calls with -1 and 5000 do nothing. The
    // third spawn gets slot 1 again with its pos flag cleared, and the mark stays at 2. Filling
    // then adds 998 entities to reach 1000, and one more spawn exits. That run is spelled out
    // because it expects output on stdout as well as an error, which fails does not allow.
    EXPECT_EQ(rust_build_and_run_each(text, {prints("one", "0 1 1 false 2\n"),
                                             c_run{{"fill"}, c_expect{1, "0 1 1 false 2\n1000\n",
                                                                      "m.qb:9:1: more than 1000 entities\n"}}}),
              "");
}

// The name carries place and variable in one string, as the helpers expect it; the negative case
// passes a name without a bar.
TEST(RustSupport, bytes_helpers_check_every_index) {
    std::string text = std::string(rust_header) + text_of(rs_bytes_helpers) + "fn main() {\n" + arg_line +
                       "    let name = \"b.qb:2:7|buf\";\n"
                       "    let mut b = qb_bytes_of(&[104, 105, 0, 120], 8, name);\n"
                       "    match what {\n"
                       "        \"full\" => { qb_bytes_of(&[1, 2, 3], 2, name); }\n"
                       "        \"past\" => { qb_bytes_at(&b, 4, name); }\n"
                       "        \"negative\" => { *qb_bytes_mut(&mut b, -1, \"plain\") = 0; }\n"
                       "        \"utf8\" => { qb_bytes_text(&[0xff, 0x41], \"b.qb:5:1\"); }\n"
                       "        _ => {\n"
                       "            *qb_bytes_mut(&mut b, 1, name) = 111;\n"
                       "            let (w, n) = qb_split(\"a|b|c\");\n"
                       "            println!(\"{} {} {} [{}] [{}]\", qb_bytes_at(&b, 3, name), qb_bytes_text(&b, \"w\"), "
                       "qb_bytes_text(&[104], \"w\"), w, n);\n"
                       "        }\n"
                       "    }\n"
                       "}\n";
    // The buffer holds h, i, zero and x. Writing 111 at index 1 makes the text ho, which stops at
    // the zero, while index 3 still reads 120. A slice without a zero is read to its end. Index 4
    // equals the length and is refused although the capacity is 8. The message for plain starts
    // with a colon because its place is empty.
    EXPECT_EQ(rust_build_and_run_each(text, {prints("ok", "120 ho h [a|b] [c]\n"),
                                             fails("full", "b.qb:2:7: bytes buf is full (2)\n"),
                                             fails("past", "b.qb:2:7: index 4 is outside buf (length 4)\n"),
                                             fails("negative", ": index -1 is outside plain (length 4)\n"),
                                             fails("utf8", "b.qb:5:1: invalid UTF-8 in text(Bytes)\n")}),
              "");
}

// Reads and writes share one three-byte vector, so the expected numbers show byte order, sign and
// start position together.
TEST(RustSupport, byte_order_reads_and_puts) {
    strbuf b;
    // Every width read both ways, and the writer helper.
    rs_number_support(&b, 0x3ff, 0x3ff, 1, 0, 0);
    std::string support(b.c_str(), b.len);
    // The Bytes helpers are joined in for qb_split, which both the range check and the writer
    // call.
    std::string text = std::string(rust_header) + text_of(rs_bytes_helpers) + support + "fn main() {\n" + arg_line +
                       "    let name = \"o.qb:4:2|data\";\n"
                       "    let mut v: Vec<u8> = vec![0xff, 0xfe, 0x01];\n"
                       "    match what {\n"
                       "        \"short\" => { qb_get_u16_big(&v, 2, name); }\n"
                       "        \"put_past\" => { qb_bytes_put(&mut v, 8, 4, &[1], name); }\n"
                       "        \"put_full\" => { qb_bytes_put(&mut v, 4, 3, &[1, 2], name); }\n"
                       "        _ => {\n"
                       "            print!(\"{} {} {} \", qb_get_i16_big(&v, 0, name), qb_get_i16_little(&v, 0, name), "
                       "qb_get_u16_little(&v, 1, name));\n"
                       "            print!(\"{} \", qb_bytes_need(v.len(), 3, 0, \"x\", name));\n"
                       "            qb_bytes_put(&mut v, 8, 3, &[7, 8], name);\n"
                       "            qb_bytes_put(&mut v, 8, 0, &[9], name);\n"
                       "            println!(\"{:?} {}\", v, qb_get_i64_big(&[0xff; 8], 0, name));\n"
                       "        }\n"
                       "    }\n"
                       "}\n";
    // Bytes ff fe are -2 read big-endian and -257 little-endian; fe 01 from position 1 is 510. A
    // need of 0 bytes at position 3, the end, is accepted and returns 3. Two bytes put at 3 extend
    // the vector to five, then the put at 0 overwrites in place. In the failing runs, position 4
    // lies past length 3, and two bytes at 3 would end at 5 with room for 4.
    EXPECT_EQ(rust_build_and_run_each(
                  text, {prints("ok", "-2 -257 510 3 [9, 254, 1, 7, 8] -1\n"),
                         fails("short", "o.qb:4:2: uint16_big at 2 needs 2 bytes, data has length 3\n"),
                         fails("put_past", "o.qb:4:2: index 4 is outside data (length 3)\n"),
                         fails("put_full", "o.qb:4:2: bytes data is full (4)\n")}),
              "");
    // Empty masks must not leave even the shared helpers behind, since a program without such
    // calls has no use for them.
    strbuf none;
    rs_number_support(&none, 0, 0, 0, 0, 0);
    EXPECT_EQ(none.len, 0u);
}

// The masks select rows 0 to 7 and bit 9, leaving row 8 out, for both directions.
TEST(RustSupport, shifts_past_the_width) {
    strbuf b;
    rs_number_support(&b, 0, 0, 0, 0x2ff, 0x2ff);
    std::string support(b.c_str(), b.len);
    // Within one width the left shift is written before the right shift.
    EXPECT_LT(support.find("fn qb_shl_i8("), support.find("fn qb_shr_i8("));
    std::string text = std::string(rust_header) + support +
                       "fn main() {\n"
                       "    println!(\"{} {} {} {} {}\", qb_shl_i64(1, 64), qb_shr_i64(-8, 70), qb_shr_i64(-8, 1), "
                       "qb_shl_i64(1, -1), qb_shr_i64(8, 70));\n"
                       "    println!(\"{} {} {} {}\", qb_shl_u8(200, 1), qb_shr_u8(200, 8), qb_shr_i8(-128, 7), "
                       "qb_shl_usize(1, 63));\n"
                       "}\n";
    // Shifting 1 left by 64 or by -1 gives 0. Right by 70, -8 becomes -1 and 8 becomes 0, while -8
    // by 1 is an ordinary shift to -4. In u8, 200 doubled is 400 and keeps 144. Shifting -128
    // right by 7 leaves -1, still within the width of 8. The last number assumes a 64-bit usize; a
    // narrower one would give 0.
    EXPECT_EQ(rust_build_and_run(text, "0 -1 -4 0 0\n144 0 -1 9223372036854775808\n"), "");
}

// Unlike the tests above, this one needs a checked program and its context, which the RustGenTest
// base provides.
class RustSharedValuesTest : public RustGenTest {};

// Checks the generated statics by use: four threads change one atomic and one guarded value, which
// compiles only if both may be shared between threads.
TEST_F(RustSharedValuesTest, atomics_and_guards_build_and_run) {
    ASSERT_EQ(check_rust({{"main.qb", R"(ability "guard" "lock" {}
ability "value" "total" {
  type = Int16
  guarded_by = ability.guard.lock
}
ability "value" "ready" {
  type = Bool
  guarded_by = ability.guard.lock
}
ability "value" "hits" {
  type = Atomic
  of = Int
}
ability "value" "seen" {
  type = Atomic
  of = Bool
}
module "m" { source = "./m" }
)"},
                          {"m/main.qb", "ability \"value\" \"small\" {\n  type = Atomic\n  of = UInt8\n}\n"}}),
              0)
        << errors();
    strbuf out;
    // Atomics are written first and the guards appended, into one buffer. The lookups below rely
    // on atomics being the only text with the static qb_atomic_ prefix.
    rs_atomics(&out, &ctx);
    rs_guards(&out, &ctx, gen_context.providers);
    std::string support(out.c_str(), out.len);
    // The module instance's atomic comes after the root's.
    EXPECT_LT(support.find("AtomicBool = std::sync::atomic::AtomicBool::new(false);"),
              support.find("std::sync::atomic::AtomicU8 = std::sync::atomic::AtomicU8::new(0);"))
        << support;
    // The module's field name, as the checker gave it.
    std::string small = support.substr(support.rfind("static qb_atomic_") + 17);
    // The last atomic in the text belongs to module m. The 17 skips the length of static
    // qb_atomic_, and cutting at the colon leaves just the field name, so the test does not fix
    // how that name is formed.
    small = small.substr(0, small.find(':'));
    // The guard is number 0 because lock is the first ability of the program. Its fields carry the
    // v_ prefix in front of the value's name.
    std::string text = std::string(rust_header) + support +
                       "fn main() {\n"
                       "    use std::sync::atomic::Ordering;\n"
                       "    let workers: Vec<_> = (0..4).map(|_| std::thread::spawn(|| {\n"
                       "        for _ in 0..100 {\n"
                       "            qb_atomic_hits.fetch_add(1, Ordering::SeqCst);\n"
                       "            QB_GUARD_0.lock().unwrap().v_total += 1;\n"
                       "        }\n"
                       "    })).collect();\n"
                       "    for w in workers { w.join().unwrap(); }\n"
                       "    qb_atomic_seen.store(true, Ordering::SeqCst);\n"
                       "    let g = QB_GUARD_0.lock().unwrap();\n"
                       "    println!(\"{} {} {} [{}] {}\", qb_atomic_hits.load(Ordering::SeqCst), g.v_total, "
                       "qb_atomic_seen.load(Ordering::SeqCst), g.v_ready, qb_atomic_" +
                       small + ".load(Ordering::SeqCst));\n"
                       "}\n";
    // Four workers with 100 rounds each must reach 400 in both counters; a lost update would show
    // as a smaller number. ready and small were never written, so they print their initial false
    // and 0.
    EXPECT_EQ(rust_build_and_run(text, "400 400 true [false] 0\n"), "") << support;
}

}  // namespace
