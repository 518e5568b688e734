/*
 * Binds hand-built functions with bind_rs_function and compares the ability text, data text and
 * template files left in the writer with exact strings, so a change of one space in the output
 * fails here. A test builds a bind_rs_fn with method or free_fn, hands it to shop::bind and reads
 * the result from the writer's buffers or through file(). The abilities of one shop gather in one
 * writer: tables that repeat a name therefore make a new shop for each row, while the refusals
 * rely on a name bound earlier. Methods named in a `then` hint have to be in crate.functions
 * before the bind.
 */
#include "bind/rs_function.h"

#include <gtest/gtest.h>

#include "bind/rs_test_types.h"
#include "bind/test_support.h"

namespace {

bind_rs_type_ptr unit() { return tuple({}); }
// An `impl Fn(inputs) -> output` parameter type; a null output means that the closure returns
// nothing. The Fn bound has to stay first, as NamesAndRefusals takes bounds[0] to give a generic
// parameter the same signature.
bind_rs_type_ptr closure(std::vector<bind_rs_type_ptr> inputs, bind_rs_type_ptr output,
                         bool is_static = false) {
    auto t = bind_rs_make_type(BIND_RS_IMPL, "");
    bind_rs_bound f;
    f.trait_name = "Fn";
    f.is_fn = 1;
    f.fn_inputs = std::move(inputs);
    f.fn_output = std::move(output);
    t->bounds.push_back(f);
    // The lifetime is a bound of its own, put after Fn so that bounds[0] is the signature with or
    // without it.
    if (is_static) t->bounds.push_back({"'outlives", nullptr, {}, nullptr, 0});
    return t;
}

// A crate `shop` with a handle, a borrowed handle, two iterators, a struct
// whose language name is IoError, an enum and functions made per test.
struct shop {
    bind_rs_crate crate;
    bind_settings settings;
    strbuf skipped;
    // Points at crate and settings above, so both must outlive it. A copied shop would hold a
    // writer that still reads the crate of the first one.
    bind_rs_writer w;

    shop() {
        crate.crate_name = "shop";
        // Ids have to run from 1 in the order of these calls: item() looks for id at index id - 1,
        // and method() is given that index as owner_index. Client is id 1 and index 0, Error is id
        // 5 and index 4.
        auto add = [&](const char *name, const char *item_path, int id) -> bind_rs_item & {
            return add_item(crate, name, item_path, id);
        };
        add("Client", "shop::Client", 1);
        // The one lifetime makes Reader a handle that borrows. A chain may go through it, but it
        // can be neither returned nor taken by value.
        add("Reader", "shop::Reader", 2).lifetime_count = 1;
        // With an iterator_item, a returned Lines becomes a loop over its items instead of a value
        // for target. The Result item of TryLines adds an error arm inside that loop.
        add("Lines", "shop::Lines", 3).iterator_item = path("String");
        add("TryLines", "shop::TryLines", 4).iterator_item = path("Result", {path("String")});
        add("Error", "shop::io::Error", 5).lang_name = "IoError";
        add("Mode", "shop::Mode", 6).is_enum = 1;
        // back() is still Mode here; an add between these two lines would put the flag on another
        // item.
        crate.items.back().data_free = 1;
        settings.crate = "shop";
        settings.version = "1.0.0";
        settings.name = "shop";
        bind_rs_writer_init(&w, &crate, &settings, "/p", &skipped);
    }
    bind_rs_type_ptr item(int id) { return path(crate.items[id - 1].path.c_str(), {}, id); }

