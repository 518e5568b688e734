// Test tool: writes a random valid portable project for one seed, over the
// built-in providers only, whose output is defined (no Int overflow, no
// reads of unset places), so its C and Rust programs must print the same.
//
//   make_project SEED FOLDER
//
// FOLDER receives intent.qb (a C project; the caller swaps the language),
// main.qb, and part/main.qb when the project uses a module. The same seed
// always gives the same project.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Builds the project text piece by piece from one random stream. Every random choice is drawn from
// rng, so adding, removing or moving a draw changes what each seed produces from that point on.
// The flags and counts below mirror what the text has declared so far, and the expression writers
// consult them so as not to name something that does not exist.
struct maker {
    std::mt19937_64 rng;
    std::string decls;  // values, data blocks, functions, structs
    std::string stmts;  // the abilities that run
    // Shared by all stems, so no two generated names carry the same number.
    int serial = 0;
    std::string last;  // the previous file-level step, for depends_on
    // Number of values named i0, i1 and so on, then of f0 and up. The list count stays 0 until l0
    // is declared.
    int ints = 4, floats = 2, lists = 0;
    // Each is set when its declaration is written; until then expressions fall back to something
    // simpler.
    bool has_fn = false, has_macro = false, has_class = false;
    int block_count = 0;     // elements of blk now allocated, all set; 0: none
    std::string module_text;  // part/main.qb, empty without a module

