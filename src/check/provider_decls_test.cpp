/*
 * Tests what a project's tables hold after provider enums and constants are copied in, and which
 * clashes are refused. The helpers build a provider in memory, a test passes its address to
 * check() together with the project's files as text, and the assertions read ctx, or errors() when
 * the check returns 1. Tables of rows run one check per row after next_case(), so a row's
 * expectations concern that row's files and providers. Fixture providers are copied before a test
 * alters them.
 */
#include "check/provider_decls.h"

#include "check/test_check.h"

namespace {

// Declares enums and nothing else, so the enums found in ctx come from the list given here, from
// another provider of the test or from the project's own text.
provider enum_provider(const char *source, const std::vector<provider_enum> &enums) {
    provider p;
    p.source = source;
    p.lang = "C";
    p.enums = enums;
    return p;
}

// Leaving out c or rs keeps the optional unset, which differs from setting it to an empty string.
// File and place are filled in by hand because no provider file is parsed for these enums.
provider_enum make_enum(const char *name, std::vector<std::string> values, std::optional<std::string> c = {},
                        std::optional<std::string> rs = {}) {
    provider_enum e;
    e.name = name;
    e.values = std::move(values);
    e.c_type = std::move(c);
    e.rs_path = std::move(rs);
    e.file = "provider.qb";
    e.loc = loc_make(3, 3);
    return e;
}

// A space follows the last name too, which is why the expected strings end in one.
std::string member_names(const enum_decl &e) {
    std::string out;
    for (const value_decl &m : e.members) out += m.c_name + " ";
    return out;
}

}  // namespace

// Covers the four combinations of C type and Rust path. The prefix is the Rust path if set, else
// the C type, else the enum's name. A C type also lets members keep their own spelling, so
// top-left stays as it is; without one a member is the prefix, an underscore and the name with its
// hyphen replaced, as in Align_top_left.
TEST_F(CheckTest, ProviderEnumPrefixAndMemberNames) {
    struct row {
        std::optional<std::string> c, rs;
        const char *prefix;
        const char *members;
    } rows[] = {
        {{}, {}, "Align", "Align_START Align_top_left "},
        {"enum align", {}, "enum align", "START top-left "},
        {{}, "ui::Align", "ui::Align", "ui::Align_START ui::Align_top_left "},
        {"enum align", "ui::Align", "ui::Align", "START top-left "},
    };
    for (const row &r : rows) {
        next_case();
        provider p = enum_provider("Test/ui", {make_enum("Align", {"START", "top-left"}, r.c, r.rs)});
        ASSERT_EQ(check({{"main.qb", "variable \"a\" { type = Align }\n"}}, {&p}), 0) << errors();
        ASSERT_EQ(ctx.enums.size(), 1u);
        const enum_decl &e = ctx.enums[0];
        EXPECT_EQ(e.c_prefix, r.prefix);
        EXPECT_EQ(member_names(e), r.members);
        EXPECT_EQ(e.from_provider, 1);
        EXPECT_EQ(e.members[1].index, 0);
        EXPECT_EQ(e.members[1].is_enum_member, 1);
        EXPECT_EQ(value_type(ctx.values[0]).code, TYPE_ENUM);
    }
}

// The project declares Mode and Test/a declares Direction, so both enums of Test/b lose and two
// entries remain, the project's own first. Comparing members as well as names shows whose
// declaration was kept.
TEST_F(CheckTest, FirstDeclarationOfAnEnumNameWins) {
    provider first = enum_provider("Test/a", {make_enum("Direction", {"up", "down"})});
    provider second = enum_provider("Test/b", {make_enum("Direction", {"left"}), make_enum("Mode", {"x"})});
    ASSERT_EQ(check({{"main.qb", "ability \"enum\" \"Mode\" { values = [a, b] }\n"}}, {&first, &second, core()}), 0) << errors();
    ASSERT_EQ(ctx.enums.size(), 2u);
    EXPECT_EQ(ctx.enums[0].name, "Mode");
    EXPECT_EQ(ctx.enums[0].from_provider, 0);
    EXPECT_EQ(member_names(ctx.enums[0]), "Mode_a Mode_b ");
    EXPECT_EQ(ctx.enums[1].name, "Direction");
    EXPECT_EQ(member_names(ctx.enums[1]), "Direction_up Direction_down ");
}

