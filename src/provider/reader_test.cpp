/*
 * Runs provider_read over copied fixtures and folders written on the spot, then checks the return
 * code, the provider struct it fills and the diagnostics it reports. Return code 0 goes with a
 * completed read, 1 with content that is refused, and 2 with a file that cannot be read or a
 * produces that names no handle. Tests reach the reader through read_with, which sets the global
 * template_ext for the length of one call. Small malformed inputs go through scratch, and tables
 * of them through expect_errors, which also works out the expected line and column from the
 * written text. A diag_capture has to exist before the read whose reports it is to hold.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lang/syntax.h"
#include "lang/types.h"
#include "provider/provider.h"
#include "provider/test_folder.h"

namespace {

// Reads a folder with the given template extension.
int read_with(const std::string &folder, const char *ext, provider *p, const char *source = "Fixture/tally") {
    // template_ext is a global that the reader depends on, so it is set just before the call and
    // put back to "c" afterwards, not to whatever it held before. Tests that call read_with can
    // therefore run in any order, but a caller that had set another extension would lose it.
    template_ext = ext;
    int r = provider_read(folder, source, "1.0.0", p);
    template_ext = "c";
    return r;
}

// A scratch folder holding provider.qb with this body inside provider "t".
struct scratch {
    temp_folder dir;
    explicit scratch(const std::string &body, const std::string &head = "") {
        dir.write("provider.qb", "provider \"t\" {\n" + head + body + "}\n");
    }
};

TEST(ProviderRead, FullCProvider) {
    diag_capture diags;
    provider p;
    std::string folder = fixture_dir("tally");
    ASSERT_EQ(read_with(folder, "c", &p), 0) << diags.message();
    EXPECT_EQ(diags.count(), 0u);
    EXPECT_EQ(p.source, "Fixture/tally");
    EXPECT_EQ(p.version, "1.0.0");
    EXPECT_EQ(p.lang, "C");
    EXPECT_FALSE(p.needs);
    EXPECT_EQ(p.includes, (std::vector<std::string>{"stdint.h", "stdio.h", "stdlib.h"}));
    EXPECT_EQ(p.prelude, read_text(folder + "/prelude.c"));
    EXPECT_FALSE(p.context_text);

    // The size checks use ASSERT because the lines below index into the vectors; a wrong size ends
    // the test here and avoids reading past the end.
    ASSERT_EQ(p.handles.size(), 1u);
    EXPECT_EQ(p.handles[0].name, "Counter");
    EXPECT_EQ(p.handles[0].type_text, "struct tally_counter *");
    EXPECT_EQ(p.handles[0].borrowed, 0);
    // The handle keeps the path of the provider.qb that declared it, built from the folder exactly
    // as it was passed in.
    EXPECT_EQ(p.handles[0].file, folder + "/provider.qb");

    ASSERT_EQ(p.enums.size(), 1u);
    EXPECT_EQ(p.enums[0].values, (std::vector<std::string>{"up", "down"}));
    EXPECT_FALSE(p.enums[0].c_type);

    ASSERT_EQ(p.constants.size(), 3u);
    // Integer constants share the code TYPE_INT and differ only in width, so both fields are
    // needed to tell a 16-bit unsigned constant from a 32-bit signed one.
    EXPECT_EQ(p.constants[0].code, TYPE_INT);
    EXPECT_EQ(p.constants[0].width, ROW_UINT16);
    EXPECT_EQ(p.constants[1].width, ROW_INT32);
    EXPECT_EQ(p.constants[2].code, TYPE_STRING);

    ASSERT_EQ(p.abilities.size(), 2u);
    const ability_type &counter = p.abilities[0];
    EXPECT_EQ(counter.name, "counter");
    EXPECT_EQ(counter.produces, "Counter");
    EXPECT_EQ(counter.main_template, read_text(folder + "/counter.c.tmpl"));
    EXPECT_FALSE(counter.item_template);
    ASSERT_EQ(counter.attrs.size(), 2u);
    EXPECT_EQ(counter.attrs[0].kind, ATTR_EXPRESSION);
    EXPECT_EQ(counter.attrs[0].of_code, TYPE_INT);
    EXPECT_EQ(counter.attrs[1].kind, ATTR_KEYWORD);
    ASSERT_NE(counter.attrs[1].default_value, nullptr);
    const ability_type &bump = p.abilities[1];
    // A handle attribute has the general code TYPE_HANDLE, and of_handle carries the name that
    // says which handle is meant.
    EXPECT_EQ(bump.attrs[0].of_code, TYPE_HANDLE);
    EXPECT_EQ(bump.attrs[0].of_handle, "Counter");
    EXPECT_EQ(bump.attrs[0].required, 1);
    EXPECT_EQ(bump.attrs[1].of_width, ROW_INT32);

    ASSERT_EQ(p.data_kinds.size(), 1u);
    const ability_type &tally = p.data_kinds[0];
    EXPECT_EQ(tally.main_template, read_text(folder + "/tally.data.c.tmpl"));
    ASSERT_EQ(tally.returns.size(), 2u);
    EXPECT_EQ(tally.returns[0].code, TYPE_INT);
    EXPECT_EQ(tally.returns[0].list, 0);
    // For a list, code is TYPE_ARRAY while element_code and width describe one element: here a
    // list of 32-bit integers. The scalar before it holds its type directly in code and has list
    // 0.
    EXPECT_EQ(tally.returns[1].code, TYPE_ARRAY);
    EXPECT_EQ(tally.returns[1].element_code, TYPE_INT);
    EXPECT_EQ(tally.returns[1].width, ROW_INT32);
    EXPECT_EQ(tally.returns[1].list, 1);
    EXPECT_EQ(tally.returns[1].keeps, 8);
}

TEST(ProviderRead, RustCounterpart) {
    diag_capture diags;
    provider p;
    std::string folder = fixture_dir("tally-rs");
    // The project language is given by the extension alone: "rs" makes the reader look for
    // prelude.rs and bump.rs.tmpl where the C test expects the .c names.
    ASSERT_EQ(read_with(folder, "rs", &p, "Fixture/tally-rs"), 0) << diags.message();
    EXPECT_EQ(p.lang, "Rust");
    EXPECT_EQ(p.handles[0].type_text, "std::rc::Rc<std::cell::RefCell<TallyCounter>>");
    EXPECT_EQ(p.prelude, read_text(folder + "/prelude.rs"));
    EXPECT_EQ(p.abilities.size(), 2u);
    EXPECT_EQ(p.abilities[1].main_template, read_text(folder + "/bump.rs.tmpl"));
    EXPECT_EQ(p.data_kinds[0].main_template, read_text(folder + "/tally.data.rs.tmpl"));
    EXPECT_EQ(p.shared, 0);
    EXPECT_FALSE(p.dependencies_text);
}

TEST(ProviderRead, LanguageOfTheProject) {
    diag_capture diags;
    provider p;
    // A Rust provider read for a C project stops before its declarations.
    ASSERT_EQ(read_with(fixture_dir("tally-rs"), "c", &p, "Fixture/tally-rs"), 0);
    EXPECT_EQ(p.lang, "Rust");
    EXPECT_TRUE(p.abilities.empty() && p.data_kinds.empty() && p.handles.empty() && p.constants.empty());

    // A C library provider serves a Rust project through its C templates.
    std::string folder = fixture_dir("tally");
    ASSERT_EQ(read_with(folder, "rs", &p), 0);
    EXPECT_EQ(p.abilities[0].main_template, read_text(folder + "/counter.c.tmpl"));
    EXPECT_EQ(p.prelude, read_text(folder + "/prelude.c"));
    // The second argument is the language of the project. The answer is 1 only for the pairing of
    // a C provider with a Rust project; the same provider asked about a C project gives 0.
    EXPECT_EQ(provider_c_serves_rust(&p, "Rust"), 1);
    EXPECT_EQ(provider_c_serves_rust(&p, "C"), 0);

    // ... but a built-in C provider does not.
    ASSERT_EQ(read_with(folder, "rs", &p, "Quillbay/c"), 0);
    EXPECT_TRUE(p.abilities.empty());
    // One capture spans all three reads, so this covers both skipped providers as well: leaving
    // out the declarations is silent.
    EXPECT_EQ(diags.count(), 0u);
}

TEST(ProviderRead, RustFilesAndTrimmedContext) {
    temp_folder dir;
    dir.copy_fixture("tally-rs");
    dir.write("context.rs", "pub struct Ctx;\n \n");
    // The file is empty on purpose: p.shared becomes 1 because shared.rs exists, whatever it
    // contains.
    dir.write("shared.rs", "");
    dir.write("dependencies.toml", "tally = \"1\"\n");
    dir.remove("counter.rs.tmpl");  // a Rust ability needs no main template
    diag_capture diags;
    provider p;
    ASSERT_EQ(read_with(dir.path, "rs", &p, "Fixture/tally-rs"), 0) << diags.message();
    // The context loses its trailing newlines and the line holding a single space, while
    // dependencies_text below keeps its final newline. Only the context is trimmed.
    EXPECT_EQ(p.context_text, "pub struct Ctx;");
    EXPECT_EQ(p.shared, 1);
    EXPECT_EQ(p.dependencies_text, "tally = \"1\"\n");
    // The template is left unset, which differs from an empty one: a caller must test the optional
    // before using it.
    EXPECT_FALSE(p.abilities[0].main_template);
}

TEST(ProviderRead, MissingFilesGiveTwo) {
    // Each message is used as a format string with the folder as its only argument, so an entry
    // must hold exactly one %s and no other percent sign.
    struct missing_case {
        const char *file;
        const char *message;  // %s is the folder
    };
    const missing_case cases[] = {
        {"provider.qb", "cannot read %s/provider.qb: No such file or directory"},
        {"bump.c.tmpl", "provider Fixture/tally is missing template %s/bump.c.tmpl: No such file or directory"},
        {"tally.data.c.tmpl", "provider Fixture/tally is missing template %s/tally.data.c.tmpl: No such file or directory"},
    };
    for (const missing_case &c : cases) {
        // Every case starts from a new copy of the fixture, so exactly one file is missing and a
        // single report is expected.
        temp_folder dir;
        dir.copy_fixture("tally");
        dir.remove(c.file);
        diag_capture diags;
        provider p;
        EXPECT_EQ(read_with(dir.path, "c", &p), 2) << c.file;
        ASSERT_EQ(diags.count(), 1u);
        char expected[512];
        snprintf(expected, sizeof expected, c.message, dir.path.c_str());
        EXPECT_EQ(diags.message(), expected);
        // A missing file is reported without a source file, as the path is already in the message
        // and there is no place in provider.qb to point at.
        EXPECT_FALSE(diags.first().file);
    }
}

TEST(ProviderRead, NeedsLaterVersionIsRefusedEvenUnparsable) {
    temp_folder dir;
    // The ability body cannot be parsed, yet the only report is about the version. So needs is
    // looked at before the rest of the block is parsed, which lets a provider written in later
    // syntax fail with a useful message instead of a syntax error.
    dir.write("provider.qb", "# later\nprovider \"t\" {\n  /* x */ needs = \"0.2.0\"\n  ability \"a\" { @@@ }\n}\n");
    diag_capture diags;
    provider p;
    EXPECT_EQ(read_with(dir.path, "c", &p, "Acme/t"), 1);
    ASSERT_EQ(diags.count(), 1u);
    EXPECT_EQ(diags.message(), "provider Acme/t 1.0.0 needs quillbay 0.2.0 or later; this is quillbay 0.1.0");
    EXPECT_EQ(diags.first().hint, "Require an earlier version of Acme/t, or install Quillbay 0.2.0 or later.");
    EXPECT_EQ(*diags.first().file, dir.path + "/provider.qb");
    EXPECT_EQ(diags.first().loc, loc_make(3, 11));
}

