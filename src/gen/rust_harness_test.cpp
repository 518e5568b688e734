// The Rust pieces together: a State built from the fixture's values, and
// its functions and methods with their signatures and locals, compiled and
// run by rustc.
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/test_rust.h"

namespace {

// The values are chosen for awkward literals: a field and a value named type, which is a Rust
// keyword, quotes and a backslash in a text, a quote as a Char, a UInt64 above the range of i64,
// and an array of three with one initial element. Their order here is the order of the lines the
// built program is expected to print, so a new printable value also needs its line there.
const std::string fixture = std::string(rust_square_fixture) + R"(ability "struct" "Pair" { fields = [{ name = "type", type = Int }, { name = "w", type = Float }] }
ability "function" "f" {
  params = [{ name = "a", type = Int8 }, { name = "b", type = Float64 }]
  locals = [{ name = "p", type = Pointer, to = Int }, { name = "c", type = Color }, { name = "s", type = String }]
  returns = Float64
  return = 1.5
}
ability "function" "h" { params = [{ name = "p", type = Pointer, to = Square }, { name = "s", type = Shape }] }
ability "function" "tick" {
  params = [{ name = "n", type = UInt8 }]
  locals = [{ name = "k", type = Char }]
}
parameter "n" {
  type = Int
  default = 3
}
variable "limit" {
  type = Int
  default = 10
}
constant "unused" {
  type = Int
  default = 1
}
ability "value" "count" { type = Int initial = 41 }
ability "value" "type" { type = Int8 initial = -5 }
ability "value" "ratio" { type = Float initial = 2 }
ability "value" "half" { type = Float64 initial = 2.5 }
ability "value" "name" { type = String initial = "a\"b\\" }
ability "value" "letter" { type = Char initial = "'" }
ability "value" "on" { type = Bool initial = true }
ability "value" "big" { type = UInt64 initial = 18446744073709551615 }
ability "value" "grid" { type = Array of = Int size = 3 initial = [1] }
ability "value" "words" { type = Array of = String size = 2 }
ability "value" "xs" { type = List of = Int16 size = 4 initial = [1, -2] }
ability "value" "color" { type = Color initial = Color.green }
ability "value" "pair" { type = Pair initial = { type = 3 } }
ability "value" "file" { type = File }
ability "value" "p" { type = Pointer to = Int }
ability "value" "raw" { type = Bytes size = 4 }
)";

class RustHarnessTest : public RustGenTest {
protected:
    // "fn SIGNATURE {\n    LOCALS\n    todo!()\n}\n"
    std::string function_text(ability_decl *function) {
        strbuf out;
        strbuf_append_str(&out, "fn ");
        gen_rust_method_signature(&out, &ctx, function);
        strbuf_append_str(&out, " {\n    ");
        // Parameters come first in locals, so those from param_count on are the true locals.
        // Without any, the call is skipped so that no line of bare indentation is left.
        if ((size_t)function->param_count < function->locals.size()) {
            gen_rust_locals(&out, &ctx, function, function->param_count, (int)function->locals.size(), "    ");
            strbuf_append_str(&out, "\n    ");
        }
        strbuf_append_str(&out, "todo!()\n}\n");
        return out.str();
    }
    // The text must end in a newline, as function_text makes sure: otherwise find gives npos, nl +
    // 1 wraps to 0 and the loop starts over. Empty lines stay empty instead of getting trailing
    // spaces.
    static std::string indented(const std::string &text) {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl - at);
            out += (line.empty() ? "" : "    ") + line + "\n";
            at = nl + 1;
        }
        return out;
    }
};