// Whether generated code may use a provider constant under its own name
// depends on the output language and where the provider comes from.
TEST_F(CheckTest, ProviderConstantsUsableByName) {
    // Differs from tally() in its source alone, so the two Rust rows that use them show the effect
    // of the source.
    provider builtin_family = *tally();
    builtin_family.source = "Quillbay/tally";
    struct row {
        const char *lang;
        provider *p;
        int usable;
        const char *c_name;
    } rows[] = {
        {"C", tally(), 1, "TallyLimit"},
        {"Rust", tally(), 0, "qv_TallyLimit"},
        {"Rust", &builtin_family, 1, "TallyLimit"},
        {"Rust", fixture_provider("tally-rs", "rs"), 0, "qv_TallyLimit"},
    };
    for (const row &r : rows) {
        next_case();
        std::string intent = std::string("quillbay {\n  type_app { exec = { lang = \"") + r.lang + "\" } }\n}\n";
        ASSERT_EQ(check({{"intent.qb", intent}, {"main.qb", "variable \"v\" { type = Int }\n"}}, {r.p}), 0)
            << r.lang << " " << r.p->source << "\n" << errors();
        const value_decl *limit = nullptr;
        for (const value_decl &v : ctx.values)
            if (v.name == "TallyLimit") limit = &v;
        // Ends the test before limit is dereferenced if the constant was not copied in.
        ASSERT_NE(limit, nullptr);
        EXPECT_EQ(limit->provider_usable, r.usable) << r.lang << " " << r.p->source;
        // A constant that is not usable by name gets the qv_ prefix in generated code.
        EXPECT_EQ(limit->c_name, r.c_name) << r.lang << " " << r.p->source;
        EXPECT_EQ(limit->is_provider_constant, 1);
        EXPECT_EQ(value_type(*limit).code, TYPE_INT);
        EXPECT_EQ(value_type(*limit).index, ROW_UINT16);
    }
}

TEST_F(CheckTest, ProviderDeclarationErrors) {
    // The copy keeps the folder of tally(), so the path in the message fits both providers and the
    // source name tells them apart.
    provider again = *tally();
    again.source = "Fixture/again";
    again.enums.clear();
    struct row {
        const char *what;
        std::map<std::string, std::string> files;
        std::vector<provider *> providers;
        const char *error;
    } rows[] = {
        {"project constant",
         {{"main.qb", "variable \"v\" { type = Int }\nconstant \"TallyName\" {\n  type = String\n  default = \"x\"\n}\n"}},
         {tally()},
         "main.qb 2:1 constant \"TallyName\" is also declared by provider Fixture/tally; rename yours\n"},
        {"two providers",
         {{"main.qb", "variable \"v\" { type = Int }\n"}},
         {tally(), &again},
         "<P> 14:3 constant \"TallyLimit\" is also declared by provider Fixture/again; rename yours\n"},
        {"module instance",
         {{"main.qb", "module \"calc\" { source = \"./calc\" }\n"},
          {"calc/main.qb", "constant \"TallyLimit\" {\n  type = Int\n  default = 1\n}\n"}},
         {tally()},
         "./calc/main.qb 1:1 constant \"TallyLimit\" is also declared by a provider; rename yours\n"},
        {"struct field",
         {{"main.qb", "ability \"struct\" \"P\" {\n  fields = [{ name = \"a\", type = Int },\n"
                      "            { name = \"d\", type = Dir }]\n}\n"}},
         {tally()},
         "main.qb 3:13 unknown type \"Dir\" for field \"d\" of struct P\n"},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check(r.files, r.providers), 1) << r.what;
        std::string want = r.error;
        // The provider's folder is known only at run time, so the expected text carries <P> in its
        // place.
        size_t at = want.find("<P>");
        if (at != std::string::npos) want.replace(at, 3, tally()->folder + "/provider.qb");
        EXPECT_EQ(errors(), want) << r.what;
    }
}

TEST_F(CheckTest, StructFieldNamingAProviderEnumBecomesAnEnumField) {
    ASSERT_EQ(check({{"main.qb", "ability \"struct\" \"P\" {\n  fields = [{ name = \"d\", type = Direction }]\n}\n"}},
                    {tally(), core()}),
              0)
        << errors();
    const value_decl &d = ctx.structs[0].fields[0];
    EXPECT_EQ(d.code, TYPE_ENUM);
    // Checked before the cast below, where a negative index would turn into a huge one.
    ASSERT_GE(d.index, 0);
    EXPECT_EQ(ctx.enums[(size_t)d.index].name, "Direction");
}