TEST(ProviderRead, NeedsAcceptedAndMisplaced) {
    // Head is written before body, so a needs line in head is the first setting unless another
    // stands in front of it. When message is null the read must succeed, and loc is not looked at.
    struct needs_case {
        const char *head;
        const char *body;
        const char *message;  // null when read
        source_loc loc;
    };
    const char *form = "needs must be a version like \"0.1.0\" (three whole numbers, no suffix)";
    const char *first = "needs must be the first setting of the provider block";
    const needs_case cases[] = {
        {"needs = \"0.1.0\"\n", "", nullptr, 0},
        {"needs = \"0.0.9\"\n", "", nullptr, 0},
        {"needs = \"1.0\"\n", "", form, loc_make(2, 1)},
        {"needs = \"01.0.0\"\n", "", form, loc_make(2, 1)},
        {"needs = \"1.0.0-beta\"\n", "", form, loc_make(2, 1)},
        {"needs \"0.1.0\"\n", "", form, loc_make(2, 1)},
        {"lang = \"C\"\nneeds = \"0.1.0\"\n", "", first, loc_make(3, 1)},
        {"", "ability \"a\" {\n needs = \"0.1.0\"\n}\n", first, loc_make(3, 2)},
    };
    for (const needs_case &c : cases) {
        scratch s(c.body, c.head);
        diag_capture diags;
        provider p;
        int r = read_with(s.dir.path, "rs", &p);
        if (!c.message) {
            EXPECT_EQ(r, 0) << c.head << diags.message();
            // The value is kept even when the requirement is met; a provider without the setting
            // leaves it unset, as the tally fixture does.
            EXPECT_TRUE(p.needs.has_value());
            continue;
        }
        EXPECT_EQ(r, 1) << c.head << c.body;
        EXPECT_EQ(diags.message(), c.message) << c.head << c.body;
        // EXPECT does not stop the test, so this guard avoids asking for the first report when
        // none was captured.
        if (diags.count()) {
            EXPECT_EQ(diags.first().loc, c.loc) << c.head << c.body;
        }
    }
}

