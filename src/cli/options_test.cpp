/*
 * Tests options_parse through whole command lines. The parse helpers build an argv, run the parser
 * with diagnostics collected instead of printed, and return the status, the options and the first
 * message. One table covers refused command lines with their exact messages; the other tests check
 * the stored values, including defaults, repeated options and limits.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/diag.h"

namespace {

struct parsed {
    int status;
    command_options opts;
    std::string error;  // first collected message, empty when none
};

// Keeps the argument texts alive for the borrowed pointers in the options.
struct argv_holder {
    // ptrs points into the characters of words, so words must not change once ptrs is filled.
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    explicit argv_holder(std::vector<std::string> w) : words(std::move(w)) {
        // The program name goes in before any pointer is taken, because inserting at the front
        // moves the strings. The subcommand word thus lands at index 1.
        words.insert(words.begin(), "quillbay");
        for (auto &s : words) ptrs.push_back(s.data());
        // Stands for the null entry that ends a real argv; the tests of "--" depend on it.
        ptrs.push_back(nullptr);
    }
};

// Clears the shared diagnostic list before and after the run, so no message leaks from one parse
// into the next. The message is copied into the result before the final reset.
parsed parse(argv_holder &args) {
    diag_reset();
    json_mode = true;  // collect the errors instead of printing them
    parsed p;
    // The count leaves out the closing null, as argc does, and 1 is the index of the subcommand
    // word.
    p.status = options_parse((int)args.words.size(), args.ptrs.data(), 1, &p.opts);
    json_mode = false;
    if (!diag_list.empty()) p.error = diag_list[0].message;
    // A failed parse should report one message, not a specific one followed by a general one.
    EXPECT_LE(diag_list.size(), 1u);
    diag_reset();
    return p;
}

parsed parse(std::vector<std::string> words) {
    // The returned options borrow their texts from the holder, so holders stay alive for the rest
    // of the run. Each has its own allocation, so growth of the vector does not move it.
    static std::vector<std::unique_ptr<argv_holder>> keep;
    keep.push_back(std::make_unique<argv_holder>(std::move(words)));
    return parse(*keep.back());
}

// Each row pairs a command line with the one message it must give. The rows before the cross-check
// comment fail while an argument is being read; those after it read fully and then fail in the
// command's check.
TEST(OptionsTest, RejectedArguments) {
    struct row {
        std::vector<std::string> args;
        std::string error;
    };
    // r0 to r15 fill the 16 replace slots, so r16 is the first one refused.
    std::vector<std::string> seventeen = {"apply", "-source"};
    for (int i = 0; i < 17; i++) seventeen.push_back("-replace=r" + std::to_string(i));
    const row rows[] = {
        {{"apply", "-json"}, "unknown option \"-json\" for \"apply\""},
        {seventeen, "unknown option \"-replace=r16\" for \"apply\""},
        {{"apply", "-replace="}, "unknown option \"-replace=\" for \"apply\""},
        {{"apply", "a.plan", "b.plan"}, "unknown option \"b.plan\" for \"apply\""},
        {{"show", "a", "b"}, "unknown option \"b\" for \"show\""},
        {{"state", "rm", "a", "b", "c"}, "unknown option \"c\" for \"state\""},
        {{"validate", "-environment="}, "unknown option \"-environment=\" for \"validate\""},
        {{"plan", "-out="}, "unknown option \"-out=\" for \"plan\""},
        {{"test", "-filter="}, "unknown option \"-filter=\" for \"test\""},
        {{"fmt", "-environment=x"}, "unknown option \"-environment=x\" for \"fmt\""},
        {{"environment", "-json"}, "unknown option \"-json\" for \"environment\""},
        {{"init", "-upgrade=1"}, "unknown option \"-upgrade=1\" for \"init\""},
        {{"bind", "a.bind.qb", "b.bind.qb"}, "unknown option \"b.bind.qb\" for \"bind\""},
        {{"bind", "-header="}, "unknown option \"-header=\" for \"bind\""},
        {{"graph", "-depth=1234567"}, "unknown option \"-depth=1234567\" for \"graph\""},
        {{"graph", "-depth=1a"}, "unknown option \"-depth=1a\" for \"graph\""},
        {{"graph", "-depth="}, "unknown option \"-depth=\" for \"graph\""},
        {{"graph", "-format=svg"}, "unknown option \"-format=svg\" for \"graph\""},
        {{"graph", "word"}, "unknown option \"word\" for \"graph\""},
        {{"plna", "-x"}, "unknown option \"-x\" for \"plna\""},
        {{"schema", "a", "b"}, "schema takes at most one KIND, got \"b\" after \"a\""},
        {{"schema", "-provider="}, "-provider needs a source, e.g. -provider=Quillbay/c"},
        // cross-checks
        {{"graph", "-environment=prod"},
         "unknown option \"-environment=prod\" for \"graph\"; it applies to -changed and -impact"},
        {{"graph", "-json", "-format=mermaid"}, "-json cannot be combined with -format"},
        {{"graph", "-json", "-depth=2"},
         "-depth applies to the drawing and its flowchart (-format=text, the default, and -format=flowchart), "
         "-ascii to the drawing"},
        {{"graph", "-format=laneflow", "-depth=0"},
         "-depth applies to the drawing and its flowchart (-format=text, the default, and -format=flowchart), "
         "-ascii to the drawing"},
        {{"graph", "-format=flowchart", "-ascii"},
         "-depth applies to the drawing and its flowchart (-format=text, the default, and -format=flowchart), "
         "-ascii to the drawing"},
        {{"graph", "-json", "-ascii"},
         "-depth applies to the drawing and its flowchart (-format=text, the default, and -format=flowchart), "
         "-ascii to the drawing"},
        {{"state", "-json"}, "-json works with state list and state show only"},
        {{"state", "rm", "a", "-json"}, "-json works with state list and state show only"},
        {{"apply", "-out=dist"}, "-out needs -source or -binary"},
    };
    for (const row &r : rows) {
        parsed p = parse(r.args);
        std::string shown;
        // Joins the arguments so that a failure says which row it came from.
        for (auto &a : r.args) shown += a + " ";
        EXPECT_EQ(p.status, 1) << shown;
        EXPECT_EQ(p.error, r.error) << shown;
    }
}

// Fills every apply option at once, with -replace at its limit of 16, then checks the two forms of
// an absent program argument list.
TEST(OptionsTest, ApplyOptions) {
    std::vector<std::string> args = {"apply", "saved.plan", "-binary", "-no-run", "-out=dist"};
    for (int i = 0; i < 16; i++) args.push_back("-replace=ability.print.p" + std::to_string(i));
    // "-x" is no apply option; it passes only because reading stops at "--".
    args.insert(args.end(), {"--", "-x", "y"});
    parsed p = parse(args);
    ASSERT_EQ(p.status, 0) << p.error;
    const apply_options &a = p.opts.apply;
    EXPECT_STREQ(a.plan_file, "saved.plan");
    EXPECT_EQ(a.binary, 1);
    EXPECT_EQ(a.source, 0);
    EXPECT_EQ(a.no_run, 1);
    EXPECT_STREQ(a.out_dir, "dist");
    // Stops the test on a wrong count, before the entries are read as strings.
    ASSERT_EQ(a.replace_count, 16);
    EXPECT_STREQ(a.replace[0], "ability.print.p0");
    EXPECT_STREQ(a.replace[15], "ability.print.p15");
    ASSERT_NE(a.program_args, nullptr);
    EXPECT_STREQ(a.program_args[0], "-x");
    EXPECT_STREQ(a.program_args[1], "y");
    // The list ends at argv's own null entry, since program_args points into argv and is not a
    // copy.
    EXPECT_EQ(a.program_args[2], nullptr);

    // "--" last gives an empty list; without it there is none; -out defaults to "out".
    p = parse({"apply", "-source", "--"});
    ASSERT_EQ(p.status, 0);
    // Must be non-null here, unlike the plain "apply" below, where no "--" was given.
    ASSERT_NE(p.opts.apply.program_args, nullptr);
    EXPECT_EQ(p.opts.apply.program_args[0], nullptr);
    EXPECT_STREQ(p.opts.apply.out_dir, "out");
    p = parse({"apply"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.opts.apply.program_args, nullptr);
    EXPECT_STREQ(p.opts.apply.out_dir, "out");
    EXPECT_EQ(p.opts.apply.plan_file, nullptr);
}

// Covers options taken through the command groups alongside those of each command's own reader.
TEST(OptionsTest, AcceptedOptions) {
    parsed p = parse({"plan", "-json", "-json", "-detailed-exitcode", "-out=p.plan", "-environment=a",
                      "-environment=b"});
    ASSERT_EQ(p.status, 0) << p.error;
    // The second -json is harmless: the flag is set to 1, not counted.
    EXPECT_EQ(p.opts.json, 1);
    EXPECT_EQ(p.opts.detailed_exitcode, 1);
    EXPECT_STREQ(p.opts.plan_out, "p.plan");
    // A repeated text option keeps the last value, so b replaces a.
    EXPECT_STREQ(p.opts.environment, "b");

    p = parse({"state", "show", "ability.print.a", "-json"});
    ASSERT_EQ(p.status, 0) << p.error;
    // "-json" after the words is not counted as a word, and it passes the state check because
    // words[0] is "show".
    EXPECT_EQ(p.opts.word_count, 2);
    EXPECT_STREQ(p.opts.words[0], "show");
    EXPECT_STREQ(p.opts.words[1], "ability.print.a");

    p = parse({"state", "mv", "a", "b"});
    ASSERT_EQ(p.status, 0) << p.error;
    // Three words fill every slot; a table row above shows the next one being refused.
    EXPECT_EQ(p.opts.word_count, 3);

    p = parse({"schema", "print", "-provider=Quillbay/c", "-json"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_STREQ(p.opts.schema_kind, "print");
    EXPECT_STREQ(p.opts.schema_provider, "Quillbay/c");

    p = parse({"bind", "-header=zlib.h", "-package=zlib"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_STREQ(p.opts.bind_header, "zlib.h");
    EXPECT_STREQ(p.opts.bind_package, "zlib");
    // The parser accepts bind without a file and leaves the pointer null.
    EXPECT_EQ(p.opts.bind_file, nullptr);

    p = parse({"init", "-upgrade", "-json"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.opts.upgrade, 1);
    p = parse({"destroy", "-auto-approve", "-environment=x"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.opts.auto_approve, 1);
    p = parse({"fmt", "-check"});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.opts.fmt_check, 1);
    p = parse({"test", "-filter=smoke"});
    ASSERT_EQ(p.status, 0);
    EXPECT_STREQ(p.opts.test_filter, "smoke");
}

// Covers the combinations check_graph_options must let through, and the defaults that mark an
// option as not given.
TEST(OptionsTest, GraphOptions) {
    parsed p = parse({"graph", "-impact", "-changed", "-environment=prod", "-format=flowchart", "-depth=0"});
    ASSERT_EQ(p.status, 0) << p.error;
    // -changed comes second here and still does not lower the view from impact.
    EXPECT_EQ(p.opts.graph_view, GRAPH_VIEW_IMPACT);
    EXPECT_STREQ(p.opts.environment, "prod");
    EXPECT_EQ(p.opts.graph_format, GRAPH_FORMAT_FLOWCHART);
    EXPECT_EQ(p.opts.graph_format_given, 1);
    // Zero is a real depth, distinct from the -1 default, and the flowchart format allows it.
    EXPECT_EQ(p.opts.graph_depth, 0);

    p = parse({"graph", "-changed", "-ascii", "-depth=123456"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_EQ(p.opts.graph_view, GRAPH_VIEW_CHANGED);
    EXPECT_EQ(p.opts.graph_ascii, 1);
    // Six digits is the longest depth accepted; the rejected table tries seven.
    EXPECT_EQ(p.opts.graph_depth, 123456);
    EXPECT_EQ(p.opts.graph_format, GRAPH_FORMAT_TEXT);
    // The format is text by default, yet it must not count as given.
    EXPECT_EQ(p.opts.graph_format_given, 0);

    p = parse({"graph", "-json", "-changed"});
    ASSERT_EQ(p.status, 0) << p.error;
    // The untouched -1 is what lets -json pass the depth check.
    EXPECT_EQ(p.opts.graph_depth, -1);
    // Naming the default format explicitly must still allow -ascii.
    p = parse({"graph", "-format=text", "-ascii"});
    ASSERT_EQ(p.status, 0) << p.error;
}

}  // namespace
