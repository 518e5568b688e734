// fn main of main.rs: the usage line, the argument converters, the program
// state or its locals, the argument loop and the main body.
#include "gen/rust_main.h"

#include <string>

#include "gen/gen_context.h"
#include "gen/main_body.h"
#include "lang/types.h"
#include "project/context.h"

// Picks the command-line values out of a list that holds the other state values too; the usage
// text and the argument loop both filter with it.
static bool is_parameter(const rust_state_value &s) { return s.value && s.value->is_parameter; }

// A configuration name inside a Rust string literal; inside a format
// string its braces are doubled as well.
static std::string literal_text(const std::string &name, bool format) {
    // Names are walked as unsigned bytes, so those of a multi-byte UTF-8 character reach the
    // escaper as 128 to 255 and not as negative numbers.
    strbuf out;
    for (unsigned char c : name) {
        // This writes the first of the two braces and the escaped append below the second, so {a}
        // becomes {{a}} and Rust prints it as {a} instead of taking it for a placeholder.
        if (format && (c == '{' || c == '}')) strbuf_append_char(&out, (char)c);
        strbuf_append_rust_escaped(&out, c, '"');
    }
    return out.str();
}

// Gives 0 when there is no positional parameter, so the loops from 1 to this value do not run.
// They look for each position in turn, which makes the output follow the positions and not the
// order of the list.
static int64_t last_position(const std::vector<rust_state_value> &list) {
    int64_t last = 0;
    for (const rust_state_value &s : list)
        if (is_parameter(s) && s.value->position > last) last = s.value->position;
    return last;
}

// The parse refuses an empty text, surrounding blanks and numbers outside i64. A bad argument ends
// the program with status 2, the same as a usage error.
static const char *const int_converter =
    "\nfn qb_int(qb_name: &str, qb_text: &str) -> i64 {\n"
    "    match qb_text.parse::<i64>() {\n"
    "        Ok(qb_v) => qb_v,\n"
    "        Err(_) => {\n"
    "            eprintln!(\"{}: expected Int, got '{}'\", qb_name, qb_text);\n"
    "            std::process::exit(2);\n"
    "        }\n"
    "    }\n"
    "}\n";

// Rust parses "inf" and "NaN" as valid floats and turns a number too large for f32, such as 1e39,
// into infinity, so the is_finite guard is what refuses them.
static const char *const float_converter =
    "\nfn qb_float(qb_name: &str, qb_text: &str) -> f32 {\n"
    "    match qb_text.parse::<f32>() {\n"
    "        Ok(qb_v) if qb_v.is_finite() => qb_v,\n"
    "        _ => {\n"
    "            eprintln!(\"{}: expected Float, got '{}'\", qb_name, qb_text);\n"
    "            std::process::exit(2);\n"
    "        }\n"
    "    }\n"
    "}\n";

// len counts bytes, so an empty text is refused and so is a character outside ASCII, such as one
// of two bytes. Past the check the single byte is the whole character, and indexing byte 0 cannot
// panic.
static const char *const char_converter =
    "\nfn qb_char(qb_name: &str, qb_text: &str) -> char {\n"
    "    if qb_text.len() != 1 {\n"
    "        eprintln!(\"{}: expected one character, got '{}'\", qb_name, qb_text);\n"
    "        std::process::exit(2);\n"
    "    }\n"
    "    qb_text.as_bytes()[0] as char\n"
    "}\n";

// The result has to reach gen_rust_main as has_usage, because the argument loop calls the qb_usage
// and converters written here. Positional parameters are listed first, by position, then the
// options in list order.
int gen_rust_usage(strbuf *out, const std::vector<rust_state_value> &list) {
    bool any = false, has[TYPE_CODE_COUNT] = {};
    for (const rust_state_value &s : list) {
        if (!is_parameter(s)) continue;
        any = true;
        if (s.value->code >= 0 && s.value->code < TYPE_CODE_COUNT) has[s.value->code] = true;
    }
    if (!any) return 0;
    // The return type ! tells Rust that the call never comes back, so callers need no value or
    // return after it. The names below land inside this format string, hence their doubled braces.
    strbuf_append_str(out, "\nfn qb_usage(qb_prog: &str) -> ! {\n    eprintln!(\"usage: {}");
    int64_t last = last_position(list);
    for (int64_t at = 1; at <= last; at++)
        for (const rust_state_value &s : list) {
            if (!is_parameter(s) || s.value->position != at) continue;
            const value_decl &v = *s.value;
            // rest is tested before the default: a rest parameter shows as [more...], one with a
            // default as [name] and a required one as <first>.
            strbuf_appendf(out, v.rest ? " [%s...]" : v.value ? " [%s]" : " <%s>", literal_text(v.name, true).c_str());
        }
    for (const rust_state_value &s : list) {
        if (!is_parameter(s) || s.value->position != 0) continue;
        const value_decl &v = *s.value;
        // A Bool option is a bare switch and takes no value, so no type name follows it.
        if (v.code == TYPE_BOOL)
            strbuf_appendf(out, " [--%s]", literal_text(v.name, true).c_str());
        else
            strbuf_appendf(out, " [--%s %s]", literal_text(v.name, true).c_str(),
                           v.code >= 0 && v.code < TYPE_CODE_COUNT ? type_code_names[v.code] : "?");
    }
    strbuf_append_str(out, "\", qb_prog);\n    std::process::exit(2);\n}\n");
    // Only the converters some parameter needs are written, because rustc warns about functions
    // that are never called, and a build that denies warnings would fail.
    if (has[TYPE_INT]) strbuf_append_str(out, int_converter);
    if (has[TYPE_FLOAT]) strbuf_append_str(out, float_converter);
    if (has[TYPE_CHAR]) strbuf_append_str(out, char_converter);
    return 1;
}