TEST_F(RustHarnessTest, StateAndFunctionsBuildAndRun) {
    // The variables file sets limit to 12, so the program must print 12 and not the default 10.
    ASSERT_EQ(check_rust({{"main.qb", fixture}, {"variables.qbvars", "limit = 12\n"}}), 0) << errors();
    // The program below is built around a State, so the generator has to be in that mode before
    // signatures and initial values are asked for.
    gen_context.rc_mode = 1;
    // Marking tick sends it to the impl State block in the loop over the functions below.
    mark_state_function(ability_named("tick"));

    std::string text = rust_header;
    // The declarations, as the provider's templates spell them.
    for (const enum_decl &e : ctx.enums) {
        text += "\n#[derive(Clone, Copy, Debug, PartialEq, Eq)]\nenum " + e.c_prefix + " {";
        for (const value_decl &m : e.members) text += " " + m.name + ",";
        text += " }\n";
    }
    for (const struct_decl &s : ctx.structs) {
        text += "\n#[derive(Clone)]\nstruct " + s.c_name + " {";
        for (const value_decl &f : s.fields)
            text += " " + rust_ident(f.c_name.c_str()) + ": " + rust_state_field_type(&ctx, &f) + ",";
        text += " }\n";
    }
    for (interface_decl &i : ctx.interfaces) {
        text += "\ntrait " + i.c_name + " {\n";
        for (interface_method &m : i.methods) {
            strbuf sig;
            gen_rust_method_signature(&sig, &ctx, &m.function);
            text += "    fn " + sig.str() + ";\n";
        }
        text += "}\n";
    }

    // Free functions, methods (inherent or of the interface that declares
    // their name) and State functions.
    std::string inherent, of_shape, of_state;
    // The struct pointer test comes first, so a function that also is marked still becomes a
    // method of Square. What matches neither test is written as a free function.
    for (ability_decl &a : ctx.abilities) {
        if (a.kind != "function") continue;
        std::string fn = function_text(&a);
        if (rust_function_takes_struct_pointer(&ctx, &a)) {
            // Rust rejects a method in a trait's impl that the trait does not declare, so area is
            // collected apart from the other methods.
            std::string &block = a.method_name == "area" ? of_shape : inherent;
            block += (block.empty() ? "" : "\n") + indented(fn);
        }
        else if (gen_ability_is_marked(&ctx, &a))
            of_state += indented(fn);
        else
            text += "\n" + fn;
    }
    text += "\nimpl Square {\n" + inherent + "}\n\nimpl Shape for Square {\n" + of_shape + "}\n";

    std::vector<rust_state_value> values;
    collect_state_values(&ctx, *ctx.root_run_order, &values);
    std::string fields, inits, prints;
    for (const rust_state_value &s : values) {
        const value_decl *v = s.value;
        // Constants such as unused, values local to a function and references to data blocks get
        // no field in this State.
        if (v->is_constant || v->in_function || v->data_block_ref) continue;
        std::string name = rust_ident(v->c_name.c_str());
        fields += "    " + name + ": " + rust_state_field_type(&ctx, v) + ",\n";
        strbuf init;
        gen_rust_initial_value(&init, &ctx, v);
        inits += "        " + name + ": " + init.str() + ",\n";
        // Only types that {:?} can print are printed. Pair derives just Clone, so printing it
        // whole would not compile; main prints its type field at the end instead, which gives the
        // last 3.
        bool printed = v->code <= TYPE_FLOAT || v->code == TYPE_ARRAY || v->code == TYPE_ENUM;
        if (printed) prints += "    println!(\"{:?}\", state." + name + ");\n";
    }
    text += "\nstruct State {\n" + fields + "}\n\nimpl State {\n" + of_state + "}\n";
    // The struct literal names every field collected above, since Rust accepts no partial one. The
    // prints follow it in the same order as the fields.
    text += "\nfn main() {\n    let mut state = State {\n" + inits + "    };\n" + prints +
            "    println!(\"{}\", state.pair.r#type);\n}\n";
    EXPECT_EQ(errors(), "");
    // The generator calls above return no status, so an unsupported form would show up in the
    // error text or in this flag.
    EXPECT_EQ(gen_context.rust_error, 0);

    // Short initial lists show how the rest is filled: grid prints [1, 0, 0] and words two empty
    // texts, while the List xs prints just its two elements although its size is 4.
    EXPECT_EQ(rust_build_and_run(text, "3\n12\n41\n-5\n2.0\n2.5\n\"a\\\"b\\\\\"\n'\\''\ntrue\n18446744073709551615\n"
                                       "[1, 0, 0]\n[\"\", \"\"]\n[1, -2]\ngreen\n3\n"),
              "")
        << text;
}

}  // namespace