    // Binds f and gives the reason ("" when bound).
    std::string bind(const bind_rs_fn &f, const bind_function_hints *hint = nullptr,
                     const bind_function_hints *variant = nullptr) {
        std::string reason;
        // A refusal returns 0 as well, so the reason alone tells it from a bound function. An
        // unknown `then` entry returns 1 and would fail this check, which is why Chains calls
        // bind_rs_function itself for that case.
        EXPECT_EQ(bind_rs_function(&w, &f, hint, variant, &reason), 0);
        return reason;
    }
    std::string file(const std::string &name) const {
        for (const auto &[n, t] : w.files)
            if (n == name) return t;
        // Tells a file that was never written from one written empty.
        return "(none)";
    }
};

// owner_index is a position in crate.items, not an id, and -1 stands for an owner outside the
// crate. A null owner leaves owner_name unset, and a null output means that nothing is returned.
bind_rs_fn method(int owner_index, const char *owner, const char *name, int self_kind,
                  std::vector<std::pair<std::string, bind_rs_type_ptr>> params, bind_rs_type_ptr output) {
    bind_rs_fn f;
    f.name = name;
    if (owner) f.owner_name = owner;
    f.owner_index = owner_index;
    f.self_kind = self_kind;
    // Names and types go into two parallel vectors, so index i has to be the same parameter in
    // both.
    for (auto &[n, t] : params) {
        f.param_names.push_back(n);
        f.param_types.push_back(t);
    }
    f.output = std::move(output);
    return f;
}

// The last segment of module starts the ability's name: "a::fs" with "read" gives fs_read, and
// "b::fs" would give the same name.
bind_rs_fn free_fn(const char *module, const char *name, std::vector<std::pair<std::string, bind_rs_type_ptr>> params,
                   bind_rs_type_ptr output) {
    bind_rs_fn f = method(-1, nullptr, name, 0, std::move(params), std::move(output));
    f.owner_name.reset();
    f.module_path = module;
    return f;
}

// How a template ends when there is a result. The ^ part is for an ability that leaves target out;
// its `let _` keeps rustc from warning about an unused qb_v.
const char set_target[] = "{{#set target}}{{target}} = qb_v;{{/set}}{{^set target}}let _ = qb_v;{{/set}}";
// Shared by String and &str results: to_string makes an owned String, so target never holds a
// borrow from the call.
const char set_string[] =
    "{{#set target}}{{target}} = qb_v.to_string();{{/set}}{{^set target}}let _ = qb_v;{{/set}}";
// The Err arm of a match on a Result. Without an error attribute the program prints the failure
// and exits with status 1, so an error is not lost in silence.
const char arm[] = "Err(qb_e) => { {{#set error}}{{error}} = qb_e.to_string();{{/set}}{{^set error}}eprintln!("
                   "\"{{ability}} failed: {}\", qb_e); std::process::exit(1);{{/set}} }";

TEST(RsFunction, FreeFunctionReturningI32) {
    shop s;
    // `_b: &i32` becomes attribute b of type Int32: the underscore is dropped, and the reference
    // moves from the type to the call as &{{b}}. Neither parameter can be left out, while target
    // can, so the template needs a form without it.
    EXPECT_EQ(s.bind(free_fn("shop", "add", {{"a", prim("i32")}, {"_b", ref(prim("i32"))}}, prim("i32"))), "");
    EXPECT_EQ(s.w.ability_text.str(),
              "    ability \"shop_add\" {\n"
              "        attribute \"a\" {\n            type     = Expression\n            of       = Int32\n"
              "            required = true\n        }\n"
              "        attribute \"b\" {\n            type     = Expression\n            of       = Int32\n"
              "            required = true\n        }\n"
              "        attribute \"target\" {\n            type = VarRef\n            of   = Int32\n        }\n"
              "    }\n\n");
    EXPECT_EQ(s.file("shop_add.rs.tmpl"),
              std::string("{\n    let qb_v: i32 = shop::add({{a}}, &{{b}});\n    ") + set_target + "\n}\n");
    EXPECT_EQ(s.w.ability_count, 1);
}

// How the receiver is reached: in place, taken out for a closure, not put
// back when consumed.
TEST(RsFunction, Receivers) {
    struct Row {
        const char *what;
        int self_kind;
        bool with_closure;
        std::string tmpl;
    };
    // The argument written for check. When it is set, the closure calls the handler on {{state}};
    // when it is not, the method still needs a closure, so one is written that ignores its input
    // and returns the default of bool, false.
    const std::string handler = "{{#set check}}|qb_arg1| {{state}}.{{check+handler}}(qb_arg1){{/set}}{{^set check}}"
                                "|qb_arg1| { let _ = (qb_arg1); <bool>::default() }{{/set}}";
    // In place, as_ref or as_mut follows the kind of receiver and the handle stays in its Option.
    // The closure uses {{state}} during the call, so a handle kept in that state could not be
    // borrowed at the same time; take() moves it into qb_h first. A `self` method moves qb_h into
    // the call, so a line putting it back would not compile.
    const Row rows[] = {
        {"&self in place", BIND_RS_REF_SELF, false,
         std::string("{\n    let qb_v: String = {{client}}.as_ref().expect(\"{{ability}}: client is not set\").get();\n"
                     "    ") + set_string + "\n}\n"},
        {"&mut self in place", BIND_RS_MUT_SELF, false,
         std::string("{\n    let qb_v: String = {{client}}.as_mut().expect(\"{{ability}}: client is not set\").get();\n"
                     "    ") + set_string + "\n}\n"},
        {"&self with a closure", BIND_RS_REF_SELF, true,
         "{\n    let mut qb_h = {{client}}.take().expect(\"{{ability}}: client is not set\");\n"
         "    let qb_v: String = qb_h.get(" + handler + ");\n    " + set_string + "\n    {{client}} = Some(qb_h);\n}\n"},
        {"self with a closure", BIND_RS_VALUE_SELF, true,
         "{\n    let mut qb_h = {{client}}.take().expect(\"{{ability}}: client is not set\");\n"
         "    let qb_v: String = qb_h.get(" + handler + ");\n    " + set_string + "\n}\n"},
    };
    for (const Row &r : rows) {
        // The rows all bind client_get, and a second ability of one name is refused, so they
        // cannot share a shop.
        shop s;
        std::vector<std::pair<std::string, bind_rs_type_ptr>> params;
        if (r.with_closure) params.push_back({"check", closure({ref(prim("str"))}, prim("bool"))});
        EXPECT_EQ(s.bind(method(0, "Client", "get", r.self_kind, params, path("String"))), "") << r.what;
        EXPECT_EQ(s.file("client_get.rs.tmpl"), r.tmpl) << r.what;
    }
}

// check has an input and a result, done has neither. So check needs a data block to hand over arg1
// and an attribute check_result for its answer, while a handler is enough for done.
TEST(RsFunction, ClosureTemplates) {
    shop s;
    EXPECT_EQ(s.bind(method(0, "Client", "on", 1, {{"check", closure({ref(prim("str"))}, prim("bool"))},
                                                   {"done", closure({}, nullptr, true)}},
                            nullptr)),
              "");
    // The name qb_arg1 has to be the same here and in the data template, whose text is used inside
    // this handler. `let _` counts the argument as used when the body does not read it.
    EXPECT_EQ(s.file("client_on.check.handler.rs.tmpl"),
              "fn {{name}}({{receiver}}, qb_arg1: &str) -> bool {\n    let _ = (qb_arg1);\n    {{body}}\n    {{result}}\n}\n");
    // The handler is given a &str but the data block declares String, so to_string is applied
    // where the program reads arg1.
    EXPECT_EQ(s.file("client_on_check.data.rs.tmpl"), "{{#returns arg1}}qb_arg1.to_string(){{/returns}}");
    EXPECT_EQ(s.w.data_text.str(),
              "    data \"client_on_check\" {\n        attribute \"of\" {\n            type        = AbilityRef\n"
              "            required    = true\n            handlers_of = true\n        }\n"
              "        returns \"arg1\" {\n            type = String\n        }\n    }\n\n");
    // A closure without inputs: a handler, no data block or data template.
    EXPECT_EQ(s.file("client_on.done.handler.rs.tmpl"), "fn {{name}}({{receiver}}) {\n    {{body}}\n}\n");
    EXPECT_EQ(s.file("client_on_done.data.rs.tmpl"), "(none)");
    std::string text = s.w.ability_text.str();
    // result_of ties the attribute to its closure, and Bool comes from the closure's output type.
    EXPECT_NE(text.find("attribute \"check_result\" {\n            type      = Expression\n            of        = Bool\n"
                        "            result_of = \"check\"\n"),
              std::string::npos)
        << text;
    // With no inputs, the list between the bars and the one in `let _ = ()` are both empty, which
    // is still valid Rust.
    EXPECT_NE(s.file("client_on.rs.tmpl").find("{{#set done}}|| {{state}}.{{done+handler}}(){{/set}}{{^set done}}|| { "
                                                "let _ = (); }{{/set}}"),
              std::string::npos)
        << s.file("client_on.rs.tmpl");
}

// Results: handles, options, Results of (), iterators and chains.
TEST(RsFunction, Results) {
    struct Row {
        const char *what;
        bind_rs_fn fn;
        std::vector<std::string> attrs;
        std::string body;  // the template between its braces
    };
    // s0 only supplies types for the table. Its ids hold in the shop made for each row too,
    // because the constructor adds the same items in the same order.
    shop s0;
    bind_rs_type_ptr client = s0.item(1);
    // Without a handler the loop still runs to the end, so the iterator is used up either way.
    const std::string each = "{{#set each}}{{state}}.{{each+handler}}(qb_item);{{/set}}{{^set each}}let _ = qb_item;{{/set}}";
    // For an Option, found is set before `if let`, which moves the value out of qb_o; is_some()
    // after it would not compile. A Result of () has nothing for target, so its Ok arm keeps just
    // the two spaces around an empty body. In a loop over Results the match is inside the loop, so
    // with error set a failed item does not end it.
    const Row rows[] = {
        {"Option of a handle", free_fn("shop", "find", {}, path("Option", {client})),
         {"target", "found"},
         "    let qb_o: Option<shop::Client> = shop::find();\n    {{#set found}}{{found}} = qb_o.is_some();{{/set}}\n"
         "    if let Some(qb_v) = qb_o { {{#set target}}{{target}} = Some(qb_v);{{/set}}{{^set target}}let _ = qb_v;{{/set}} }\n"},
        {"Result of ()", free_fn("shop", "ping", {}, path("Result", {unit()})),
         {"error"},
         std::string("    let qb_r: std::result::Result<(), _> = shop::ping();\n    match qb_r {\n        Ok(_) => {  }\n        ") +
             arm + "\n    }\n"},
        {"iterator of String", free_fn("shop", "lines", {}, s0.item(3)),
         {"each"},
         "    let qb_v = shop::lines();\n    for qb_item in qb_v { " + each + " }\n"},
        {"iterator of Result", free_fn("shop", "lines", {}, s0.item(4)),
         {"each", "error"},
         "    let qb_v = shop::lines();\n    for qb_it in qb_v { match qb_it { Ok(qb_item) => { " + each + " } " + arm + " } }\n"},
        {"Option of an iterator", free_fn("shop", "lines", {}, path("Option", {s0.item(3)})),
         {"each", "found"},
         "    let qb_o: Option<_> = shop::lines();\n    {{#set found}}{{found}} = qb_o.is_some();{{/set}}\n"
         "    if let Some(qb_v) = qb_o { for qb_item in qb_v { " + each + " } }\n"},
        {"Vec of u32", free_fn("shop", "ids", {}, path("Vec", {prim("u32")})),
         {"target"},
         "    let qb_v: Vec<u32> = shop::ids();\n    {{#set target}}{{target}} = qb_v;{{/set}}{{^set target}}let _ = qb_v;{{/set}}\n"},
        {"&str", free_fn("shop", "name", {}, ref(prim("str"))),
         {"target"},
         std::string("    let qb_v: &str = shop::name();\n    ") + set_string + "\n"},
    };
    for (const Row &r : rows) {
        // Three rows bind shop_lines, and in one shop the second of them would be refused.
        shop s;
        ASSERT_EQ(s.bind(r.fn), "") << r.what;
        std::vector<std::string> attrs;
        std::string text = s.w.ability_text.str();
        // Collects the attribute names in the order written. `attribute "` has 11 characters, so
        // the name starts at p + 11 and ends before the next quote: with target at p = 8 it starts
        // at 19, the quote is at 25, and 25 - 8 - 11 = 6 characters are taken.
        for (size_t p = text.find("attribute \""); p != std::string::npos; p = text.find("attribute \"", p + 1))
            attrs.push_back(text.substr(p + 11, text.find('"', p + 11) - p - 11));
        EXPECT_EQ(attrs, r.attrs) << r.what;
        EXPECT_EQ(s.file("shop_" + r.fn.name + ".rs.tmpl"), "{\n" + r.body + "}\n") << r.what;
    }
    shop s;
    // rows[2] is the iterator of String; a row put in before it shifts this index.
    ASSERT_EQ(s.bind(rows[2].fn), "");
    EXPECT_EQ(s.file("shop_lines.each.handler.rs.tmpl"),
              "fn {{name}}({{receiver}}, qb_item: String) {\n    let _ = &qb_item;\n    {{body}}\n}\n");
    // The handler owns qb_item, so reading item clones it and leaves it there for a second read in
    // the same body.
    EXPECT_EQ(s.file("shop_lines_each.data.rs.tmpl"), "{{#returns item}}qb_item.clone(){{/returns}}");
    EXPECT_NE(s.w.data_text.str().find("data \"shop_lines_each\" {"), std::string::npos);
}

// Two methods on a taken handle: errors collected and reported after the
// handle is back.
TEST(RsFunction, ChainOnTakenHandle) {
    shop s;
    // open yields a Reader, which borrows and so could not be returned on its own. Joined with
    // read, it is used up inside one template and only the String gets out.
    s.crate.functions.push_back(method(0, "Client", "open", 2, {{"path", ref(prim("str"))}},
                                       path("Result", {s.item(2)})));
    s.crate.functions.push_back(method(1, "Reader", "read", 1, {{"count", prim("usize")}}, path("Result", {path("String")})));
    bind_function_hints hint;
    hint.name = "Client::open";
    hint.then = {"Reader::read"};
    EXPECT_EQ(s.bind(s.crate.functions[0], &hint), "");
    // qb_c1 borrows from qb_h, so it has to end with the inner block before qb_h can move back
    // into {{client}}. Until then the outcome waits in qb_err and qb_got, both owned Strings that
    // keep no borrow. Both Err arms fall through to the line that restores the handle instead of
    // exiting on the spot. When open fails, read is not called and qb_got stays None.
    EXPECT_EQ(s.file("client_open_read.rs.tmpl"),
              "{\n"
              "    let mut qb_h = {{client}}.take().expect(\"{{ability}}: client is not set\");\n"
              "    let mut qb_err: Option<String> = None;\n"
              "    let mut qb_got: Option<String> = None;\n"
              "    {\n"
              "        match qb_h.open(&{{path}}) {\n"
              "            Ok(mut qb_c1) => {\n"
              "                let qb_r: std::result::Result<String, _> = qb_c1.read({{count_arg}});\n"
              "                match qb_r {\n"
              "                    Ok(qb_v) => { qb_got = Some(qb_v); }\n"
              "                    Err(qb_e) => { qb_err = Some(qb_e.to_string()); }\n"
              "                }\n"
              "            }\n"
              "            Err(qb_e) => { qb_err = Some(qb_e.to_string()); }\n"
              "        }\n"
              "    }\n"
              "    {{client}} = Some(qb_h);\n"
              "    if let Some(qb_e) = qb_err { {{#set error}}{{error}} = qb_e;{{/set}}{{^set error}}eprintln!(\"{{ability}} "
              "failed: {}\", qb_e); std::process::exit(1);{{/set}} }\n"
              "    if let Some(qb_v) = qb_got { " + std::string(set_string) + " }\n"
              "}\n");
}

// Names of abilities and attributes, and refusals.
TEST(RsFunction, NamesAndRefusals) {
    shop s;
    // The ability takes its front from the language name, IoError, while the receiver's attribute
    // comes from the Rust name, Error.
    EXPECT_EQ(s.bind(method(4, "Error", "kind", 1, {}, prim("i32"))), "");
    EXPECT_NE(s.w.ability_text.str().find("ability \"io_error_kind\" {\n        attribute \"error\" {"), std::string::npos);
    // Four parameters, four ways to a name: `_` becomes arg1 by its position, count becomes
    // count_arg, _path loses its underscore, and the pattern (x, y), which is no identifier,
    // becomes arg4.
    EXPECT_EQ(s.bind(free_fn("a::fs", "read", {{"_", prim("i32")}, {"count", prim("i32")}, {"_path", ref(prim("str"))},
                                               {"(x, y)", prim("u8")}},
                             nullptr)),
              "");
    std::string text = s.w.ability_text.str();
    for (const char *n : {"arg1", "count_arg", "path", "arg4"})
        EXPECT_NE(text.find("attribute \"" + std::string(n) + "\""), std::string::npos) << n;
    // An attribute named like the handle in qb_hash keeps its name whole.
    EXPECT_EQ(s.bind(method(0, "Client", "sum", 1, {{"qb_hash", prim("i32")}}, nullptr)), "");
    // Nothing is returned, so the call is a plain statement, with no let and no part for target.
    EXPECT_EQ(s.file("client_sum.rs.tmpl"),
              "{\n    {{client}}.as_ref().expect(\"{{ability}}: client is not set\").sum({{qb_hash}});\n}\n");

    // Serves twice: refused under this name in the table, then renamed to write_all and bound. The
    // table holds a copy, so the later rename does not reach it.
    bind_rs_fn provided = method(0, "Client", "flush_all", 0, {}, nullptr);
    provided.provided_only = 1;
    provided.trait_name = "Write";
    provided.trait_path = "std::io::Write";
    bind_rs_fn unsafe_fn = free_fn("shop", "poke", {}, nullptr);
    unsafe_fn.is_unsafe = 1;
    bind_rs_fn foreign = method(-1, "Vec", "push", 2, {}, nullptr);
    struct Row {
        const char *what;
        bind_rs_fn fn;
        std::string reason;
    };
    // The rows go through the same shop s, and the first one is refused only because a::fs::read
    // was bound as fs_read above.
    const Row rows[] = {
        {"second fs_read", free_fn("b::fs", "read", {}, nullptr), "already bound as ability \"fs_read\""},
        {"provided method", provided, "provided method of trait Write; quillbay knows only Write::write_all"},
        {"enum method", method(5, "Mode", "flip", 1, {}, nullptr), "methods of enums are not bound"},
        {"foreign method", foreign, "is a method of Vec, which is not a struct of this crate"},
        {"unsafe", unsafe_fn, "is unsafe"},
        {"i128 parameter", free_fn("shop", "big", {{"n", prim("i128")}}, nullptr),
         "parameter n: i128 values are not supported"},
        {"unit parameter", free_fn("shop", "u", {{"n", unit()}}, nullptr), "parameter n is ()"},
        {"'static generic closure", [] {
             // The same closure written as a generic F: the parameter has only the name, and the
             // signature and the 'static mark sit in f.generics.
             bind_rs_fn f = free_fn("shop", "spawn", {{"f", bind_rs_make_type(BIND_RS_GENERIC, "F")}}, nullptr);
             bind_rs_generic_param g;
             g.name = "F";
             g.is_static = 1;
             g.bounds.push_back(closure({}, nullptr)->bounds[0]);
             f.generics.push_back(g);
             return f;
         }(),
         "closure f must be 'static and cannot reach the program; bind its scoped form with then"},
        {"closure passing a handle", free_fn("shop", "each", {{"f", closure({s.item(1)}, nullptr)}}, nullptr),
         "closure f: passes Client to the closure"},
        {"borrowed result", free_fn("shop", "reader", {}, s.item(2)), "returns Reader, which borrows; join a method with then"},
        {"iterator of handles", [&] {
             // IntoIter is no item of the shop, so its item type comes from the type argument and
             // not from an iterator_item.
             shop t;
             return free_fn("shop", "clients", {}, path("IntoIter", {t.item(1)}));
         }(),
         "returns an iterator of Client"},
        {"borrowed receiver by value", method(1, "Reader", "close", 3, {}, nullptr),
         "takes Reader by &mut or by value, which borrows"},
    };
    for (const Row &r : rows) EXPECT_EQ(s.bind(r.fn), r.reason) << r.what;
    // An impl Fn() + 'static parameter is accepted.
    EXPECT_EQ(s.bind(free_fn("shop", "later", {{"f", closure({}, nullptr, true)}}, nullptr)), "");
    // The provided Write::write_all is bound as a method taking bytes.
    provided.name = "write_all";
    // provided has no parameters, no output and self kind 0, yet the template has as_mut, buf and
    // a Result: the binder supplies the signature of write_all itself.
    EXPECT_EQ(s.bind(provided), "");
    // 144 is the length of the expected text, so the comparison ends with the let line and leaves
    // out the match after it.
    EXPECT_EQ(s.file("client_write_all.rs.tmpl").substr(0, 144),
              "{\n    let qb_r: std::result::Result<(), _> = std::io::Write::write_all({{client}}.as_mut().expect(\"{{ability}}: "
              "client is not set\"), &{{buf}});\n");
}

TEST(RsFunction, Chains) {
    shop s;
    // The binds below pick these by position: functions[0] is reset and functions[2] is init.
    s.crate.functions.push_back(method(0, "Client", "reset", 2, {}, nullptr));
    s.crate.functions.push_back(method(0, "Client", "count", 1, {{"count", prim("i32")}}, prim("i32")));
    s.crate.functions.push_back(free_fn("shop", "init", {}, nullptr));
    bind_function_hints hint;
    hint.name = "Client::reset";
    hint.then = {"Client::count"};
    // () from the first method: the next runs on the same receiver, and a
    // clashing attribute name gets the method's name in front.
    EXPECT_EQ(s.bind(s.crate.functions[0], &hint), "");
    std::string t = s.file("client_reset_count.rs.tmpl");
    EXPECT_NE(t.find("let _ = qb_h.reset();\n        let qb_v: i32 = qb_h.count({{count_arg}});"), std::string::npos) << t;
    hint.name = "init";
    hint.then = {"Client::count"};
    // init has no receiver and returns nothing, so there is no value for count to run on. That is
    // a refusal with a reason, not an error.
    EXPECT_EQ(s.bind(s.crate.functions[2], &hint), "init returns nothing to call count on");
    hint.then = {"Client::missing"};
    std::string reason;
    // Has to exist before the call, whose diagnostic first() gives back afterwards.
    bind_scratch scratch;
    EXPECT_EQ(bind_rs_function(&s.w, &s.crate.functions[2], &hint, nullptr, &reason), 1);
    EXPECT_EQ(scratch.first(), "then names item \"Client::missing\", which shop 1.0.0 does not have");
}

}  // namespace