void gen_rust_arg_assign(strbuf *out, const value_decl *param) {
    // The access comes from the shared helper, so the same assignment fits a local as well as a
    // field of the state.
    gen_rust_state_access(out, param->c_name.c_str());
    const char *form = param->code == TYPE_CHAR    ? " = qb_char(\"%s\", &qb_argv[qb_i]);"
                       : param->code == TYPE_FLOAT ? " = qb_float(\"%s\", &qb_argv[qb_i]);"
                       : param->code == TYPE_INT   ? " = qb_int(\"%s\", &qb_argv[qb_i]);"
                                                   : nullptr;
    // Types without a converter take the argument as text. It is cloned because Rust does not let
    // a String be moved out of a vector by index. The name is a plain argument of the converter,
    // not a format string, so its braces stay single.
    if (form)
        strbuf_appendf(out, form, literal_text(param->name, false).c_str());
    else
        strbuf_append_str(out, " = qb_argv[qb_i].clone();");
}

// Writes one of three forms: separate let mut locals without rc_mode, a mutable State with it, and
// an Rc<State> whose listed values sit in RefCell when shared_state is set too. A value 2 named
// qv_v becomes "let mut qv_v: i64 = 2;", "qv_v: 2," or "qv_v: RefCell::new(2),".
static void state_or_locals(strbuf *out, const project_context *ctx, const std::vector<rust_state_value> &list) {
    const gen_context_record &g = gen_context;
    if (!g.rc_mode) {
        for (const rust_state_value &s : list) {
            strbuf_appendf(out, "    let mut %s: %s = ", rust_ident(s.value->c_name.c_str()).c_str(),
                           rust_state_field_type(s.ctx, s.value).c_str());
            gen_rust_initial_value(out, s.ctx, s.value);
            strbuf_append_str(out, ";\n");
        }
        return;
    }
    // The fields are gathered first because the braces depend on them: without any the literal
    // stays on one line as State {}.
    strbuf lines;
    for (const rust_state_value &s : list) {
        strbuf_appendf(&lines, "        %s: %s", rust_ident(s.value->c_name.c_str()).c_str(),
                       g.shared_state ? "RefCell::new(" : "");
        gen_rust_initial_value(&lines, s.ctx, s.value);
        strbuf_append_str(&lines, g.shared_state ? "),\n" : ",\n");
    }
    gen_rust_result_fields(&lines, ctx, 1);
    const project_context *root = project_root(ctx);
    // Per-entity storage is made at full size, QB_ENTITIES elements, with every flag false and the
    // count at 0. A component without a struct gets only its qb_has_ flags, as it has no data to
    // hold.
    if (!root->components.empty()) {
        strbuf_append_str(&lines, "        qb_alive: vec![false; QB_ENTITIES as usize],\n        qb_entities: 0,\n");
        for (const component_decl &c : root->components) {
            if (c.struct_index >= 0) {
                strbuf_appendf(&lines, "        qb_%s: vec![", c.c_name.c_str());
                gen_rust_initial_literal(&lines, root, TYPE_STRUCT, -1, c.struct_index, 0, 0, nullptr);
                strbuf_append_str(&lines, "; QB_ENTITIES as usize],\n");
            }
            strbuf_appendf(&lines, "        qb_has_%s: vec![false; QB_ENTITIES as usize],\n", c.c_name.c_str());
        }
    }
    std::string text(lines.c_str(), lines.len);
    // The shared form needs no mut, since values change through their RefCell, and rustc would
    // warn about an unused one.
    if (g.shared_state)
        strbuf_appendf(out, "    let state = Rc::new(State {%s%s%s});\n", text.empty() ? "" : "\n", text.c_str(),
                       text.empty() ? "" : "    ");
    else if (text.empty())
        strbuf_append_str(out, "    let mut state = State {};\n");
    else
        strbuf_appendf(out, "    let mut state = State {\n%s    };\n", text.c_str());
}

