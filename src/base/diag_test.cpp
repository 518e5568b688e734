/*
 * Checks the exact text of error blocks, the records kept in JSON mode, muting, the renaming of
 * staged provider files and the choice of suggestions. The reporting tests share global state, so
 * their fixture resets it before and after each one. Printed text is captured from standard error
 * and compared whole, while JSON tests read diag_list.
 */
#include "base/diag.h"

#include <gtest/gtest.h>

namespace {

struct DiagFixture : ::testing::Test {
    // diag_reset does not touch json_mode, so it is cleared separately; otherwise a JSON test
    // would silence the printing tests after it.
    void SetUp() override { diag_reset(); json_mode = false; }
    void TearDown() override { diag_reset(); json_mode = false; }
};

// Takes a plain function pointer, so the lambdas passed in cannot capture locals. The capture
// works on the file descriptor and therefore also sees text sent with write.
std::string report_text(void (*fn)()) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(DiagFixture, PrintsErrorBlocks) {
    EXPECT_EQ(report_text([] { diag_error("main.qb", loc_make(4, 1), "ability", "unknown block type \"%s\"", "abilty"); }),
              "Error: unknown block type \"abilty\"\n  on main.qb line 4, column 1\n  Did you mean \"ability\"?\n");
    EXPECT_EQ(report_text([] { diag_error_hint("a.qb", loc_make(2, 7), "add quotes", "bad %d", 3); }),
              "Error: bad 3\n  on a.qb line 2, column 7\n  Hint: add quotes\n");
    EXPECT_EQ(report_text([] { diag_error_noloc("plain"); }), "Error: plain\n");
    EXPECT_EQ(report_text([] { diag_error("x.qb", 0, nullptr, "no place"); }),
              "Error: no place\n  on x.qb line 0, column 0\n");
    EXPECT_TRUE(diag_list.empty());
}

TEST_F(DiagFixture, JsonModeCollectsRecordsAndPrintsNothing) {
    json_mode = true;
    std::string out = report_text([] {
        diag_error("main.qb", loc_make(3, 9), "color", "unknown %s", "colr");
        diag_error_noloc("bare");
        // Muting is a count, raised and lowered around one report; that report must be missing
        // from the list, which leaves two records.
        diag_muted++;
        diag_error_noloc("muted");
        diag_muted--;
    });
    EXPECT_EQ(out, "");
    // An ASSERT ends the test here if the size is wrong, before the indexing below could run past
    // the list.
    ASSERT_EQ(diag_list.size(), 2u);
    EXPECT_EQ(diag_list[0].message, "unknown colr");
    EXPECT_EQ(diag_list[0].hint, std::optional<std::string>("color"));
    EXPECT_EQ(diag_list[0].file, std::optional<std::string>("main.qb"));
    EXPECT_EQ(loc_line(diag_list[0].loc), 3u);
    EXPECT_EQ(loc_column(diag_list[0].loc), 9u);
    EXPECT_EQ(diag_list[1].message, "bare");
    EXPECT_FALSE(diag_list[1].hint.has_value());
    EXPECT_FALSE(diag_list[1].file.has_value());
    EXPECT_EQ(diag_list[1].loc, 0u);
}

TEST_F(DiagFixture, MutedPrintsNothing) {
    diag_muted = 1;
    EXPECT_EQ(report_text([] { diag_error_noloc("quiet"); }), "");
    diag_muted = 0;
}

TEST_F(DiagFixture, StagedProviderFilesShownUnderTheirName) {
    diag_install_folder = "/tmp/stage";
    diag_install_label = "Team/widgets 1.2.0";
    diag_install_local = false;
    EXPECT_EQ(report_text([] { diag_error("/tmp/stage/provider.qb", loc_make(1, 2), nullptr, "m"); }),
              "Error: m\n  on provider.qb of Team/widgets 1.2.0 line 1, column 2\n");
    diag_install_local = true;
    diag_install_label = "../local/widgets";
    EXPECT_EQ(report_text([] { diag_error("/tmp/stage/a/b.c.tmpl", loc_make(1, 2), nullptr, "m"); }),
              "Error: m\n  on ../local/widgets/a/b.c.tmpl line 1, column 2\n");
    // Only a real child of the folder is renamed.
    EXPECT_EQ(report_text([] { diag_error("/tmp/stagex/provider.qb", loc_make(1, 2), nullptr, "m"); }),
              "Error: m\n  on /tmp/stagex/provider.qb line 1, column 2\n");
}

TEST(DidYouMean, NearestCandidate) {
    struct Row { const char *word; std::vector<std::string> candidates; const char *want; };
    // "vale" is one insertion from both "valve" and "value", so the earlier one wins. "abcdef"
    // needs three edits, one too many, and an empty word can never have a distance below its
    // length of 0.
    const Row rows[] = {
        {"colr", {"colour", "color", "collar"}, "color"},
        {"ab", {"abc", "xy"}, "abc"},
        {"a", {"b"}, nullptr},
        {"a", {"a"}, "a"},
        {"", {"", "a"}, nullptr},
        {"abcdef", {"abcxyz"}, nullptr},
        {"Value", {"value"}, "value"},
        {"word", {}, nullptr},
        {"vale", {"valve", "value"}, "valve"},
    };
    for (const Row &r : rows) {
        const char *got = did_you_mean(r.word, r.candidates);
        if (!r.want)
            EXPECT_EQ(got, nullptr) << r.word;
        else
            EXPECT_STREQ(got, r.want) << r.word;
    }
}
