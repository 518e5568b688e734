// Rules from attribute settings, run through the whole check with the
// built-in kinds and a provider of kinds that carry the other settings.
#include <gtest/gtest.h>

#include "check/rule_test.h"
#include "check/test_check.h"

namespace {

// A grid of cells, a choice declaring a name, a list store and rows shown
// from its columns.
provider *settings_provider() {
    // Built on the first call and shared by all later ones, so a case must not change it. The
    // settings link attributes by name; renaming one here means renaming the strings that point to
    // it.
    static provider *p = [] {
        provider *out = new provider();
        out->source = "Test/settings";
        out->version = "1.0.0";
        out->lang = "C";
        ability_type grid;
        grid.name = "grid";
        grid.attrs.push_back(attr_decl("columns", ATTR_EXPRESSION));
        grid.attrs.push_back(attr_decl("rows", ATTR_EXPRESSION));
        grid.attrs.push_back(attr_decl("cells", ATTR_ABILITY_LIST));
        out->abilities.push_back(grid);
        ability_type cell;
        cell.name = "cell";
        attribute_decl area = attr_decl("area", ATTR_EXPRESSION_LIST);
        // The first pair of numbers in area is measured against the parent's columns and the
        // second pair against its rows.
        area.edges_of_first = "columns";
        area.edges_of_second = "rows";
        cell.attrs.push_back(area);
        attribute_decl span = attr_decl("span", ATTR_EXPRESSION);
        // Together with required, this makes span compulsory inside a grid and forbidden
        // elsewhere.
        span.for_owner = "grid";
        span.required = 1;
        cell.attrs.push_back(span);
        out->abilities.push_back(cell);
        ability_type choice;
        choice.name = "choice";
        attribute_decl named = attr_decl("named", ATTR_STRING);
        named.declares = "String";
        choice.attrs.push_back(named);
        attribute_decl picked = attr_decl("picked", ATTR_EXPRESSION);
        // Names an attribute that is declared after this one; the check looks it up on the
        // ability, so the order of declarations does not matter.
        picked.result_of = "from";
        choice.attrs.push_back(picked);
        choice.attrs.push_back(attr_decl("from", ATTR_EXPRESSION));
        attribute_decl into = attr_decl("into", ATTR_VAR_REF);
        choice.attrs.push_back(into);
        attribute_decl go = attr_decl("go", ATTR_ABILITY_REF);
        go.calls = 1;
        choice.attrs.push_back(go);
        out->abilities.push_back(choice);
        ability_type store;
        store.name = "list_store";
        attribute_decl types = attr_decl("types", ATTR_NAME_LIST);
        // column_definition_name looks only at whether this is set, and then takes the name of the
        // type that carries it.
        types.columns_for = "self";
        store.attrs.push_back(types);
        out->abilities.push_back(store);
        ability_type row;
        row.name = "row";
        // Declared without allowed values, so the entries are not compared with a word list, and a
        // plain reference to a store can stand here.
        row.attrs.push_back(attr_decl("store", ATTR_NAME_LIST));
        attribute_decl values = attr_decl("values", ATTR_EXPRESSION_LIST);
        // Being an expression list, values is checked as a whole row. The column attribute below
        // has the same setting but a single expression, so it is checked as an index.
        values.columns_of = "store";
        row.attrs.push_back(values);
        attribute_decl column = attr_decl("column", ATTR_EXPRESSION);
        column.columns_of = "store";
        row.attrs.push_back(column);
        attribute_decl render = attr_decl("render", ATTR_KEYWORD);
        // toggle is allowed here but missing from fits_words, so it suits a column of any type.
        render.values = {"text", "number", "toggle"};
        render.fits_column = "column";
        render.fits_words = {"text", "number"};
        // Position matters: the first list belongs to "text" and the second to "number".
        render.fits_types = {{"String"}, {"Int", "Float"}};
        row.attrs.push_back(render);
        attribute_decl sort = attr_decl("sort", ATTR_NAME_LIST);
        sort.values = {"asc", "desc"};
        row.attrs.push_back(sort);
        out->abilities.push_back(row);
        // Has no attributes, which makes it the case where ends_list becomes 1 for a kind outside
        // the built-in provider.
        ability_type bare;
        bare.name = "beep";
        out->abilities.push_back(bare);
        return out;
    }();
    return p;
}

class SettingRulesTest : public CheckTest {
protected:
    // Checks one source text and returns its diagnostics, where an empty string means that none
    // were reported. The file name given here is the one that opens each expected message.
    std::string run(const std::string &text) {
        next_case();
        check({{"main.qb", text}}, {core(), settings_provider()});
        return errors();
    }
};

TEST_F(SettingRulesTest, CellsFitTheirGridAndNamesAreNames) {
    const std::string grid = "ability \"grid\" \"g\" {\n  columns = 2\n  rows = 1\n  cells = [ability.cell.c]\n}\n";
    struct Row {
        const char *text, *want;
    } rows[] = {
        {"ability \"cell\" \"c\" {\n  area = [0, 2, 0, 1]\n  span = 1\n}\n", ""},
        {"ability \"cell\" \"c\" {\n  area = [0, 3, 0, 1]\n  span = 1\n}\n",
         "main.qb 7:10 area [0, 3, 0, 1] does not fit grid \"g\" (2 columns, 1 rows)\n"},
        {"ability \"cell\" \"c\" {\n  area = [1, 1, 0, 1]\n  span = 1\n}\n",
         "main.qb 7:10 area [1, 1, 0, 1] does not fit grid \"g\" (2 columns, 1 rows)\n"},
        {"ability \"cell\" \"c\" {\n  area = [-1, 2, 0, 1]\n  span = 1\n}\n",
         "main.qb 7:11 area entries must be whole numbers\n"},
        {"ability \"cell\" \"c\" {\n  area = [0, 2, 0, 1]\n}\n",
         "main.qb 6:1 ability.cell.c is missing required attribute \"span\"\n"},
        {"ability \"cell\" \"c\" {\n  area = [0, 2, 0, 1, 9]\n  span = 1\n}\n", ""},
    };
    // The list with five entries expects no message, because the bounds rule applies to exactly
    // four.
    for (const Row &r : rows) EXPECT_EQ(run(grid + r.text), r.want) << r.text;
    // A cell outside any grid: no bounds, but span only applies inside one.
    EXPECT_EQ(run("ability \"cell\" \"c\" {\n  area = [0, 9, 0, 9]\n  span = 1\n}\n"),
              "main.qb 3:3 attribute \"span\" only applies inside a grid\n");

    // The values cover a leading underscore, a leading digit, an interpolation and a character
    // outside the allowed set. The variable n is declared in each text so that the interpolated
    // row has something to refer to and fails only on the name rule.
    struct Named {
        const char *value, *want;
    } names[] = {
        {"\"_tmp2\"", ""},
        {"\"1st\"", "main.qb 2:11 named must be a name (letters, digits, _), e.g. \"choice\"\n"},
        {"\"${var.n}\"", "main.qb 2:11 named must be a name (letters, digits, _), e.g. \"choice\"\n"},
        {"\"a-b\"", "main.qb 2:11 named must be a name (letters, digits, _), e.g. \"choice\"\n"},
    };
    for (const Named &n : names)
        EXPECT_EQ(run(std::string("ability \"choice\" \"k\" {\n  named = ") + n.value +
                      "\n}\nvariable \"n\" { type = String }\n"),
                  n.want)
            << n.value;
    // The message points at picked, the attribute that is present, since from has no position of
    // its own.
    EXPECT_EQ(run("ability \"choice\" \"k\" {\n  picked = 1\n}\n"), "main.qb 2:3 picked needs from\n");
}

TEST_F(SettingRulesTest, ListFlagsPerKind) {
    // An assertion, not an expectation, because the rows below look up abilities from this check
    // and mean little if it failed. The text places break in a loop and return in a function, and
    // declares what read refers to, so that no other rule reports anything.
    ASSERT_EQ(run("ability \"choice\" \"k\" {\n  from = 1\n}\n"
                  "ability \"beep\" \"b\" {}\n"
                  "ability \"yield\" \"y\" {}\n"
                  "ability \"break\" \"x\" {}\n"
                  "ability \"loop\" \"l\" {\n  body = [ability.break.x]\n}\n"
                  "ability \"function\" \"f\" {\n  body = [ability.return.r]\n}\n"
                  "ability \"return\" \"r\" {}\n"
                  "ability \"call\" \"c\" { function = ability.function.f }\n"
                  "ability \"read\" \"rd\" {\n  file = ability.value.fh\n  into = \"${ability.value.s}\"\n}\n"
                  "ability \"value\" \"fh\" { type = File }\n"
                  "ability \"value\" \"s\" {\n  type = String\n  size = 8\n}\n"),
              "");
    // The names come from the type's declarations, so "k" expects "go" and "into" although its
    // text sets neither of them.
    struct Row {
        const char *name;
        int ends_list;
        const char *calls_attr;
        std::vector<std::string> var_ref_attrs;
    } rows[] = {
        {"k", 0, "go", {"into"}},
        {"b", 1, "", {}},          // a kind without attributes ends its list
        {"y", 0, "", {}},          // except the built-in yield (and guard)
        {"x", 1, "", {}},
        {"r", 1, "", {}},
        {"c", 0, "function", {"result"}},
        {"rd", 0, "", {"file", "into", "count"}},  // the scan target counts as written
    };
    for (const Row &r : rows) {
        const ability_decl *a = ability_named(r.name);
        EXPECT_EQ(a->ends_list, r.ends_list) << r.name;
        EXPECT_EQ(a->calls_attr, r.calls_attr) << r.name;
        EXPECT_EQ(a->var_ref_attrs, r.var_ref_attrs) << r.name;
    }
}

TEST_F(SettingRulesTest, NumbersWrittenIntoBytes) {
    const std::string decls = "ability \"value\" \"buf\" {\n  type = Bytes\n  size = 8\n}\n"
                              "ability \"value\" \"w\" { type = Int32 }\n"
                              "ability \"value\" \"u\" { type = UInt8 }\n"
                              "ability \"value\" \"z\" { type = Size }\n"
                              "ability \"value\" \"f\" { type = Float }\n"
                              "data \"value\" \"w\" { of = ability.value.w }\n"
                              "data \"value\" \"u\" { of = ability.value.u }\n"
                              "data \"value\" \"z\" { of = ability.value.z }\n"
                              "data \"value\" \"f\" { of = ability.value.f }\n";
    // The buffer holds 8 bytes. A 4-byte value fits at 4, since 4 + 4 = 8, but not at 6, since 6 +
    // 4 = 10; a 1-byte value fits at 7 but not at 8. In the messages "at at 6", the first "at" is
    // the attribute's name and the second belongs to the sentence.
    struct Row {
        const char *at, *value, *want;
    } rows[] = {
        {"4", "data.value.w.current", ""},
        {"6", "data.value.w.current", "main.qb 15:8 at at 6 writes 4 bytes, ability.value.buf holds 8\n"},
        {"7", "data.value.u.current", ""},
        {"8", "data.value.u.current", "main.qb 15:8 at at 8 writes 1 byte, ability.value.buf holds 8\n"},
        // The end of the write is past INT64_MAX: still outside.
        {"9223372036854775807", "data.value.u.current",
         "main.qb 15:8 at at 9223372036854775807 writes 1 byte, ability.value.buf holds 8\n"},
        {"0", "5", "main.qb 16:11 value needs a value of a fixed width; write uint16(5)\n"},
        {"0", "-5", "main.qb 16:11 value needs a value of a fixed width; write uint16(-5)\n"},
        {"0", "data.value.z.current", "main.qb 16:11 value needs a value of a fixed width; Size depends on the machine\n"},
        {"0", "data.value.f.current", "main.qb 16:11 value needs a whole number, got Float\n"},
    };
    for (const Row &r : rows) {
        std::string text = decls + "ability \"put_number\" \"p\" {\n  target = ability.value.buf\n  at = " + r.at +
                           "\n  value = " + r.value + "\n}\n";
        EXPECT_EQ(run(text), r.want) << r.at << " " << r.value;
    }
}

TEST_F(SettingRulesTest, ASizedStringIsNotSetFromItself) {
    // The data entry sd reads the same variable under another name, so the first case below is
    // caught only if the rule follows that link.
    const std::string decls = "ability \"value\" \"s\" {\n  type = String\n  size = 16\n}\n"
                              "data \"value\" \"sd\" { of = ability.value.s }\n";
    EXPECT_EQ(run(decls + "ability \"set\" \"x\" {\n  target = ability.value.s\n  value = \"${data.value.sd.current}!\"\n}\n"),
              "main.qb 8:3 ability.value.s appears in its own value; use append\n");
    // The same target with a text that refers to nothing must pass, which shows that the rule
    // depends on the value and not on the target alone.
    EXPECT_EQ(run(decls + "ability \"set\" \"x\" {\n  target = ability.value.s\n  value = \"plain\"\n}\n"), "");
}

TEST_F(SettingRulesTest, StoreColumnsAndNameLists) {
    const std::string store = "ability \"list_store\" \"s\" { types = [String, Int] }\n"
                              "ability \"list_store\" \"one\" { types = [String] }\n"
                              "variable \"t\" { type = String }\n";
    // The rows go through value counts, value types, column numbers, words tied to a column type,
    // a store that does not exist, and name lists. Columns count from 0, so column 1 is the Int of
    // store "s" but already outside store "one".
    struct Row {
        const char *body, *want;
    } rows[] = {
        {"store = ability.list_store.s\n  values = [var.t, 2]", ""},
        {"store = ability.list_store.s\n  values = [var.t]",
         "main.qb 6:12 row \"r\" gives 1 value, but store \"s\" has 2 columns (String, Int)\n"},
        {"store = ability.list_store.s\n  values = [2, var.t]",
         "main.qb 6:13 value 0 of row \"r\" must be a String for column 0, got Int\n"},
        {"store = ability.list_store.s\n  column = 1", ""},
        {"store = ability.list_store.one\n  column = 1", "main.qb 6:12 column 1 is outside store \"one\" (1 column)\n"},
        {"store = ability.list_store.s\n  column = 2", "main.qb 6:12 column 2 is outside store \"s\" (2 columns)\n"},
        {"store = ability.list_store.s\n  column = 0\n  render = text", ""},
        {"store = ability.list_store.s\n  column = 1\n  render = text",
         "main.qb 7:12 row \"r\" render text, but column 1 of store \"s\" is Int\n"},
        {"store = ability.list_store.s\n  column = 1\n  render = toggle", ""},
        {"store = ability.list_store.nothing\n  column = 0",
         "main.qb 5:11 store \"nothing\" has no list_store defining its columns\n"},
        {"sort = [asc, desc]", ""},
        {"sort = [asc, up]", "main.qb 5:16 sort entry \"up\" is not one of asc, desc\n"},
        {"sort = [asc, \"desc\"]", "main.qb 5:16 sort entry \"?\" is not one of asc, desc\n"},
    };
    // Each body is wrapped in one row ability. None of the row type's attributes is required, so a
    // body can set just the ones its case is about.
    for (const Row &r : rows)
        EXPECT_EQ(run(store + "ability \"row\" \"r\" {\n  " + r.body + "\n}\n"), r.want) << r.body;
}

}  // namespace