// Labels become file names: none may climb out of the folder.
TEST(ProviderRead, LabelsThatWouldEscapeTheFolder) {
    const char *bad = "name \"../../x\" may only contain letters, digits, '_' and '-'";
    // One entry for each kind of label, including the nested attribute and returns labels. They
    // all must give the same message, so a new kind of block needs an entry here too.
    const char *bodies[] = {
        "ability \"../../x\" { }\n",
        "data \"../../x\" { returns \"v\" { type = Int } }\n",
        "ability \"a\" { attribute \"../../x\" { type = String } }\n",
        "handle \"../../x\" { c = \"int\" }\n",
        "enum \"../../x\" { values = [a] }\n",
        "constant \"../../x\" { type = Int value = 1 }\n",
        "data \"d\" { returns \"../../x\" { type = Int } }\n",
    };
    for (const char *body : bodies) {
        scratch s(body);
        // What the label would reach if it were used as a path.
        s.dir.write("x.c.tmpl", "");
        diag_capture diags;
        provider p;
        EXPECT_EQ(read_with(s.dir.path, "c", &p), 1) << body;
        EXPECT_EQ(diags.message(), bad) << body;
    }
    // An empty label has no forbidden character, so it needs a check and a message of its own.
    scratch empty("ability \"\" { }\n");
    diag_capture diags;
    provider p;
    EXPECT_EQ(read_with(empty.dir.path, "c", &p), 1);
    EXPECT_EQ(diags.message(), "name must not be empty");
}