// The usage line names the program "app" when the argument vector is empty
// (Linux then passes one empty text), instead of panicking on qb_argv[0].
#define USAGE_CALL "qb_usage(qb_argv.get(0).filter(|qb_a| !qb_a.is_empty()).map_or(\"app\", |qb_a| qb_a.as_str()));"
// The generated loop tries the named options first, then rejects other texts that start with --,
// and only then matches by position. qb_i is the index of the current argument, starting at 1 to
// pass over the program name, and qb_pos counts the positional arguments.
static void argument_loop(strbuf *out, const std::vector<rust_state_value> &list) {
    // args_os is used because std::env::args panics on an argument that is not valid UTF-8; here
    // it gives a message and status 2.
    strbuf_append_str(out,
                      "    let qb_argv: Vec<String> = std::env::args_os().map(|qb_a| qb_a.into_string().unwrap_or_else(|_| { "
                      "eprintln!(\"invalid UTF-8 argument\"); std::process::exit(2) })).collect();\n"
                      "    let mut qb_pos = 0;\n    let mut qb_i = 1;\n    while qb_i < qb_argv.len() {\n");
    for (const rust_state_value &s : list) {
        if (!is_parameter(s) || s.value->position != 0) continue;
        const value_decl &v = *s.value;
        if (v.code == TYPE_BOOL) {
            // The generated continue skips the end of the loop, so an option does not count in
            // qb_pos and may be given more than once.
            strbuf_appendf(out, "        if qb_argv[qb_i] == \"--%s\" {\n            ", literal_text(v.name, false).c_str());
            gen_rust_state_access(out, v.c_name.c_str());
            strbuf_append_str(out, " = true;\n            qb_i += 1;\n            continue;\n        }\n");
        } else {
            // The index moves to the value before the length test, so an option in last place
            // prints the usage instead of indexing past the end.
            strbuf_appendf(out,
                           "        if qb_argv[qb_i] == \"--%s\" {\n            qb_i += 1;\n"
                           "            if qb_i == qb_argv.len() {\n                " USAGE_CALL "\n"
                           "            }\n            ",
                           literal_text(v.name, false).c_str());
            gen_rust_arg_assign(out, &v);
            strbuf_append_str(out, "\n            qb_i += 1;\n            continue;\n        }\n");
        }
    }
    // This has to follow the option tests, or it would refuse them all. A lone -- is refused too,
    // while a single dash, as in -4, passes on to the positional match.
    strbuf_append_str(out,
                      "        if qb_argv[qb_i].starts_with(\"--\") {\n"
                      "            eprintln!(\"unknown option {}\", qb_argv[qb_i]);\n"
                      "            " USAGE_CALL "\n        }\n        match qb_pos {\n");
    bool rest = false;
    int required = 0;
    int64_t last = last_position(list);
    for (int64_t at = 1; at <= last; at++)
        for (const rust_state_value &s : list) {
            if (!is_parameter(s) || s.value->position != at) continue;
            const value_decl &v = *s.value;
            // The rest parameter becomes the _ arm and takes the current argument and all after
            // it, options included. Setting qb_i to the length ends the loop, even after the
            // increment below the match.
            if (v.rest) {
                rest = true;
                strbuf_append_str(out, "            _ => {\n                ");
                gen_rust_state_access(out, v.c_name.c_str());
                strbuf_append_str(out,
                                  " = qb_argv[qb_i..].to_vec();\n                qb_i = qb_argv.len();\n            }\n");
                continue;
            }
            if (!v.value) required++;
            // Positions start at 1 and qb_pos at 0, so the parameter at position 1 gets the arm 0.
            strbuf_appendf(out, "            %lld => {\n                ", (long long)(at - 1));
            gen_rust_arg_assign(out, &v);
            strbuf_append_str(out, "\n            }\n");
        }
    // A match on an integer must cover all values, so without a rest parameter the _ arm is
    // written here and reports the surplus argument.
    if (!rest)
        strbuf_append_str(out,
                          "            _ => {\n                eprintln!(\"unexpected argument '{}'\", qb_argv[qb_i]);\n"
                          "                " USAGE_CALL "\n            }\n");
    // With nothing required the test reads qb_pos < 0 and is never true. qb_pos is a signed i32 by
    // default, so rustc has no complaint about the comparison.
    strbuf_appendf(out,
                   "        }\n        qb_pos += 1;\n        qb_i += 1;\n    }\n    if qb_pos < %d {\n"
                   "        " USAGE_CALL "\n    }\n",
                   required);
}

int gen_rust_main(strbuf *out, project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                  const std::vector<rust_state_value> &list, int has_usage) {
    strbuf_append_str(out, "\nfn main() {\n");
    // The state has to exist before the argument loop, which overwrites the initial values with
    // those from the command line.
    state_or_locals(out, ctx, list);
    if (has_usage) argument_loop(out, list);
    strbuf_append_str(out, "\n");
    int status = gen_main_body(out, ctx, providers, run_order);
    // An empty body leaves the blank separator line in front of the closing brace; the loop trims
    // it to a single newline. The length is changed by hand, so the terminating zero is written
    // again.
    while (out->len >= 2 && out->data[out->len - 1] == '\n' && out->data[out->len - 2] == '\n') {
        out->len--;
        out->data[out->len] = '\0';
    }
    // The function is closed even when the body failed, so the text alone does not show the
    // failure and the caller must look at the status.
    strbuf_append_str(out, "}\n");
    return status;
}
