/*
 * Writes one C project and one small provider, checks them together, and compares the C text that
 * single placeholders expand to. All rows read from that one checked program, and the values cover
 * messages, expressions, argument lists and component lists. The last step edits the provider's
 * schema, so it has to stay behind the rows.
 */
#include <gtest/gtest.h>

#include "gen/test_template.h"

// Placeholders whose text comes through the C expression and text writers.
class PlaceholderExprTest : public TemplateTest {};

namespace {

const char expr_provider[] =
    "provider \"Test/e\" {\n  lang = \"C\"\n"
    "  ability \"gauge\" {\n"
    "    attribute \"amount\" { type = Expression }\n"
    "    attribute \"area\"   { type = ExpressionList  count = 4 }\n"
    "  }\n}\n";

// The position main.qb:10:1 expected below is where the write ability w starts in this text, so a
// line added above w changes that row.
const char expr_project[] =
    "ability \"value\" \"x\" { type = Int }\n"
    "data \"value\" \"x\" { of = ability.value.x }\n"
    "ability \"value\" \"fh\" { type = File }\n"
    "ability \"print\" \"p\" { message = \"n=${data.value.x.current}\" }\n"
    "ability \"open\" \"o\" {\n  file = ability.value.fh\n  path = \"x.txt\"\n  body = [ability.write.w]\n}\n"
    "ability \"write\" \"w\" {\n  file = ability.value.fh\n  message = \"hi\"\n}\n"
    "ability \"gauge\" \"g\" {\n  amount = data.value.x.current + 1\n  area = [1, 4, 2, 7]\n}\n"
    "ability \"function\" \"work\" {\n"
    "  params = [{ name = \"k\", type = Int }, { name = \"m\", type = Int }]\n"
    "  returns = Int\n  return = k + m\n}\n"
    "ability \"call\" \"c1\" {\n  function = ability.function.work\n  args = [1, 2]\n}\n"
    "ability \"threads\" \"run\" { body = [ability.start.s1, ability.join.j1] }\n"
    "ability \"start\" \"s1\" {\n  function = ability.function.work\n  args = [5, 6]\n}\n"
    "ability \"join\" \"j1\" { thread = ability.start.s1 }\n"
    "ability \"component\" \"Pos\" { fields = [{ name = \"x\", type = Int }] }\n"
    "ability \"component\" \"Tag\" {}\n"
    "ability \"spawn\" \"sp\" { with = { Pos = { x = 1 }, Tag = {} } }\n";

}  // namespace

TEST_F(PlaceholderExprTest, FormsBuiltOnExpressions) {
    provider *p = provider_from("Test/e", {{"provider.qb", expr_provider}, {"gauge.c.tmpl", ""}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", expr_project}}, {core(), p}), 0) << errors();
    // With +codes each value is followed by its index: [1, 4, 2, 7] gives 1, 0, 4, 1, 2, 2, 7, 3.
    // The open ability writes the bare file field, while the write in its body goes through
    // qb_file. Tag has no fields, so spawning sets only its flag.
    struct row {
        const char *ability, *placeholder, *text;
    } rows[] = {
        {"p", "message", "\"n=%ld\", qb->x"},
        {"p", "message+\"\\n\"", "\"n=%ld\\n\", qb->x"},
        {"o", "file", "qb->fh"},
        {"w", "file", "qb_file(qb->fh, \"main.qb:10:1\")"},
        {"g", "amount", "qb->x + 1"},
        {"g", "amount+whole", "qb_whole_s((long long)(qb->x + 1))"},
        {"g", "area+codes", "1, 0, 4, 1, 2, 2, 7, 3"},
        {"c1", "args", "1, 2"},
        {"s1", "worker_arguments", ", .arg_0 = 5, .arg_1 = 6"},
        {"sp", "with", "qb_has_Pos[qb_n] = 1;\n    qb_Pos[qb_n] = (Pos){ 1 };\n    qb_has_Tag[qb_n] = 1;"},
    };
    for (const row &r : rows) {
        expansion e = place(r.ability, r.placeholder, "    ");
        EXPECT_EQ(e.status, 0) << r.placeholder << " " << e.errors;
        EXPECT_EQ(e.text, r.text) << r.ability << " " << r.placeholder;
    }
    // Pairs put the index first, so 4 at index 1 gives 1, 4. The schema needs a columns_of name
    // before they are written.
    const_cast<attribute_decl *>(schema_find_attribute(&p->abilities[0], "area"))->columns_of = "store";
    EXPECT_EQ(place("g", "area+pairs").text, "0, 1, 1, 4, 2, 2, 3, 7");
}