    // Gives 0 to n - 1, and n must be above zero. The standard fixes the sequence of mt19937_64
    // but not the results of its distributions, so a plain remainder keeps a seed's project the
    // same across libraries.
    int pick(int n) { return (int)(rng() % (uint64_t)n); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string fresh(const char *stem) { return std::string(stem) + std::to_string(++serial); }

    // Writes the value together with a data block of the same name, since read() refers to the
    // value through that data block.
    void value(const std::string &name, const std::string &body) {
        decls += "ability \"value\" \"" + name + "\" {\n" + body + "}\n\n";
        decls += "data \"value\" \"" + name + "\" {\n  of = ability.value." + name + "\n}\n\n";
    }
    static std::string read(const std::string &name) { return "data.value." + name + ".current"; }

    // ---- expressions ----

    std::string int_literal() { return std::to_string(pick(100)); }

    // An Int expression whose value stays within about 10^12 when every
    // Int place holds less than 1000 in size.
    std::string int_expr(int depth) {
        // At depth 0 only the first three cases, a literal or a plain read, can be drawn, which is
        // what ends the recursion. At depth 2 a product of two products of places stays below
        // 1000^4 = 10^12.
        int n = depth > 0 ? 12 : 3;
        switch (pick(n)) {
        case 0: return int_literal();
        case 1:
        case 2: return read("i" + std::to_string(pick(ints)));
        case 3: {
            static const char *const ops[] = {" + ", " - ", " * "};
            return "(" + int_expr(depth - 1) + ops[pick(3)] + int_expr(depth - 1) + ")";
        }
        // The divisor is a literal from 1 to 9, so neither division nor remainder can meet a zero.
        case 4: return "(" + int_expr(depth - 1) + (chance(50) ? " / " : " % ") + std::to_string(1 + pick(9)) + ")";
        case 5: return std::string(chance(50) ? "max(" : "min(") + int_expr(depth - 1) + ", " + int_expr(depth - 1) + ")";
        case 6: return has_fn ? "mix(" + int_expr(depth - 1) + ", " + int_expr(depth - 1) + ")" : int_literal();
        case 7: return has_macro ? "twice(" + int_expr(depth - 1) + ")" : int_literal();
        case 8: return "length(" + read(chance(50) ? "s0" : "t0") + ")";
        // Depth does not bound this case, since bool_expr(0) may call int_expr(1) again. It still
        // ends: two such calls in one draw of four, each with one chance in twelve of returning
        // here, make 1/24 of a further round on average.
        case 9: return "int(" + bool_expr(0) + ")";
        case 10:
            if (block_count && chance(25)) return "length(" + read("blk") + ")";
            // The index stays below the number of elements known to be set, so the read is in
            // range.
            if (block_count) return read("blk") + "[" + std::to_string(pick(block_count)) + "]";
            return "(-" + int_expr(depth - 1) + ")";
        default: return "(-" + int_expr(depth - 1) + ")";
        }
    }

    // Whole-number literals alone, whose product still fits 64 bits.
    std::string literal_product() {
        // The wider type holds the product before it is compared with the 64-bit limit: at most
        // INT64_MAX times 100000, far below what 128 bits can take.
        __int128 product = 1;
        std::string text;
        int count = 2 + pick(4);
        for (int i = 0; i < count; i++) {
            int64_t f = 1 + pick(chance(50) ? 1000 : 100000);
            // Stops before the factor that would go over the limit is added to the text. The first
            // factor always fits, so the text is never empty.
            if ((product * f) > (__int128)INT64_MAX) break;
            product *= f;
            text += (text.empty() ? "" : " * ") + std::to_string(f);
        }
        if (chance(30)) text += " + 2147483647";
        return text;
    }

    // None of these is zero, which float_expr relies on when it uses one as a divisor.
    std::string float_literal() {
        static const char *const lits[] = {"0.5", "1.25", "2.0", "3.14159265358979", "0.1", "10.75", "0.333"};
        return lits[pick(7)];
    }

    std::string float_expr(int depth) {
        // As in int_expr, depth 0 leaves only the literal and the plain reads.
        int n = depth > 0 ? 7 : 3;
        switch (pick(n)) {
        case 0: return float_literal();
        case 1:
        case 2: return read("f" + std::to_string(pick(floats)));
        case 3:
        case 4: {
            static const char *const ops[] = {" + ", " - ", " * "};
            return "(" + float_expr(depth - 1) + ops[pick(3)] + float_expr(depth - 1) + ")";
        }
        case 5: return "(" + float_expr(depth - 1) + " / " + float_literal() + ")";
        default: return "float(" + int_expr(0) + ")";
        }
    }

    // Each form contains a float64() conversion, so both Float and Int operands get widened
    // somewhere in the output.
    std::string float64_expr() {
        switch (pick(3)) {
        case 0: return "float64(" + float_literal() + ") * float64(" + read("f0") + ")";
        case 1: return "(" + read("d0") + " + float64(" + float_expr(1) + "))";
        default: return "float64(" + int_expr(1) + ") / 8.0";
        }
    }

    std::string bool_expr(int depth) {
        static const char *const cmp[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        // Depth 0 allows only the first four cases, yet the comparison among them still holds Int
        // expressions of depth 1.
        switch (pick(depth > 0 ? 7 : 4)) {
        case 0: return read("b0");
        case 1: return chance(50) ? "true" : "false";
        case 2: return "(" + int_expr(1) + cmp[pick(6)] + int_expr(1) + ")";
        case 3: return "(" + read("c0") + (chance(50) ? " == " : " != ") + read("c1") + ")";
        case 4: return "(" + bool_expr(depth - 1) + (chance(50) ? " && " : " || ") + bool_expr(depth - 1) + ")";
        case 5: return "!" + bool_expr(depth - 1);
        default: return "(" + read("s0") + (chance(50) ? " == " : " != ") + read("t0") + ")";
        }
    }

    std::string text_part() {
        switch (pick(11)) {
        case 0: return "${" + int_expr(2) + "}";
        case 1: return "${" + float_expr(1) + "}";
        case 2: return "${" + bool_expr(1) + "}";
        case 3: return "${" + read("c0") + "}";
        case 4: return "${" + read(chance(50) ? "s0" : "t0") + "}";
        case 5: return "${" + float64_expr() + "}";
        case 6: return "${" + literal_product() + "}";
        // Element 0 is there from the start, because project() pushes a 5 before any other step
        // and no step takes elements out of the list.
        case 7: return lists ? "${" + read("l0") + "[0]}" : "w";
        case 8: return "${" + read("pt") + (chance(50) ? ".x}" : ".tag}");
        case 9:
            if (has_class) return "${" + (chance(50) ? read("acc") + ".n}" : read("box") + (chance(50) ? ".w}" : ".h}"));
            return "w";
        default: {
            static const char *const words[] = {"ant", "bee", "cat", "=", "dog", ":"};
            return words[pick(6)];
        }
        }
    }

    // Joins one to three parts with blanks; the caller supplies the surrounding quotes.
    std::string message() {
        std::string m;
        int parts = 1 + pick(3);
        for (int i = 0; i < parts; i++) m += (i ? " " : "") + text_part();
        return m;
    }

    // ---- statements ----

    // Writes one ability; its name is returned. `top` ones wait for the
    // previous top-level step.
    std::string ability(const std::string &kind, const std::string &stem, const std::string &body, bool top) {
        std::string name = fresh(stem.c_str());
        stmts += "ability \"" + kind + "\" \"" + name + "\" {\n" + body;
        // The first top-level step has nothing to wait for and gets no depends_on.
        if (top && !last.empty()) stmts += "  depends_on = [" + last + "]\n";
        stmts += "}\n\n";
        std::string address = "ability." + kind + "." + name;
        // Only top-level steps move the chain on. Each then depends on the one before it, which
        // fixes the order of the output. A nested step must leave this alone, because it runs as
        // part of its parent.
        if (top) last = address;
        return address;
    }

    // Writes one plain statement and returns its address. The same statements serve as steps of
    // their own and, with top false, inside the bodies of branches and loops.
    std::string simple(bool top) {
        if (has_class && chance(15)) return method_call(top);
        switch (pick(10)) {
        case 8:
            // The remainder keeps the place below 1000 in size, which the bound on int_expr
            // depends on. Every write of an Int expression to a place needs it.
            return ability("set", "s", "  target = ability.value.pt.x\n  value  = " + int_expr(2) + " % 1000\n", top);
        case 9: {
            // Two draws give t0 half of the time, and s0 and the literal a quarter each.
            std::string from = chance(50) ? read("t0") : chance(50) ? read("s0") : "\"hen\"";
            return ability("set", "s", "  target = ability.value.pt.tag\n  value  = " + from + "\n", top);
        }
        case 0:
        case 1: return ability("print", "p", "  message = \"" + message() + "\"\n", top);
        case 2: {
            std::string v = "i" + std::to_string(pick(ints));
            return ability("set", "s", "  target = ability.value." + v + "\n  value  = " + int_expr(2) + " % 1000\n", top);
        }
        case 3: {
            std::string v = "f" + std::to_string(pick(floats));
            return ability("set", "s", "  target = ability.value." + v + "\n  value  = " + float_expr(2) + "\n", top);
        }
        case 4: return ability("set", "s", "  target = ability.value.b0\n  value  = " + bool_expr(2) + "\n", top);
        case 5: {
            // The source is t0 or a literal, never s0 itself.
            std::string from = chance(50) ? read("t0") : std::string("\"") + (chance(50) ? "elk" : "fox") + "\"";
            return ability("set", "s", "  target = ability.value.s0\n  value  = " + from + "\n", top);
        }
        case 6: {
            // A value that reads t0 itself would be refused (append does that).
            std::string text = chance(50) ? "\"${" + int_expr(0) + "}\"" : "\"gnu\"";
            return ability("set", "s", "  target = ability.value.t0\n  value  = " + text + "\n", top);
        }
        default: {
            // Gives a, b or c, so comparisons of c0 with c1, which stays b, can go either way.
            std::string ch = std::string("\"") + (char)('a' + pick(3)) + "\"";
            return ability("set", "s", "  target = ability.value.c0\n  value  = " + ch + "\n", top);
        }
        }
    }

    // Two classes behind one interface, and a function that takes either.
    void classes() {
        has_class = true;
        // The factor is 2 to 8 and the offset 0 to 49. With n = 999 the largest reading is 999 * 8
        // + 49 = 8041 before the remainder brings it to 41.
        std::string k = std::to_string(2 + pick(7)), b = std::to_string(pick(50));
        decls += "ability \"interface\" \"Meter\" {\n  methods = [{ name = \"reading\", returns = Int }, "
                 "{ name = \"bump\", params = [{ name = \"by\", type = Int }] }]\n}\n\n";
        decls += "ability \"class\" \"Acc\" {\n  fields     = [{ name = \"n\", type = Int }]\n"
                 "  implements = [ability.interface.Meter]\n"
                 "  methods    = [ability.function.acc_reading, ability.function.acc_bump]\n}\n\n";
        decls += "ability \"function\" \"acc_reading\" {\n  returns = Int\n  return  = (self.n * " + k + " + " + b +
                 ") % 1000\n}\n\n";
        decls += "ability \"function\" \"acc_bump\" {\n  params = [{ name = \"by\", type = Int }]\n"
                 "  body   = [ability.set.acc_n]\n}\n\n";
        // The body of acc_bump. Both n and by are below 1000 in size, so the sum stays under 2000
        // before it is reduced.
        decls += "ability \"set\" \"acc_n\" {\n  target = self.n\n  value  = (self.n + by) % 1000\n}\n\n";
        decls += "ability \"class\" \"Box\" {\n  fields     = [{ name = \"w\", type = Int }, { name = \"h\", type = Int }]\n"
                 "  implements = [ability.interface.Meter]\n"
                 "  methods    = [ability.function.box_reading, ability.function.box_bump]\n}\n\n";
        decls += "ability \"function\" \"box_reading\" {\n  returns = Int\n  return  = (self.w * self.h + " + b +
                 ") % 1000\n}\n\n";
        // A method with its own control flow.
        decls += "ability \"function\" \"box_bump\" {\n  params = [{ name = \"by\", type = Int }]\n"
                 "  body   = [ability.if.box_wide]\n}\n\n";
        // The threshold lies between -20 and 39, while by can be anything from -999 to 999, so
        // either branch can run.
        decls += "ability \"if\" \"box_wide\" {\n  condition = by > " + std::to_string(pick(60) - 20) +
                 "\n  then      = [ability.set.box_w]\n  else      = [ability.set.box_h]\n}\n\n";
        decls += "ability \"set\" \"box_w\" {\n  target = self.w\n  value  = (self.w + by) % 1000\n}\n\n";
        decls += "ability \"set\" \"box_h\" {\n  target = self.h\n  value  = (self.h - by) % 1000\n}\n\n";
        // Takes its object through the interface, so one function serves both classes. Its body
        // first bumps the object and then reads it into the local a, and the value returned is
        // built from a.
        decls += "ability \"function\" \"measure\" {\n"
                 "  params  = [{ name = \"m\", type = Meter }, { name = \"by\", type = Int }]\n"
                 "  locals  = [{ name = \"a\", type = Int }]\n  returns = Int\n"
                 "  body    = [ability.call.measure_bump, ability.call.measure_read]\n  return  = (a + 1) % 1000\n}\n\n";
        decls += "ability \"call\" \"measure_bump\" {\n  function = m.bump\n  args     = [by]\n}\n\n";
        decls += "ability \"call\" \"measure_read\" {\n  function = m.reading\n  result   = a\n}\n\n";
        // One object of each class, which method_call and text_part use by these names.
        value("acc", "  type = Acc\n");
        value("box", "  type = Box\n");
    }

    // Picks one of four ways to touch an object: bump it, read it into an Int value, pass it to
    // measure, or write a field directly. Needs classes() to have run.
    std::string method_call(bool top) {
        std::string object = chance(50) ? "acc" : "box";
        std::string into = "ability.value.i" + std::to_string(pick(ints));
        switch (pick(4)) {
        case 0:
            // The argument is reduced as well, so the sums inside the methods stay small.
            return ability("call", "m", "  function = ability.value." + object + ".bump\n  args     = [" + int_expr(1) +
                                            " % 1000]\n", top);
        case 1:
            return ability("call", "m", "  function = ability.value." + object + ".reading\n  result   = " + into + "\n", top);
        case 2:
            return ability("call", "m", "  function = ability.function.measure\n  args     = [ability.value." + object +
                                            ", " + int_expr(1) + " % 1000]\n  result   = " + into + "\n", top);
        default: {
            // Acc has only n, while Box offers w or h.
            std::string field = object == "acc" ? ".n" : chance(50) ? ".w" : ".h";
            return ability("set", "s", "  target = ability.value." + object + field + "\n  value  = " + int_expr(1) +
                                           " % 1000\n", top);
        }
        }
    }

    // Sets elements from..to-1 of blk, each a top-level step.
    void fill_block(int from, int to) {
        // Writes nothing when from is not below to.
        for (int i = from; i < to; i++)
            ability("set", "s", "  target = ability.value.blk[" + std::to_string(i) + "]\n  value  = " + int_expr(1) + " % 1000\n",
                    true);
    }

    // Every change to the block is a top-level step and so runs exactly once, in chain order. That
    // lets block_count, known while the text is written, match the size of the block when the
    // program runs. A change inside a branch or a loop would break this.
    void block_step() {
        if (!block_count) {
            int n = 1 + pick(4);
            ability("allocate", "a", "  block = ability.value.blk\n  count = " + std::to_string(n) + "\n", true);
            fill_block(0, n);
            // Set only after the fill. While it is still 0, int_expr cannot produce reads of blk,
            // so no element is set from one that has no value yet.
            block_count = n;
            return;
        }
        switch (pick(4)) {
        case 0: {
            int n = 1 + pick(6);
            ability("resize", "z", "  block = ability.value.blk\n  count = " + std::to_string(n) + "\n", true);
            // Growing from 2 to 5 sets elements 2, 3 and 4, and during the fill block_count is
            // still 2, so their values read only elements 0 and 1. Shrinking needs no fill.
            if (n > block_count) fill_block(block_count, n);
            block_count = n;
            break;
        }
        case 1:
            ability("set", "s", "  target = ability.value.blk[" + std::to_string(pick(block_count)) + "]\n  value  = " +
                                    int_expr(2) + " % 1000\n", true);
            break;
        case 2:
            ability("release", "x", "  block = ability.value.blk\n", true);
            // Stops further reads of the block and makes the next block step allocate it again.
            block_count = 0;
            break;
        default: {
            std::string m = "blk";
            // Lists every element, so a block of 2 prints blk followed by both values.
            for (int i = 0; i < block_count; i++) m += " ${" + read("blk") + "[" + std::to_string(i) + "]}";
            ability("print", "p", "  message = \"" + m + "\"\n", true);
            break;
        }
        }
    }

    // The module's project: adds up a few numbers from its inputs and
    // gives the sum as an output.
    void module_project() {
        // The factor k scales the start value and m scales the counter. With the callers' starts
        // of at most 49, begin leaves at most 9 + 49 * 9 = 450 in total.
        std::string k = std::to_string(1 + pick(9)), m = std::to_string(1 + pick(20));
        module_text =
            "variable \"label\" {\n  type = String\n}\n\nvariable \"start\" {\n  type = Int\n}\n\n"
            "variable \"times\" {\n  type = Int\n}\n\n"
            "ability \"value\" \"i\" {\n  type = Int\n}\n\ndata \"value\" \"i\" {\n  of = ability.value.i\n}\n\n"
            "ability \"value\" \"total\" {\n  type    = Int\n  initial = " + std::to_string(pick(10)) + "\n}\n\n"
            "data \"value\" \"total\" {\n  of = ability.value.total\n}\n\n"
            "ability \"set\" \"begin\" {\n  target = ability.value.total\n  value  = data.value.total.current + var.start * " + k + "\n}\n\n"
            "ability \"for\" \"add_up\" {\n  counter    = ability.value.i\n  from       = 0\n  to         = var.times\n"
            "  body       = [ability.set.add]\n  depends_on = [ability.set.begin]\n}\n\n"
            "ability \"set\" \"add\" {\n  target = ability.value.total\n  value  = (data.value.total.current + data.value.i.current * " + m +
            ") % 1000\n}\n\n"
            "ability \"print\" \"report\" {\n  message    = \"${var.label}: ${data.value.total.current}\"\n"
            "  depends_on = [ability.for.add_up]\n}\n\n"
            "output \"total\" {\n  value = data.value.total.current\n}\n";
    }

    // One module block (once, count = 2 or one per key) and a print of
    // its outputs after it.
    void module_step() {
        // The module's text is written once; later module steps use the same folder with other
        // inputs.
        if (module_text.empty()) module_project();
        std::string name = fresh("mod"), b = "  source = \"./part\"\n", reads;
        std::string times = "  times  = " + std::to_string(pick(6)) + "\n";
        switch (pick(3)) {
        case 0:
            b += "  label  = \"one\"\n  start  = " + std::to_string(pick(50)) + "\n" + times;
            reads = "${module." + name + ".total}";
            break;
        case 1:
            // The two instances start from their index, 0 and 1, and so can give different totals.
            b += "  count  = 2\n  label  = \"many\"\n  start  = count.index\n" + times;
            reads = "${module." + name + "[0].total} ${module." + name + "[1].total}";
            break;
        default:
            b += "  for_each = [\"eu\", \"us\"]\n  label    = each.key\n  start    = " + std::to_string(pick(50)) +
                 "\n  times    = " + std::to_string(pick(6)) + "\n";
            // The keys sit inside the quoted print message, so their quotes must reach the project
            // text with a backslash. The outputs are read in the opposite order to the keys in
            // for_each.
            reads = "${module." + name + "[\\\"us\\\"].total} ${module." + name + "[\\\"eu\\\"].total}";
            break;
        }
        stmts += "module \"" + name + "\" {\n" + b + "}\n\n";
        // Module blocks are not written through ability(), so the chain is moved on by hand. The
        // print below then waits for the module.
        last = "module." + name;
        ability("print", "p", "  message = \"" + name + " " + reads + "\"\n", true);
    }

    // Writes that many nested statements and returns their addresses as a bracketed list, ready to
    // follow then, else, body or run. Callers that insert a further entry rely on the list not
    // being empty.
    std::string body(int count) {
        std::string list;
        for (int i = 0; i < count; i++) list += (i ? ", " : "") + simple(false);
        return "[" + list + "]";
    }

    // Writes one top-level step, sometimes with companions. Of twelve draws, two go to the block,
    // one to a module or a plain step, one each to if, for, loop, switch and push, and the
    // remaining four to plain steps.
    void step() {
        switch (pick(12)) {
        case 9:
        case 10:
            block_step();
            break;
        case 11:
            if (chance(40)) module_step();
            else simple(true);
            break;
        case 0: {
            std::string b = "  condition = " + bool_expr(2) + "\n  then      = " + body(1 + pick(2)) + "\n";
            if (chance(50)) b += "  else      = " + body(1 + pick(2)) + "\n";
            ability("if", "c", b, true);
            break;
        }
        case 1: {
            // Each loop gets a counter of its own. Plain statements write only to the fixed
            // values, so nothing in the body can disturb it.
            std::string k = fresh("k");
            value(k, "  type = Int\n");
            // The upper bound is 0 to 5 above the lower one, so both may be equal.
            int from = pick(5), to = from + pick(6);
            std::string inner = body(1 + pick(2));
            // Position 1 is just after the opening bracket, which puts this print first in the
            // body.
            inner.insert(1, ability("print", "p", "  message = \"k ${" + read(k) + "}\"\n", false) + ", ");
            ability("for", "r",
                    "  counter = ability.value." + k + "\n  from    = " + std::to_string(from) + "\n  to      = " +
                        std::to_string(to) + "\n  step    = " + std::to_string(1 + pick(3)) + "\n  body    = " + inner + "\n",
                    true);
            break;
        }
        case 2: {
            std::string n = fresh("n");
            value(n, "  type    = Int\n  initial = 0\n");
            // The increment goes to the front of the body, and nothing else writes the counter.
            // Starting from 0 with a limit of 1 to 4, the loop is sure to end.
            std::string inc = ability("set", "s", "  target = ability.value." + n + "\n  value  = " + read(n) + " + 1\n", false);
            std::string inner = body(1 + pick(2));
            inner.insert(1, inc + ", ");
            ability("loop", "w", "  while = " + read(n) + " < " + std::to_string(1 + pick(4)) + "\n  body  = " + inner + "\n",
                    true);
            break;
        }
        case 3: {
            std::string cases;
            int count = 1 + pick(3);
            std::vector<int> used;
            for (int i = 0; i < count; i++) {
                int v = pick(6) - 2;
                bool dup = false;
                for (int u : used) dup = dup || u == v;
                // A repeated value is dropped, so there may be fewer cases than drawn, though the
                // first is always kept.
                if (dup) continue;
                used.push_back(v);
                cases += std::string(cases.empty() ? "" : ", ") + "{ value = " + std::to_string(v) +
                         ", run = " + body(1) + " }";
            }
            // The remainder by 4 lies between -3 and 3 and the case values between -2 and 3, so a
            // value of -3 always falls to the default.
            ability("switch", "w",
                    "  value   = " + read("i" + std::to_string(pick(ints))) + " % 4\n  case    = [" + cases +
                        "]\n  default = " + body(1) + "\n",
                    true);
            break;
        }
        case 4:
            if (lists) {
                ability("push", "u", "  target = ability.value.l0\n  value  = " + int_expr(1) + " % 1000\n", true);
                ability("print", "p", "  message = \"list ${length(" + read("l0") + ")}\"\n", true);
                break;
            }
            simple(true);
            break;
        default: simple(true); break;
        }
    }

    // A last step that stops the program with a fault.
    void fault() {
        // Reads an element 0 to 2 places past the end: a block of 3 is read at index 3, 4 or 5.
        if (block_count && chance(40)) {
            ability("print", "p", "  message = \"${" + read("blk") + "[" + std::to_string(block_count + pick(3)) + "]}\"\n", true);
            return;
        }
        switch (pick(2)) {
        case 0:
            // The value zero starts at 0 and no step ever writes it, so the divisor is 0 when the
            // program runs.
            ability("print", "p", "  message = \"${" + read("i0") + " / " + read("zero") + "}\"\n", true);
            break;
        default:
            ability("print", "p", "  message = \"${" + read("l0") + "[" + read("zero") + " + 7]}\"\n", true);
            break;
        }
    }

    // Declares the fixed values first, then the optional function, macro and classes, and only
    // then writes the steps, since the flags decide what the steps may use.
    std::string project() {
        // Initial values run from -100 to 99, inside the range that int_expr expects.
        for (int i = 0; i < ints; i++)
            value("i" + std::to_string(i), "  type    = Int\n  initial = " + std::to_string(pick(200) - 100) + "\n");
        static const char *const starts[] = {"0.5", "1.5", "2.25", "3.14159265358979"};
        for (int i = 0; i < floats; i++) value("f" + std::to_string(i), std::string("  type    = Float\n  initial = ") + starts[pick(4)] + "\n");
        value("d0", "  type    = Float64\n  initial = 0.1\n");
        value("b0", "  type    = Bool\n  initial = true\n");
        value("c0", "  type    = Char\n  initial = \"a\"\n");
        value("c1", "  type    = Char\n  initial = \"b\"\n");
        value("s0", "  type    = String\n  initial = \"yak\"\n");
        value("t0", "  type    = String\n  size    = 32\n  initial = \"owl\"\n");
        decls += "ability \"struct\" \"Pt\" {\n  fields = [{ name = \"x\", type = Int }, { name = \"tag\", type = String }]\n}\n\n";
        value("pt", "  type = Pt\n");
        value("zero", "  type    = Int\n  initial = 0\n");
        lists = 1;
        value("l0", "  type = List\n  of   = Int\n  size = 8\n");
        if (chance(60)) {
            has_fn = true;
            // For a = 400 and b = 50 this gives 1250 % 1000 = 250. The remainder keeps results
            // small when calls are nested.
            decls += "ability \"function\" \"mix\" {\n  params  = [{ name = \"a\", type = Int }, { name = \"b\", type = Int }]\n"
                     "  returns = Int\n  return  = (a * 3 + b) % 1000\n}\n\n";
        }
        if (chance(60)) {
            has_macro = true;
            decls += "ability \"macro\" \"twice\" {\n  params  = [{ name = \"x\", type = Int }]\n  returns = Int\n"
                     "  value   = x * 2\n}\n\n";
        }
        value("blk", "  type = Block\n  of   = Int\n");
        if (chance(60)) classes();
        // Must come before every other step, because text_part reads element 0 of the list without
        // a check.
        ability("push", "u", "  target = ability.value.l0\n  value  = 5\n", true);
        int steps = 4 + pick(10);
        for (int i = 0; i < steps; i++) step();
        // A fault has to be the last step, so nothing is written after it. Without one, a block
        // still allocated is released at the end.
        if (chance(20)) fault();
        else if (block_count) ability("release", "x", "  block = ability.value.blk\n", true);
        // Joined only now, because steps go on adding declarations, such as the loop counters,
        // while they are being written.
        return decls + stmts;
    }
};

bool write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed even after a short write, and a close that fails counts as a failed
    // write, since buffered text may reach the disk only then.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_project SEED FOLDER\n");
        return 2;
    }
    maker m;
    // Text that does not start with a number gives seed 0.
    m.rng.seed(strtoull(argv[1], nullptr, 10));
    std::string folder = argv[2];
    std::string intent = "quillbay {\n  type_app { exec = { lang = \"C\", standard = \"c11\" } }\n}\n";
    // FOLDER must already exist, as nothing here creates it.
    bool ok = write_file(folder + "/intent.qb", intent) && write_file(folder + "/main.qb", m.project());
    // The module text is known only after project() has run, so this test has to follow the writes
    // above. A part folder left from an earlier run makes mkdir fail and the tool end with 1.
    if (ok && !m.module_text.empty())
        ok = mkdir((folder + "/part").c_str(), 0777) == 0 && write_file(folder + "/part/main.qb", m.module_text);
    if (!ok) {
        perror(folder.c_str());
        return 1;
    }
    return 0;
}
