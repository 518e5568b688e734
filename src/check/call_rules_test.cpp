// Calls, returns and texts; handler-list locals and local pointers.
#include <gtest/gtest.h>

#include "check/rule_test.h"
#include "check/test_check.h"

namespace {

// A window with two handler lists, and a field data kind whose text the
// generated C keeps in two buffers.
provider *window_provider() {
    // Built on the first call and kept for the rest of the process, so the cases that pass it to
    // check share one record. Nothing here may change it afterwards, or later tests would see a
    // different window.
    static provider *p = [] {
        provider *out = new provider();
        out->source = "Test/window";
        out->version = "1.0.0";
        out->lang = "C";
        ability_type window;
        window.name = "window";
        for (const char *name : {"on_open", "on_close"}) {
            attribute_decl list = attr_decl(name, ATTR_ABILITY_LIST);
            // The handler flag makes an attribute a callback list. method_restrictions_check looks
            // for this same flag, and the handler-list tests below depend on it being set for both
            // on_open and on_close.
            list.handler = 1;
            window.attrs.push_back(list);
        }
        out->abilities.push_back(window);
        ability_type field;
        field.name = "field";
        attribute_decl owner = attr_decl("owner", ATTR_ABILITY_REF);
        owner.handlers_of = 1;
        field.attrs.push_back(owner);
        returns_decl text;
        text.name = "text";
        text.code = TYPE_STRING;
        // This count is the limit WidgetTextsHeldAtOnce runs into: a message reading two field
        // texts passes, and one reading three is refused with "holds at most 2 at once". Changing
        // it means changing that test.
        text.keeps = 2;
        field.returns.push_back(text);
        out->data_kinds.push_back(field);
        return out;
    }();
    return p;
}

class CallRulesTest : public CheckTest {
protected:
    // Checks one source text as main.qb and returns the reported errors, or an empty string when
    // the text is accepted. Without lang_intent no intent.qb is added here, and the expected
    // messages then follow the rules for generated C.
    std::string run(const std::string &text, const char *lang_intent = nullptr) {
        // Tests call run once per row and compare the result with that row's errors alone, so a
        // new case has to start before the check.
        next_case();
        std::map<std::string, std::string> files{{"main.qb", text}};
        if (lang_intent) files["intent.qb"] = lang_intent;
        check(files, {core(), window_provider()});
        return errors();
    }
};

const char *const functions = R"(ability "function" "add" {
  params = [{ name = "a", type = Int }, { name = "b", type = Int }]
  returns = Int
  return = a + b
}
ability "function" "scale" {
  params = [{ name = "by", type = Float }]
}
ability "function" "name" {
  returns = String
  return = "n"
}
ability "value" "i" { type = Int }
ability "value" "fl" { type = Float }
ability "value" "sized" {
  type = String
  size = 8
}
ability "value" "loose" { type = String }
)";

// The rows cover argument count, argument type and result. A wrong count is reported at the call
// block, a wrong type at the argument itself, and a bad result at the result attribute. An Int is
// accepted where Float is wanted, as scale with 2 shows, but 1.5 is refused for an Int parameter.
TEST_F(CallRulesTest, CallsMatchTheirFunction) {
    struct Row {
        const char *call, *want;
    } rows[] = {
        {"function = ability.function.add\n  args = [1, 2]\n  result = ability.value.i", ""},
        {"function = ability.function.add\n  args = [1]", "main.qb 20:1 ability.call.Go passes 1 argument but ability.function.add takes 2\n"},
        {"function = ability.function.scale", "main.qb 20:1 ability.call.Go passes 0 arguments but ability.function.scale takes 1\n"},
        {"function = ability.function.scale\n  args = [2]", ""},
        {"function = ability.function.add\n  args = [1.5, 2]", "main.qb 22:11 call add: argument 1 is Float, params want Int\n"},
        {"function = ability.function.scale\n  args = [1]\n  result = ability.value.fl",
         "main.qb 23:3 ability.function.scale returns nothing; remove result\n"},
        {"function = ability.function.add\n  args = [1, 2]\n  result = ability.value.fl",
         "main.qb 23:3 call result must have the type ability.function.add returns (Int)\n"},
        {"function = ability.function.name\n  result = ability.value.sized", ""},
        {"function = ability.function.name\n  result = ability.value.loose",
         "main.qb 22:3 C String function results require a sized String destination to retain an owned copy\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(run(std::string(functions) + "ability \"call\" \"Go\" {\n  " + r.call + "\n}\n"), r.want) << r.call;
}