TEST(ProviderRead, LinksAreNotFollowed) {
    temp_folder outside;
    outside.write("secret.c.tmpl", "secret");
    temp_folder dir;
    dir.copy_fixture("tally");
    dir.remove("bump.c.tmpl");
    // The link points at an existing, readable, regular file, so the refusal comes from the link
    // itself and not from a missing target. A reader that followed it would load the text and
    // return 0.
    ASSERT_EQ(symlink((outside.path + "/secret.c.tmpl").c_str(), (dir.path + "/bump.c.tmpl").c_str()), 0);
    diag_capture diags;
    provider p;
    EXPECT_EQ(read_with(dir.path, "c", &p), 2);
    EXPECT_EQ(diags.message(), "cannot read " + dir.path + "/bump.c.tmpl: not a regular file");

    // A folder in place of an optional file is refused the same way.
    temp_folder dir2;
    // The support file may be absent, but once something has that name it must be a regular file.
    // Treating the folder as if nothing were there would hide the mistake, so the read gives 2.
    dir2.copy_fixture("tally");
    ASSERT_EQ(mkdir((dir2.path + "/counter.support.c").c_str(), 0755), 0);
    diag_capture diags2;
    EXPECT_EQ(read_with(dir2.path, "c", &p), 2);
    EXPECT_EQ(diags2.message(), "cannot read " + dir2.path + "/counter.support.c: not a regular file");
}

// One malformed body and the single report it must cause. Where a short piece of text occurs more
// than once, at is made longer to pick the right place: "1 }" finds the value before the closing
// brace. For a double declaration the last occurrence is the second one, which is where the error
// belongs.
struct error_case {
    const char *body;
    const char *message;
    const char *at;  // where the report lands: its last occurrence in provider.qb; null for none
};

