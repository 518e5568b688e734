// Test tool: writes a random valid portable project for one seed, over the
// built-in providers only, whose output is defined (no Int overflow, no
// reads of unset places), so its C and Rust programs must print the same.
//
//   make_project SEED FOLDER
//
// FOLDER receives intent.qb (a C project; the caller swaps the language)
// and main.qb. The same seed always gives the same project.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct maker {
    std::mt19937_64 rng;
    std::string decls;  // values, data blocks, functions, structs
    std::string stmts;  // the abilities that run
    int serial = 0;
    std::string last;  // the previous file-level step, for depends_on
    int ints = 4, floats = 2, lists = 0;
    bool has_fn = false, has_macro = false, has_struct = false, has_class = false;

    int pick(int n) { return (int)(rng() % (uint64_t)n); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string fresh(const char *stem) { return std::string(stem) + std::to_string(++serial); }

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
        int n = depth > 0 ? 11 : 3;
        switch (pick(n)) {
        case 0: return int_literal();
        case 1:
        case 2: return read("i" + std::to_string(pick(ints)));
        case 3: {
            static const char *const ops[] = {" + ", " - ", " * "};
            return "(" + int_expr(depth - 1) + ops[pick(3)] + int_expr(depth - 1) + ")";
        }
        case 4: return "(" + int_expr(depth - 1) + (chance(50) ? " / " : " % ") + std::to_string(1 + pick(9)) + ")";
        case 5: return std::string(chance(50) ? "max(" : "min(") + int_expr(depth - 1) + ", " + int_expr(depth - 1) + ")";
        case 6: return has_fn ? "mix(" + int_expr(depth - 1) + ", " + int_expr(depth - 1) + ")" : int_literal();
        case 7: return has_macro ? "twice(" + int_expr(depth - 1) + ")" : int_literal();
        case 8: return "length(" + read(chance(50) ? "s0" : "t0") + ")";
        case 9: return "int(" + bool_expr(0) + ")";
        default: return "(-" + int_expr(depth - 1) + ")";
        }
    }

    // Whole-number literals alone, whose product still fits 64 bits.
    std::string literal_product() {
        __int128 product = 1;
        std::string text;
        int count = 2 + pick(4);
        for (int i = 0; i < count; i++) {
            int64_t f = 1 + pick(chance(50) ? 1000 : 100000);
            if ((product * f) > (__int128)INT64_MAX) break;
            product *= f;
            text += (text.empty() ? "" : " * ") + std::to_string(f);
        }
        if (chance(30)) text += " + 2147483647";
        return text;
    }

    std::string float_literal() {
        static const char *const lits[] = {"0.5", "1.25", "2.0", "3.14159265358979", "0.1", "10.75", "0.333"};
        return lits[pick(7)];
    }

    std::string float_expr(int depth) {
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

    std::string float64_expr() {
        switch (pick(3)) {
        case 0: return "float64(" + float_literal() + ") * float64(" + read("f0") + ")";
        case 1: return "(" + read("d0") + " + float64(" + float_expr(1) + "))";
        default: return "float64(" + int_expr(1) + ") / 8.0";
        }
    }

    std::string bool_expr(int depth) {
        static const char *const cmp[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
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
        switch (pick(10)) {
        case 0: return "${" + int_expr(2) + "}";
        case 1: return "${" + float_expr(1) + "}";
        case 2: return "${" + bool_expr(1) + "}";
        case 3: return "${" + read("c0") + "}";
        case 4: return "${" + read(chance(50) ? "s0" : "t0") + "}";
        case 5: return "${" + float64_expr() + "}";
        case 6: return "${" + literal_product() + "}";
        case 7: return lists ? "${" + read("l0") + "[0]}" : "w";
        case 8: return "${" + read("pt") + (chance(50) ? ".x}" : ".tag}");
        default: {
            static const char *const words[] = {"ant", "bee", "cat", "=", "dog", ":"};
            return words[pick(6)];
        }
        }
    }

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
        if (top && !last.empty()) stmts += "  depends_on = [" + last + "]\n";
        stmts += "}\n\n";
        std::string address = "ability." + kind + "." + name;
        if (top) last = address;
        return address;
    }

    std::string simple(bool top) {
        switch (pick(10)) {
        case 8:
            return ability("set", "s", "  target = ability.value.pt.x\n  value  = " + int_expr(2) + " % 1000\n", top);
        case 9: {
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
            std::string from = chance(50) ? read("t0") : std::string("\"") + (chance(50) ? "elk" : "fox") + "\"";
            return ability("set", "s", "  target = ability.value.s0\n  value  = " + from + "\n", top);
        }
        case 6: {
            // A value that reads t0 itself would be refused (append does that).
            std::string text = chance(50) ? "\"${" + int_expr(0) + "}\"" : "\"gnu\"";
            return ability("set", "s", "  target = ability.value.t0\n  value  = " + text + "\n", top);
        }
        default: {
            std::string ch = std::string("\"") + (char)('a' + pick(3)) + "\"";
            return ability("set", "s", "  target = ability.value.c0\n  value  = " + ch + "\n", top);
        }
        }
    }

    std::string body(int count) {
        std::string list;
        for (int i = 0; i < count; i++) list += (i ? ", " : "") + simple(false);
        return "[" + list + "]";
    }

    void step() {
        switch (pick(9)) {
        case 0: {
            std::string b = "  condition = " + bool_expr(2) + "\n  then      = " + body(1 + pick(2)) + "\n";
            if (chance(50)) b += "  else      = " + body(1 + pick(2)) + "\n";
            ability("if", "c", b, true);
            break;
        }
        case 1: {
            std::string k = fresh("k");
            value(k, "  type = Int\n");
            int from = pick(5), to = from + pick(6);
            std::string inner = body(1 + pick(2));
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
                if (dup) continue;
                used.push_back(v);
                cases += std::string(cases.empty() ? "" : ", ") + "{ value = " + std::to_string(v) +
                         ", run = " + body(1) + " }";
            }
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
        switch (pick(2)) {
        case 0:
            ability("print", "p", "  message = \"${" + read("i0") + " / " + read("zero") + "}\"\n", true);
            break;
        default:
            ability("print", "p", "  message = \"${" + read("l0") + "[" + read("zero") + " + 7]}\"\n", true);
            break;
        }
    }

    std::string project() {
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
            decls += "ability \"function\" \"mix\" {\n  params  = [{ name = \"a\", type = Int }, { name = \"b\", type = Int }]\n"
                     "  returns = Int\n  return  = (a * 3 + b) % 1000\n}\n\n";
        }
        if (chance(60)) {
            has_macro = true;
            decls += "ability \"macro\" \"twice\" {\n  params  = [{ name = \"x\", type = Int }]\n  returns = Int\n"
                     "  value   = x * 2\n}\n\n";
        }
        ability("push", "u", "  target = ability.value.l0\n  value  = 5\n", true);
        int steps = 4 + pick(10);
        for (int i = 0; i < steps; i++) step();
        if (chance(20)) fault();
        return decls + stmts;
    }
};

bool write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_project SEED FOLDER\n");
        return 2;
    }
    maker m;
    m.rng.seed(strtoull(argv[1], nullptr, 10));
    std::string folder = argv[2];
    std::string intent = "quillbay {\n  type_app { exec = { lang = \"C\", standard = \"c11\" } }\n}\n";
    if (!write_file(folder + "/intent.qb", intent) || !write_file(folder + "/main.qb", m.project())) {
        perror(folder.c_str());
        return 1;
    }
    return 0;
}