// Interface arguments: a Shape parameter takes an object whose class
// implements Shape, also through a Pointer.
const char *const shapes = R"(ability "interface" "Shape" {
  methods = [{ name = "area", returns = Float }]
}
ability "class" "Square" {
  fields = [{ name = "side", type = Float }]
  implements = [ability.interface.Shape]
  methods = [ability.function.square_area, ability.function.square_grow]
}
ability "class" "Circle" {
  fields = [{ name = "r", type = Float }]
}
ability "function" "square_area" {
  returns = Float
  return = self.side
}
ability "function" "square_grow" {
  params = [{ name = "by", type = Float }]
}
ability "function" "area_of" {
  params = [{ name = "s", type = Shape }]
}
ability "value" "sq" { type = Square }
ability "value" "sp" {
  type = Pointer
  to = Square
}
ability "value" "ci" { type = Circle }
variable "vs" { type = Square }
)";

// The Circle row has a field but no implements list, so it is refused by class, while the Int row
// is refused as not being an object. In the last two rows sq.grow reaches square_grow, whose only
// counted parameter is by: self comes from the object, so passing nothing reports 0 against 1.
TEST_F(CallRulesTest, InterfaceArgumentsAndMethodCalls) {
    struct Row {
        const char *call, *want;
    } rows[] = {
        {"function = ability.function.area_of\n  args = [ability.value.sq]", ""},
        {"function = ability.function.area_of\n  args = [ability.value.sp]", ""},
        {"function = ability.function.area_of\n  args = [ability.value.ci]",
         "main.qb 31:11 class \"Circle\" does not implement \"Shape\"\n"},
        {"function = ability.function.area_of\n  args = [3]",
         "main.qb 31:11 call area_of: argument 1 is Int, params want an object whose class implements Shape\n"},
        {"function = ability.function.area_of\n  args = [var.vs]",
         "main.qb 31:11 variables are read-only inputs; pass a value: args = [ability.value.<name>]\n"},
        // The object is the implicit first argument of a method call.
        {"function = ability.value.sq.grow\n  args = [1.5]", ""},
        {"function = ability.value.sq.grow",
         "main.qb 29:1 ability.call.Go passes 0 arguments but ability.value.sq.grow takes 1\n"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(run(std::string(shapes) + "ability \"call\" \"Go\" {\n  " + r.call + "\n}\n"), r.want) << r.call;
}

// The error position depends on the mistake. A missing value is reported at the return block
// (5:1), an unwanted one at the value attribute (4:24) and one of the wrong type at its expression
// (5:32). The last two rows apply the same type rule to the return attribute of a function and the
// value of a macro.
TEST_F(CallRulesTest, ReturnsMatchTheirScope) {
    struct Row {
        const char *text, *want;
    } rows[] = {
        {"ability \"function\" \"f\" {\n  returns = Int\n  body = [ability.return.r]\n}\n"
         "ability \"return\" \"r\" { value = 1 }\n",
         ""},
        {"ability \"function\" \"f\" {\n  returns = Int\n  body = [ability.return.r]\n}\n"
         "ability \"return\" \"r\" {}\n",
         "main.qb 5:1 ability.function.f returns Int; ability.return.r needs a value\n"},
        {"ability \"function\" \"f\" {\n  body = [ability.return.r]\n}\n"
         "ability \"return\" \"r\" { value = 1 }\n",
         "main.qb 4:24 ability.function.f returns nothing; ability.return.r cannot have a value\n"},
        {"ability \"function\" \"f\" {\n  returns = Int\n  body = [ability.return.r]\n}\n"
         "ability \"return\" \"r\" { value = 1.5 }\n",
         "main.qb 5:32 value is Float but ability.function.f returns Int\n"},
        // A return in a handler list answers to the list's owner.
        {"ability \"window\" \"w\" { on_open = [ability.return.r] }\n"
         "ability \"return\" \"r\" { value = 1 }\n",
         "main.qb 2:24 ability.window.w returns nothing; ability.return.r cannot have a value\n"},
        {"ability \"function\" \"f\" {\n  returns = Int\n  return = 1.5\n}\n",
         "main.qb 3:12 return is Float but returns is Int\n"},
        {"ability \"macro\" \"m\" {\n  returns = Int\n  value = 1.5\n}\n",
         "main.qb 3:11 value is Float but returns is Int\n"},
    };
    for (const Row &r : rows) EXPECT_EQ(run(r.text), r.want) << r.text;
}

TEST_F(CallRulesTest, TextsThatBorrowOrOverflow) {
    // Selects Rust as the output language. The message with two name() calls is run with and
    // without it: under C it is refused because both results are borrowed, under Rust it passes.
    const char *const rust_intent = "quillbay {\n  type_app { exec = { lang = \"Rust\", standard = \"2021\" } }\n}\n";
    const std::string name = "ability \"function\" \"name\" {\n  returns = String\n  return = \"n\"\n}\n";
    struct Row {
        // A std::string rather than a pointer, because some rows are joined from name and a
        // literal and the row must own the result.
        std::string text;
        const char *intent, *want;
    } rows[] = {
        {"ability \"print\" \"p\" {\n  message = \"${text(bytes(\\\"a\\\"))}\"\n}\n", nullptr,
         "main.qb 2:18 bytes(...) can only be stored into a Bytes value, e.g. set target = ability.value.buf, value = "
         "bytes(\"text\")\n"},
        {name + "ability \"print\" \"p\" {\n  message = \"${name()}${name()}\"\n}\n", nullptr,
         "main.qb 6:3 copy borrowed C String results into sized values before combining function calls\n"},
        {name + "ability \"print\" \"p\" {\n  message = \"${name()}${name()}\"\n}\n", rust_intent, ""},
        {"ability \"value\" \"s\" { type = String }\nability \"value\" \"n\" { type = Int }\n"
         "ability \"set\" \"x\" {\n  target = ability.value.s\n  value = \"plain\"\n}\n",
         nullptr, ""},
        {"ability \"value\" \"s\" { type = String }\nability \"value\" \"n\" { type = Int }\n"
         "data \"value\" \"n\" { of = ability.value.n }\n"
         "ability \"set\" \"x\" {\n  target = ability.value.s\n  value = \"${data.value.n.current}\"\n}\n",
         nullptr,
         "main.qb 6:3 borrowed text requires a sized String destination; retaining its pointer would outlive its "
         "owner or snapshot\n"},
        // Elements of a List of String borrow as well.
        {"ability \"value\" \"l\" {\n  type = List\n  of = String\n  size = 4\n}\n"
         "ability \"value\" \"n\" { type = Int }\ndata \"value\" \"n\" { of = ability.value.n }\n"
         "ability \"push\" \"x\" {\n  target = ability.value.l\n  value = \"${data.value.n.current}\"\n}\n",
         nullptr,
         "main.qb 10:3 borrowed text requires a sized String destination; retaining its pointer would outlive its "
         "owner or snapshot\n"},
    };
    // A null intent leaves the row under the C rules. The plain literal is accepted by the unsized
    // String, while text built from data.value.n.current is refused for the same target, since it
    // is borrowed.
    for (const Row &r : rows) EXPECT_EQ(run(r.text, r.intent), r.want) << r.text;
}

TEST_F(CallRulesTest, WidgetTextsHeldAtOnce) {
    const std::string window = "ability \"window\" \"w\" { on_open = [ability.print.p] }\n"
                               "data \"field\" \"a\" { owner = ability.window.w }\n"
                               "data \"field\" \"b\" { owner = ability.window.w }\n"
                               "data \"field\" \"c\" { owner = ability.window.w }\n";
    // Two texts fill the keeps count of window_provider exactly, so this is the largest message
    // that still passes.
    EXPECT_EQ(run(window + "ability \"print\" \"p\" {\n  message = \"${data.field.a.text}${data.field.b.text}\"\n}\n"), "");
    // The third field text goes one over the limit, and the error gives both numbers, 3 read and 2
    // held.
    EXPECT_EQ(run(window + "ability \"print\" \"p\" {\n  message = "
                           "\"${data.field.a.text}${data.field.b.text}${data.field.c.text}\"\n}\n"),
              "main.qb 6:13 message reads 3 widget texts, but the generated C holds at most 2 at once; split it over "
              "two abilities\n");
}

TEST_F(CallRulesTest, BlockTextFlags) {
    // The assertions below read flags the check leaves on the expressions, so the test stops here
    // if the text is not accepted.
    ASSERT_EQ(run("ability \"value\" \"b\" {\n  type = Block\n  of = String\n  size = 8\n}\n"
                  "ability \"value\" \"n\" { type = Int }\n"
                  "ability \"value\" \"bi\" {\n  type = Block\n  of = Int\n}\n"
                  "data \"value\" \"b\" { of = ability.value.b }\n"
                  "data \"value\" \"n\" { of = ability.value.n }\n"
                  "data \"value\" \"bi\" { of = ability.value.bi }\n"
                  "ability \"print\" \"p\" {\n  message = \"${data.value.b.current[0]} ${data.value.n.current}\"\n}\n"
                  "ability \"set\" \"s\" {\n  target = ability.value.b[1]\n  value = \"x\"\n}\n"
                  "ability \"set\" \"t\" {\n  target = ability.value.n\n  value = data.value.bi.current[0]\n}\n"),
              "");
    // The message splits into three parts: the Block element, the single space between the two
    // interpolations, and the Int value. That is why the second expression is parts[2].
    const expr_node *message = attr_value("p", "message");
    EXPECT_EQ(message->parts[0].expr->block_text_ok, 1);
    EXPECT_EQ(message->parts[2].expr->block_text_ok, 0);
    // The flag is also set on an element that is written, not just on one that is read. The
    // element of the Int Block in the last line stays 0, so an index alone does not set it.
    EXPECT_EQ(attr_value("s", "target")->block_text_ok, 1);
    EXPECT_EQ(attr_value("t", "value")->block_text_ok, 0);
}

// c1 is listed in on_open and c2 in on_close, which makes them locals of different lists. The
// ability x runs from on_close, so it may set c2 but not c1.
TEST_F(CallRulesTest, HandlerListsKeepTheirLocals) {
    const std::string window = "ability \"window\" \"w\" {\n  on_open = [ability.value.c1, ability.set.mine]\n"
                               "  on_close = [ability.value.c2, ability.set.x]\n}\n"
                               "ability \"value\" \"c1\" { type = Int }\n"
                               "ability \"value\" \"c2\" { type = Int }\n"
                               "ability \"set\" \"mine\" {\n  target = ability.value.c1\n  value = 1\n}\n";
    EXPECT_EQ(run(window + "ability \"set\" \"x\" {\n  target = ability.value.c2\n  value = 2\n}\n"), "");
    EXPECT_EQ(run(window + "ability \"set\" \"x\" {\n  target = ability.value.c1\n  value = 2\n}\n"),
              "main.qb 12:12 ability.value.c1 is a local of another handler list of ability.window.w; only that list "
              "can use it\n");
}

// A Pointer local p read on line 7 of the function's body.
TEST_F(CallRulesTest, LocalPointersAreSetBeforeUse) {
    // BODY and THEN are placeholders filled in for each row. Both stand inside a single line, so
    // filling them leaves the read of p at 7:20, the position in the expected message.
    const char *const program = R"(ability "function" "f" {
  locals = [{ name = "p", type = Pointer, to = Int }, { name = "x", type = Int }]
  body = [BODY]
}
ability "set" "r" {
  target = x
  value = value_at(p)
}
ability "set" "sp" {
  target = p
  value = address_of(ability.value.g)
}
ability "if" "i" {
  condition = true
  then = [THEN]
}
ability "value" "g" { type = Int }
ability "print" "hi" { message = "hi" }
)";
    const char *const later = "main.qb 7:20 the local pointer \"p\" may be used before it is set; put a set ability "
                              "for it before this one, in the same list (or in a list that holds this ability): a set "
                              "inside an if, loop or case does not count outside it\n";
    // The rows set p before the read, after it, inside an if that comes before the read, and
    // before an if that holds the read. Only the first and last count as set: a set reaches into
    // later nested lists but not out of one.
    struct Row {
        const char *body, *then, *want;
    } rows[] = {
        {"ability.set.sp, ability.set.r", "ability.print.hi", ""},
        {"ability.set.r, ability.set.sp", "ability.print.hi", later},
        {"ability.if.i, ability.set.r", "ability.set.sp", later},
        {"ability.set.sp, ability.if.i", "ability.set.r", ""},
    };
    for (const Row &r : rows) {
        std::string text = program;
        // The search is case-sensitive, so it passes over the lower-case body attribute and finds
        // the placeholder. The length 4 fits both placeholders, and the inserted text contains
        // neither word.
        text.replace(text.find("BODY"), 4, r.body);
        text.replace(text.find("THEN"), 4, r.then);
        EXPECT_EQ(run(text), r.want) << r.body << " / " << r.then;
    }
}

}  // namespace