// The place of the last occurrence of `at` in the text.
source_loc place_of(const std::string &text, const char *at) {
    size_t pos = text.rfind(at);
    if (pos == std::string::npos) {
        ADD_FAILURE() << at << " is not in " << text;
        return 0;
    }
    uint32_t line = 1, column = 1;
    for (size_t i = 0; i < pos; i++) {
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return loc_make(line, column);
}

// Runs each case in its own folder with a new provider and capture, so no case can affect the
// next. The defaults suit a C project and refused content; pass ext and expected for anything
// else.
void expect_errors(const error_case *cases, size_t n, const char *ext = "c", int expected = 1) {
    for (size_t i = 0; i < n; i++) {
        const error_case &c = cases[i];
        scratch s(c.body);
        // Templates for ability "a" and data "d" are supplied beforehand, so these bodies fail for
        // the reason under test and not with a missing template. A case that uses another label
        // has to fail before its template is wanted.
        s.dir.write("a.c.tmpl", "");
        s.dir.write("d.data.c.tmpl", "{{#returns v}}x{{/returns}}");
        diag_capture diags;
        provider p;
        EXPECT_EQ(read_with(s.dir.path, ext, &p), expected) << c.body;
        // A wrong count leaves this helper at once and skips the remaining cases, but the test
        // that called it carries on. It also protects the calls to first() below.
        ASSERT_EQ(diags.count(), 1u) << c.body;
        EXPECT_EQ(diags.message(), c.message) << c.body;
        if (c.at) {
            EXPECT_EQ(diags.first().loc, place_of(read_text(s.dir.path + "/provider.qb"), c.at)) << c.body;
            EXPECT_EQ(*diags.first().file, s.dir.path + "/provider.qb");
        }
    }
}

TEST(ProviderRead, ProviderSettings) {
    // In list settings the report points at the faulty entry, not at the list: "sys/types.h"
    // passes, so a subfolder is allowed, and the position is that of "../x.h" after it. A package
    // name that starts with dashes is refused, since it would read as an option to pkg-config.
    const error_case cases[] = {
        {"lang = \"Go\"\n", "lang must be \"C\" or \"Rust\"", "\"Go\""},
        {"main_args = 1\n", "main_args must be true or false", "1"},
        {"buffered_file = \"yes\"\n", "buffered_file must be true or false", "\"yes\""},
        {"includes = \"stdio.h\"\n", "includes must be a list, e.g. [\"stdio.h\"]", "\"stdio.h\""},
        {"includes = [\"sys/types.h\", \"../x.h\"]\n", "includes entries must be header names such as \"stdio.h\"", "\"../x.h\"]"},
        {"includes = [\"/usr/include/x.h\"]\n", "includes entries must be header names such as \"stdio.h\"", "\"/usr/include/x.h\"]"},
        {"includes = [\"x.hpp\"]\n", "includes entries must be header names such as \"stdio.h\"", "\"x.hpp\"]"},
        {"includes = [\"a+b.h\"]\n", "includes entries must be header names such as \"stdio.h\"", "\"a+b.h\"]"},
        {"packages = [\"gtk+-3.0\", \"\"]\n", "packages must be a list of pkg-config names, e.g. [\"gtk+-3.0\"]", "\"\"]"},
        {"packages = [\"--define-variable=prefix=/x\"]\n",
         "packages must be a list of pkg-config names, e.g. [\"gtk+-3.0\"]", "\"--define-variable=prefix=/x\"]"},
        {"cflags = [x]\n", "cflags must be a list of compiler flags, e.g. [\"-Wno-deprecated-declarations\"]", "x]"},
        {"colour = true\n", "unknown setting \"colour\" in provider.qb", "colour"},
        {"widget \"w\" { }\n",
         "expected ability \"<name>\" { ... }, data \"<kind>\" { ... }, handle \"<Name>\" { c = \"...\" } or enum "
         "\"<Name>\" { values = [...] } in provider.qb",
         "widget"},
        {"ability \"a\" \"b\" { }\n",
         "expected ability \"<name>\" { ... }, data \"<kind>\" { ... }, handle \"<Name>\" { c = \"...\" } or enum "
         "\"<Name>\" { values = [...] } in provider.qb",
         "ability"},
    };
    expect_errors(cases, std::size(cases));

    temp_folder dir;
    dir.write("provider.qb", "provider \"a\" { }\nprovider \"b\" { }\n");
    diag_capture diags;
    provider p;
    EXPECT_EQ(read_with(dir.path, "c", &p), 1);
    EXPECT_EQ(diags.message(), "provider.qb must contain one provider \"<name>\" { ... } block");
    EXPECT_EQ(diags.first().loc, loc_make(1, 1));
}

TEST(ProviderRead, HandlesEnumsAndConstants) {
    const char *enum_message =
        "enum \"E\" needs values = [one, two, ...], and optionally c = \"<C type>\" or rs = \"<Rust path>\" for a "
        "library's enum";
    // Handle and enum mistakes that concern the block as a whole are reported at the block
    // keyword, and wrong values at the value. A negative literal is placed at its minus sign, even
    // when a space follows it as in "- 1".
    const error_case cases[] = {
        {"handle \"H\" { rs = \"u8\" }\n", "handle \"H\" needs c = \"<C type>\", e.g. \"GtkWidget *\"", "handle"},
        {"handle \"H\" { c = \"\" }\n", "handle \"H\" needs c = \"<C type>\", e.g. \"GtkWidget *\"", "handle"},
        {"handle \"H\" { c = \"int\" size = 4 }\n", "handle \"H\" needs c = \"<C type>\", e.g. \"GtkWidget *\"", "handle"},
        {"handle \"H\" { c = \"int\" borrowed = 1 }\n", "borrowed must be true or false", "1 }"},
        {"handle \"H\" { c = \"int\" }\nhandle \"H\" { c = \"long\" }\n",
         "handle \"H\" is declared twice in provider.qb (first on line 2)", "handle"},
        {"enum \"E\" { values = [] }\n", enum_message, "enum"},
        {"enum \"E\" { values = [a] c = C_E }\n", enum_message, "enum"},
        {"enum \"E\" { values = [a, \"b\"] }\n", "values of enum \"E\" must be bare words", "\"b\""},
        {"enum \"E\" { values = [a] }\nenum \"E\" { values = [b] }\n",
         "enum \"E\" is declared twice in provider.qb (first on line 2)", "enum"},
        {"constant \"K\" { type = Int }\n",
         "constant \"K\" needs type = <number type or String> and value = <literal>", "constant"},
        {"constant \"K\" { type = Bool value = true }\n",
         "constant \"K\" needs type = <number type or String> and value = <literal>", "constant"},
        {"constant \"K\" { type = UInt8 value = -1 }\n", "constant \"K\": value must be a UInt8 literal", "-1"},
        {"constant \"K\" { type = Size value = - 1 }\n", "constant \"K\": value must be a Size literal", "- 1"},
        {"constant \"K\" { type = Int value = 2.5 }\n", "constant \"K\": value must be a Int literal", "2.5"},
        {"constant \"K\" { type = String value = 1 }\n", "constant \"K\": value must be a String literal", "1 }"},
        {"constant \"K\" { type = Int value = 1 }\nconstant \"K\" { type = Int value = 2 }\n",
         "constant \"K\" is declared twice in provider.qb (first on line 2)", "constant"},
    };
    expect_errors(cases, std::size(cases));

    // The accepted side of the checks above: a minus sign may stand apart from its digits, and
    // hexadecimal is allowed. The handle names both a C and a Rust type, and the C provider takes
    // the c one.
    scratch s("constant \"F\" { type = Float value = -1.5 }\nconstant \"I\" { type = Int64 value = - 0x10 }\n"
              "handle \"H\" { c = \"int\" rs = \"i32\" borrowed = true }\n");
    diag_capture diags;
    provider p;
    ASSERT_EQ(read_with(s.dir.path, "c", &p), 0) << diags.message();
    EXPECT_EQ(p.constants[0].code, TYPE_FLOAT);
    EXPECT_EQ(p.constants[1].code, TYPE_INT);
    EXPECT_EQ(p.handles[0].type_text, "int");
    EXPECT_EQ(p.handles[0].borrowed, 1);
}

TEST(ProviderRead, RustHandleNeedsRs) {
    const error_case cases[] = {
        {"lang = \"Rust\"\nhandle \"H\" { c = \"int\" rs = \"i32\" }\n",
         "handle \"H\" needs rs = \"<Rust type>\", e.g. \"Option<gtk::Widget>\"", "handle"},
    };
    expect_errors(cases, std::size(cases), "rs");
}

TEST(ProviderRead, DataKindsAndReturns) {
    const error_case cases[] = {
        {"data \"d\" { }\n", "data \"d\" returns nothing; add returns \"<name>\" { ... }", "data"},
        {"data \"d\" { size = 1 }\n", "data \"d\" takes only attribute and returns blocks, not size = ...", "size"},
        {"data \"d\" { returns \"v\" { type = Int } }\ndata \"d\" { returns \"v\" { type = Int } }\n",
         "data \"d\" is declared twice in provider.qb", "data"},
        {"data \"d\" { returns { type = Int } }\n", "expected returns \"<name>\" { ... } in data \"d\"", "returns"},
        {"data \"d\" { returns \"v\" { type = Int }\n returns \"v\" { type = Int } }\n",
         "returns \"v\" is declared twice in data \"d\" (first on line 2)", "returns"},
        {"data \"d\" { returns \"v\" { } }\n",
         "returns \"v\" needs type = <Type> or same_as = \"<attribute>\", optionally keeps = <buffers>, and nothing else",
         "returns"},
        {"data \"d\" { returns \"v\" { type = List } }\n", "returns \"v\": type = List needs of = <element type>", "returns"},
        {"data \"d\" { returns \"v\" { type = Int of = Int } }\n", "returns \"v\": of is only allowed with type = List",
         "returns"},
        {"data \"d\" { returns \"v\" { type = Int keeps = 0 } }\n", "keeps must be a whole number of at least 1",
         "0 }"},
        {"data \"d\" { returns \"v\" { type = Widget } }\n", "returns \"v\": unknown type", "type"},
        {"data \"d\" { returns \"v\" { type = List of = Widget } }\n", "returns \"v\": unknown type", "type"},
        // Handles must be declared before the data kind that returns them.
        {"data \"d\" { returns \"v\" { type = H } }\nhandle \"H\" { c = \"int\" }\n", "returns \"v\": unknown type",
         "type"},
        {"data \"d\" { returns \"v\" { same_as = of } }\n", "same_as must name an attribute in quotes, e.g. \"of\"",
         "of }"},
        {"data \"d\" { attribute \"of\" { type = String }\n returns \"v\" { same_as = \"of\" } }\n",
         "same_as = \"of\" names no required attribute of data \"d\"; declare the attribute before the returns block",
         "\"of\" }"},
        {"data \"d\" { returns \"v\" { type = Int } }\n", "", nullptr},
    };
    // The last case is valid only with its template; run it apart.
    expect_errors(cases, std::size(cases) - 1);

    // Order matters in this body: the handle comes before the data kind that returns it, and the
    // required attribute before the returns block that refers to it. Swapping either pair gives
    // one of the errors listed above.
    scratch s("handle \"H\" { c = \"int\" }\ndata \"d\" {\n attribute \"of\" { type = String required = true }\n"
              " returns \"v\" { same_as = \"of\" }\n returns \"h\" { type = H }\n returns \"l\" { type = List of = UInt8 }\n}\n");
    s.dir.write("d.data.c.tmpl", "x");
    s.dir.write("d.data.support.c", "support");
    diag_capture diags;
    provider p;
    ASSERT_EQ(read_with(s.dir.path, "c", &p), 0) << diags.message();
    const ability_type &d = p.data_kinds[0];
    EXPECT_EQ(d.support, "support");
    EXPECT_EQ(d.returns[0].same_as, "of");
    // With same_as the type is that of the attribute's value, so the entry has no type of its own
    // and code is -1. Code that switches on code has to look at same_as first.
    EXPECT_EQ(d.returns[0].code, -1);
    EXPECT_EQ(d.returns[1].code, TYPE_HANDLE);
    EXPECT_EQ(d.returns[1].handle, "H");
    EXPECT_EQ(d.returns[2].code, TYPE_ARRAY);
    // UInt8 splits into the general code TYPE_INT and the width ROW_UINT8, and for a list both
    // describe the element.
    EXPECT_EQ(d.returns[2].element_code, TYPE_INT);
    EXPECT_EQ(d.returns[2].width, ROW_UINT8);
}

TEST(ProviderRead, AbilityChecks) {
    // Checks of a single setting point at that setting's value or name. Those that need the whole
    // ability, such as same_as without a matching VarRef attribute or a handler without a
    // template, point at the ability keyword.
    const error_case cases[] = {
        {"ability \"a\" { }\nability \"a\" { }\n", "ability \"a\" is declared twice in provider.qb", "ability"},
        {"ability \"a\" { placement = \"bottom\" }\n", "placement must be \"top\"", "\"bottom\""},
        {"ability \"a\" { produces = \"H\" }\n", "produces must name a handle, e.g. produces = Widget", "\"H\""},
        {"ability \"a\" { inside = [] }\n", "inside must be a list of ability names, e.g. [\"loop\"]", "[]"},
        {"ability \"a\" { colour = 1 }\n", "unknown setting \"colour\" in ability \"a\"", "colour"},
        {"ability \"a\" { attribute \"v\" { type = Expression same_as = \"t\" } }\n",
         "same_as = \"t\" names no VarRef attribute of ability \"a\"", "ability"},
        {"ability \"a\" { attribute \"h\" { type = AbilityList handler = true } }\n",
         "provider Fixture/tally has handler attributes but no handler.c.tmpl or a.h.handler.c.tmpl", "ability"},
        {"ability \"a\" { attribute \"r\" { type = Expression result_of = \"h\" } }\n",
         "result_of must name a handler attribute of ability a", "\"h\""},
        {"ability \"a\" { attribute \"s\" { type = String for_owner = \"box\" } }\n",
         "for_owner \"box\" names no ability of provider Fixture/tally", "\"box\""},
    };
    expect_errors(cases, std::size(cases));

    // Kept apart because it returns 2 and not 1. Widget is a bare word and so passes the form
    // check; the failure comes from finding no handle of that name. No position is compared, as at
    // is null.
    const error_case two[] = {
        {"ability \"a\" { produces = Widget }\n", "provider Fixture/tally: ability \"a\": produces names no handle", nullptr},
    };
    expect_errors(two, std::size(two), "c", 2);
}

TEST(ProviderRead, AbilityFilesAndHandlers) {
    scratch s("ability \"a\" {\n placement = \"top\"\n inside = [\"loop\"]\n"
              " attribute \"fmt\" { type = String }\n attribute \"raw\" { type = String }\n"
              " attribute \"on_done\" { type = AbilityList handler = true event_arg = true }\n"
              " attribute \"result\" { type = Expression result_of = \"on_done\" }\n}\n");
    // The +scanf suffix in the template is what sets the scanf flag on fmt. The attribute raw is
    // used without it and stays at 0, so the flag comes from template text and not from
    // provider.qb.
    s.dir.write("a.c.tmpl", "scanf({{fmt+scanf}}) {{raw}}");
    s.dir.write("a.item.c.tmpl", "item");
    // The attribute name in the middle of the file name ties the support text to that attribute,
    // which is why support_attr becomes "raw".
    s.dir.write("a.raw.support.c", "raw support");
    s.dir.write("a.on_done.handler.c.tmpl", "void f({{#state}}void *qb{{/state}}) {}");
    diag_capture diags;
    provider p;
    ASSERT_EQ(read_with(s.dir.path, "c", &p), 0) << diags.message();
    const ability_type &a = p.abilities[0];
    EXPECT_EQ(a.top, 1);
    EXPECT_EQ(a.inside, (std::vector<std::string>{"loop"}));
    EXPECT_EQ(a.item_template, "item");
    EXPECT_EQ(a.support, "raw support");
    EXPECT_EQ(a.support_attr, "raw");
    EXPECT_EQ(a.attrs[0].scanf, 1);
    EXPECT_EQ(a.attrs[1].scanf, 0);
    EXPECT_EQ(a.attrs[2].handler_template, "void f({{#state}}void *qb{{/state}}) {}");
    EXPECT_EQ(a.attrs[2].event_arg, 1);

    // A broken section in an ability's handler template is reported there.
    s.dir.write("a.on_done.handler.c.tmpl", "\n{{#other}}{{/other}}");
    diag_capture again;
    EXPECT_EQ(read_with(s.dir.path, "c", &p), 1);
    EXPECT_EQ(again.message(), "unknown section {{#other}} in a handler template; use state or event_arg");
    EXPECT_EQ(*again.first().file, s.dir.path + "/a.on_done.handler.c.tmpl");
    EXPECT_EQ(again.first().loc, loc_make(2, 1));
}

TEST(ProviderRead, TemplateSectionErrorsStopTheRead) {
    struct tmpl_case {
        const char *file;
        const char *text;
        const char *message;
    };
    // Unlike a missing template, one that exists but is malformed gives 1. A section is closed by
    // its first word alone, so {{#returns count}} wants {{/returns}}. The inverted form {{^state}}
    // is refused in a handler template although {{#state}} is accepted.
    const tmpl_case cases[] = {
        {"counter.c.tmpl", "{{/x}}", "{{/x}} closes no section"},
        {"tally.data.c.tmpl", "{{#returns count}}x", "section {{#returns count}} is never closed with {{/returns}}"},
        {"handler.c.tmpl", "{{^state}}{{/state}}", "unknown section {{^state}} in a handler template; use state or event_arg"},
        {"bump.item.c.tmpl", "{{#a}}", "section {{#a}} is never closed with {{/a}}"},
    };
    for (const tmpl_case &c : cases) {
        temp_folder dir;
        dir.copy_fixture("tally");
        dir.write(c.file, c.text);
        diag_capture diags;
        provider p;
        EXPECT_EQ(read_with(dir.path, "c", &p), 1) << c.file;
        EXPECT_EQ(diags.message(), c.message);
        // The report names the template that holds the mistake, so each case has to carry the
        // exact file name it writes.
        EXPECT_EQ(*diags.first().file, dir.path + "/" + c.file);
    }
}

}  // namespace
