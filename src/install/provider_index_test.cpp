/*
 * Checks index validation by building small index texts, often one valid text with a single edit,
 * and comparing the exact error message. validate runs the parser and returns that message, or an
 * empty string for an accepted index, so one table column covers both outcomes. The rollback test
 * first keeps an accepted index and its bytes, then passes both back in as the previous state.
 * index_reverifying is a global that switches off the clock rule, so a test that sets it must put
 * it back to 0.
 */
#include "install/provider_index.h"

#include <gtest/gtest.h>

#include "install/test_support.h"
#include "install/trust_roots.h"

namespace {

const std::string D(64, 'a');
const std::string TODAY = day_text(0);

// Only the first match changes, and a pattern that is not found returns the text as it was. Keep
// the patterns in step with what entry_json and index_json write, or a row tests the unedited
// text.
std::string replace_once(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A root shaped like the built-in one (no namespace list) with made-up keys.
trust_root builtin_like() {
    trust_root root;
    root.label = "Quillbay";
    root.key_labels = {"quillbay-index-2026-primary", "quillbay-index-2026-standby"};
    root.keys.resize(2);
    root.min_serial = 7;
    return root;
}

trust_root enterprise(const std::vector<std::string> &namespaces) {
    trust_root root;
    root.label = "acme";
    root.key_labels = {"acme#0123456789abcdef"};
    root.keys.resize(1);
    root.namespaces = namespaces;
    return root;
}

// Returns the error message, or an empty string when the index is accepted, and checks what must
// hold for either outcome. out_keep is written only on success. prev and prev_text belong
// together, since the previous bytes are compared as well as the parsed index.
std::string validate(const trust_root &root, const std::string &text, const provider_index *prev = nullptr,
                     const std::string &prev_text = "", provider_index *out_keep = nullptr) {
    provider_index out;
    std::string error;
    // The 0 after the sizes is the position of the signing key in key_labels: revoking
    // quillbay-index-2026-primary therefore hits the signer, while revoking the standby key does
    // not. Text goes in as pointer and length, so a NUL byte inside it reaches the validator.
    int rc = index_parse_validate(&root, prev, prev_text.data(), prev_text.size(), text.data(), text.size(), 0, &out,
                                  &error);
    if (rc == 0) {
        EXPECT_TRUE(error.empty());
        if (out_keep) *out_keep = out;
        return "";
    }
    EXPECT_EQ(rc, -1);
    // A refused index must leave the output empty, so that no approval, revocation or serial from
    // it can be used by mistake.
    EXPECT_TRUE(out.entries.empty() && out.revoked.empty() && out.revoked_keys.empty() && out.serial == 0);
    EXPECT_FALSE(error.empty());
    return error;
}

struct rule_case {
    const char *name;
    std::string text;
    std::string error;  // empty: accepted
};

// A row breaks a rule or sits just inside it. Messages that start with p are about the form of the
// text; the others come from well-formed texts that fail on what they list, their serial, their
// date or their signing key.
TEST(IndexParseValidate, FormRulesOfTheBuiltInRoot) {
    const std::string ok_entry = entry_json("Acme/widgets", "1.0.0");
    // Serial 9 is above the root's minimum of 7 and the date is today, so an edited copy fails
    // only for its edit.
    const std::string base = index_json(9, TODAY, ok_entry);
    std::string big = base;
    // Blanks after the document are allowed, as the second row shows, so padding to 4194305 bytes
    // leaves the size limit of 4194304 as the only reason to refuse.
    big.append(INDEX_TEXT_LIMIT + 1 - big.size(), ' ');
    std::string with_nul = base;
    with_nul[with_nul.size() - 1] = '\0';
    std::string keys17;
    for (int i = 0; i < 17; i++) keys17 += std::string(i ? "," : "") + "\"k" + std::to_string(i) + "\"";
    const std::string p = "is malformed: ";

    // Neighbouring rows mark where a rule ends. Format may be written 1.0, but serial must be
    // plain digits, so 9.0 and 9e0 are refused although both equal 9. 2147483648 is one above the
    // highest serial. An issue date two days ahead passes and three days ahead does not. Acme/a
    // and acme/a count as the same source, both for duplicates and for approved against revoked.
    // Private entries pass under Quillbay but not under Acme.
    const rule_case cases[] = {
        {"valid", base, ""},
        {"trailing blanks", base + " \t\r\n", ""},
        {"format written 1.0", replace_once(base, "\"format\": 1", "\"format\": 1.0"), ""},
        {"leap day 2024", index_json(9, "2024-02-29"), ""},
        {"strip 3 and needs", index_json(9, TODAY, entry_json("Acme/a", "1.0.0", "\"needs\": \"0.1.0\"")), ""},
        {"private Quillbay entry",
         index_json(9, TODAY, replace_once(entry_json("Quillbay/a", "1.0.0"), "accessible", "private")), ""},
        {"too large", big, p + "larger than 4194304 bytes"},
        {"NUL byte", with_nul, p + "contains a NUL byte"},
        {"NUL escape", index_json(9, TODAY, "", "", "\"a\\u0000b\""), p + "contains a NUL escape"},
        {"not JSON", "{\"format\": 1,", p + "not valid JSON"},
        {"data after the document", base + "x", p + "not valid JSON"},
        {"not an object", "[1]", p + "top level must hold exactly format, serial, issued, providers, revoked, revoked_keys"},
        {"missing key", replace_once(base, "\"revoked_keys\": []", "\"x\": []"),
         p + "top level must hold exactly format, serial, issued, providers, revoked, revoked_keys"},
        {"repeated key", replace_once(base, "\"format\": 1,", "\"format\": 1, \"format\": 1,"),
         p + "top level must hold exactly format, serial, issued, providers, revoked, revoked_keys"},
        {"format string", replace_once(base, "\"format\": 1", "\"format\": \"1\""), p + "format must be 1"},
        {"format 2", replace_once(base, "\"format\": 1", "\"format\": 2"), p + "format must be 1"},
        {"serial 7.0", replace_once(base, "\"serial\": 9", "\"serial\": 9.0"),
         p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial 9e0", replace_once(base, "\"serial\": 9", "\"serial\": 9e0"),
         p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial 09", replace_once(base, "\"serial\": 9", "\"serial\": 09"),
         p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial string", replace_once(base, "\"serial\": 9", "\"serial\": \"9\""),
         p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial 0", index_json(0, TODAY), p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial too big", index_json(2147483648LL, TODAY),
         p + "serial must be a plain whole number from 1 to 2147483647"},
        {"serial negative", index_json(-9, TODAY), p + "serial must be a plain whole number from 1 to 2147483647"},
        {"issued 2019", index_json(9, "2019-12-31"), p + "issued must be a date like 2026-11-27"},
        {"issued not a leap day", index_json(9, "2026-02-29"), p + "issued must be a date like 2026-11-27"},
        {"issued with time", index_json(9, "2026-01-01T00"), p + "issued must be a date like 2026-11-27"},
        {"providers not a list",
         "{\"format\": 1, \"serial\": 9, \"issued\": \"" + TODAY +
             "\", \"providers\": {}, \"revoked\": [], \"revoked_keys\": []}",
         p + "providers, revoked or revoked_keys is not a list or too long"},
        {"seventeen revoked keys", index_json(9, TODAY, "", "", keys17),
         p + "providers, revoked or revoked_keys is not a list or too long"},
        {"entry with extra key", index_json(9, TODAY, entry_json("Acme/a", "1.0.0", "\"note\": \"x\"")),
         p + "providers[0] must hold exactly source, version, digest, access, url, sha256, strip and optionally needs"},
        {"entry without strip", index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), ", \"strip\": 0", "")),
         p + "providers[0] must hold exactly source, version, digest, access, url, sha256, strip and optionally needs"},
        {"source without slash", index_json(9, TODAY, ok_entry + "," + entry_json("Acme", "1.0.0")),
         p + "providers[1].source is not valid"},
        {"source with two slashes", index_json(9, TODAY, entry_json("Acme/a/b", "1.0.0")),
         p + "providers[0].source is not valid"},
        {"source with a dot", index_json(9, TODAY, entry_json("Acme/a.b", "1.0.0")),
         p + "providers[0].source is not valid"},
        {"version of two parts", index_json(9, TODAY, entry_json("Acme/a", "1.0")),
         p + "providers[0].version is not valid"},
        {"version with leading zero", index_json(9, TODAY, entry_json("Acme/a", "01.0.0")),
         p + "providers[0].version is not valid"},
        {"uppercase digest", index_json(9, TODAY, entry_json("Acme/a", "1.0.0", "", std::string(64, 'A'))),
         p + "providers[0].digest is not 64 lowercase hex digits"},
        {"short sha256", index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), std::string(64, 'b'), "bb")),
         p + "providers[0].sha256 is not 64 lowercase hex digits"},
        {"access public", index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), "accessible", "public")),
         p + "providers[0].access must be accessible or private"},
        {"url with query", index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), ".tar.gz", ".tar.gz?x=1")),
         p + "providers[0].url is not a plain https URL"},
        {"strip 1", index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), "\"strip\": 0", "\"strip\": 1")),
         p + "providers[0].strip must be 0 or 3"},
        {"needs of two parts", index_json(9, TODAY, entry_json("Acme/a", "1.0.0", "\"needs\": \"0.1\"")),
         p + "providers[0].needs must be a version like 0.1.0"},
        {"revoked with extra key", index_json(9, TODAY, "", "{\"source\": \"Acme/a\", \"version\": \"1.0.0\", \"x\": 1}"),
         p + "revoked[0] must be a valid {source, version}"},
        {"revoked bad version", index_json(9, TODAY, "", "{\"source\": \"Acme/a\", \"version\": \"1\"}"),
         p + "revoked[0] must be a valid {source, version}"},
        {"empty revoked key", index_json(9, TODAY, "", "", "\"\""), p + "revoked_keys holds a non-identifier"},
        {"listed twice ignoring case",
         index_json(9, TODAY, entry_json("Acme/a", "1.0.0") + "," + entry_json("acme/a", "1.0.0")),
         p + "acme/a 1.0.0 is listed twice"},
        {"revoked twice",
         index_json(9, TODAY, "",
                    "{\"source\": \"Acme/a\", \"version\": \"1.0.0\"},{\"source\": \"Acme/a\", \"version\": \"1.0.0\"}"),
         p + "Acme/a 1.0.0 is revoked twice"},
        {"approved and revoked",
         index_json(9, TODAY, entry_json("Acme/a", "1.0.0"), "{\"source\": \"ACME/a\", \"version\": \"1.0.0\"}"),
         p + "ACME/a 1.0.0 is both approved and revoked"},
        {"signed with a revoked key", index_json(9, TODAY, "", "", "\"quillbay-index-2026-primary\""),
         "signed with revoked key quillbay-index-2026-primary"},
        {"revokes the other key only", index_json(9, TODAY, "", "", "\"quillbay-index-2026-standby\""), ""},
        {"private community entry",
         index_json(9, TODAY, replace_once(entry_json("Acme/a", "1.0.0"), "accessible", "private")),
         "lists a private entry outside Quillbay (Acme/a); community providers are accessible"},
        {"C namespace", index_json(9, TODAY, entry_json("C/zlib", "1.0.0")),
         "lists C/zlib outside the namespaces it may approve"},
        {"quillbay in another case", index_json(9, TODAY, "", "{\"source\": \"quillbay/c\", \"version\": \"1.0.0\"}"),
         "lists quillbay/c outside the namespaces it may approve"},
        {"issued three days ahead", index_json(9, day_text(3)),
         "issued " + day_text(3) + ", which is in the future (this machine's date is " + TODAY +
             "); check this machine's clock"},
        {"issued two days ahead", index_json(9, day_text(2)), ""},
        {"serial below the minimum", index_json(6, TODAY), "serial 6 is below this CLI's minimum 7"},
    };
    trust_root root = builtin_like();
    for (const rule_case &c : cases) {
        EXPECT_EQ(validate(root, c.text), c.error) << c.name;
    }
}

// An enterprise root follows other rules than the built-in one: private entries are accepted
// inside its namespaces, and revoking a key is refused outright, even for the root's own key
// label.
TEST(IndexParseValidate, EnterpriseRoots) {
    trust_root root = enterprise({"Acme", "tools"});
    // Namespaces match in full and ignoring case: acme/a and TOOLS/x belong to the list, while
    // Acmex/a does not, although it begins with Acme. Revocations are held to the same list as
    // approvals.
    const rule_case cases[] = {
        {"private entry in its namespace",
         index_json(1, TODAY, replace_once(entry_json("acme/a", "1.0.0"), "accessible", "private")), ""},
        {"namespace of its list in another case", index_json(1, TODAY, entry_json("TOOLS/x", "2.0.0")), ""},
        {"revokes a key", index_json(1, TODAY, "", "", "\"acme#0123456789abcdef\""),
         "an enterprise index cannot revoke keys"},
        {"foreign namespace", index_json(1, TODAY, entry_json("Other/x", "1.0.0")),
         "lists Other/x outside the namespaces it may approve"},
        {"foreign revoked release", index_json(1, TODAY, "", "{\"source\": \"Acmex/a\", \"version\": \"1.0.0\"}"),
         "lists Acmex/a outside the namespaces it may approve"},
    };
    for (const rule_case &c : cases) EXPECT_EQ(validate(root, c.text), c.error) << c.name;
}

TEST(IndexParseValidate, KeepsSortedCopies) {
    provider_index out;
    // Entries go in as Zed/a, acme/b, Acme/a and must come out as Acme/a, acme/b, Zed/a. The mixed
    // case matters: plain byte order would put Zed/a second, because an uppercase Z sorts before a
    // lowercase a.
    std::string text = index_json(9, "2026-03-01",
                                  entry_json("Zed/a", "1.0.0", "\"needs\": \"0.1.0\"") + "," +
                                      replace_once(replace_once(entry_json("acme/b", "2.0.0"), "\"strip\": 0",
                                                                "\"strip\": 3"),
                                                   "accessible", "accessible") +
                                      "," + entry_json("Acme/a", "1.0.0"),
                                  "{\"source\": \"Acme/old\", \"version\": \"0.9.0\"}", "\"k1\"");
    ASSERT_EQ(validate(builtin_like(), text, nullptr, "", &out), "");
    EXPECT_EQ(out.serial, 9);
    EXPECT_STREQ(date_format_days(out.issued), "2026-03-01");
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].source, "Acme/a");
    EXPECT_EQ(out.entries[1].source, "acme/b");
    EXPECT_EQ(out.entries[1].strip, 3);
    EXPECT_EQ(out.entries[2].needs, std::optional<std::string>("0.1.0"));
    EXPECT_EQ(out.entries[0].url, "https://dl.example.com/Acme/a-1.0.0.tar.gz");
    // The lookup ignores case in the source but needs the exact version, and it works on the
    // revoked list too.
    EXPECT_TRUE(index_entry_find(out.entries, "ACME/A", "1.0.0"));
    EXPECT_FALSE(index_entry_find(out.entries, "Acme/a", "1.0.1"));
    EXPECT_TRUE(index_entry_find(out.revoked, "acme/OLD", "0.9.0"));
    EXPECT_EQ(out.revoked_keys, std::vector<std::string>{"k1"});
    index_free(&out);
    EXPECT_TRUE(out.entries.empty());
    // The reset date is -1, which date_parse_days also returns for an invalid date. Zero would not
    // do, as it is the number of a real day, 1970-01-01.
    EXPECT_EQ(out.issued, -1);
}

TEST(IndexParseValidate, ClockRuleIsSkippedWhileReverifying) {
    std::string text = index_json(9, day_text(3));
    trust_root root = builtin_like();
    // Shows first that the clock rule refuses this text, so the acceptance below can only come
    // from the flag.
    EXPECT_NE(validate(root, text), "");
    index_reverifying = 1;
    EXPECT_EQ(validate(root, text), "");
    // Left at 1, the flag would make the row issued three days ahead pass validation if that test
    // ran later in the same process.
    index_reverifying = 0;
}

// Serial and issue date may not go back, and approvals, revocations and revoked keys may not
// vanish. An approval can leave only by turning into a revocation under a newer serial, as the
// third row does with Acme/a.
TEST(IndexParseValidate, RollbackRulesAgainstThePreviousIndex) {
    trust_root root = builtin_like();
    const std::string a = entry_json("Acme/a", "1.0.0");
    const std::string b = entry_json("Acme/b", "1.0.0", "\"needs\": \"0.1.0\"");
    const std::string rev_c = "{\"source\": \"Acme/c\", \"version\": \"1.0.0\"}";
    // Serial 8 leaves room for an older serial, 7, that still meets the root's minimum of 7, so
    // that row is refused by the rollback rule and not by the minimum.
    const std::string prev_text = index_json(8, "2026-03-10", a + "," + b, rev_c, "\"old-key\"");
    provider_index prev;
    ASSERT_EQ(validate(root, prev_text, nullptr, "", &prev), "");

    const std::string rev_a = "{\"source\": \"Acme/a\", \"version\": \"1.0.0\"}";
    // An equal serial needs identical bytes: one extra blank before "issued" keeps the JSON
    // meaning and is still refused. A newer serial may carry the same issue date. The row
    // approving acme/c again also drops its revocation, and the expected message shows that the
    // new approval is reported first, in the previous index's spelling.
    const rule_case cases[] = {
        {"same bytes again", prev_text, ""},
        {"newer serial keeping everything", index_json(9, "2026-03-10", a + "," + b, rev_c, "\"old-key\""), ""},
        {"newer serial revoking a release", index_json(9, "2026-03-11", b, rev_a + "," + rev_c, "\"old-key\""), ""},
        {"older serial", index_json(7, "2026-03-10", a + "," + b, rev_c, "\"old-key\""),
         "serial 7 is older than the verified serial 8"},
        {"older issue date", index_json(9, "2026-03-09", a + "," + b, rev_c, "\"old-key\""),
         "issued 2026-03-09 is older than the verified index's 2026-03-10"},
        {"same serial, one byte changed", replace_once(prev_text, "\"issued\"", " \"issued\""),
         "serial 8 was already verified with different content"},
        {"drops a revoked key", index_json(9, "2026-03-10", a + "," + b, rev_c),
         "drops revoked key old-key"},
        {"changes a digest",
         index_json(9, "2026-03-10", entry_json("Acme/a", "1.0.0", "", std::string(64, 'c')) + "," + b, rev_c,
                    "\"old-key\""),
         "Acme/a 1.0.0 changes the digest of an approved version"},
        {"changes the needs",
         index_json(9, "2026-03-10", a + "," + entry_json("Acme/b", "1.0.0"), rev_c, "\"old-key\""),
         "Acme/b 1.0.0 changes the needs of an approved version"},
        {"drops a release without revoking it", index_json(9, "2026-03-10", b, rev_c, "\"old-key\""),
         "drops Acme/a 1.0.0 without revoking it"},
        {"approves a revoked release again",
         index_json(9, "2026-03-10", a + "," + b + "," + entry_json("acme/c", "1.0.0"), "", "\"old-key\""),
         "Acme/c 1.0.0 was revoked and cannot be approved again"},
        {"drops a revocation", index_json(9, "2026-03-10", a + "," + b, "", "\"old-key\""),
         "drops the revocation of Acme/c 1.0.0"},
    };
    for (const rule_case &c : cases) EXPECT_EQ(validate(root, c.text, &prev, prev_text), c.error) << c.name;
}

// The check reads the raw text because a parsed number no longer shows how it was written: 12 and
// 12.0 give the same value. Blanks around the colon are fine, and a string value "serial" is not
// taken for the key. Something must follow the number, so an input ending right after 12 fails.
TEST(IndexHelpers, SerialIsPlain) {
    const struct {
        const char *text;
        int plain;
    } cases[] = {
        {"{\"serial\": 12}", 1},
        {"{\"serial\"\n:\t12\n,", 1},
        {"{\"note\": \"serial\", \"serial\": 3}", 1},
        {"{\"serial\": 12.0}", 0},
        {"{\"serial\": 1e1}", 0},
        {"{\"serial\": -1}", 0},
        {"{\"serial\": 012}", 0},
        {"{\"serial\": 12345678901}", 0},
        {"{\"serial\": 12", 0},
        {"{\"serials\": 12}", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(index_serial_is_plain(c.text, strlen(c.text)), c.plain) << c.text;
}

TEST(IndexHelpers, Dates) {
    // Day numbers count from 1970-01-01: fifty years of 365 days give 18250, and the 12 leap days
    // from 1972 to 2016 make 18262.
    EXPECT_EQ(date_parse_days("2020-01-01"), 18262);
    EXPECT_EQ(date_parse_days("2200-12-31"), 84370);
    EXPECT_EQ(date_parse_days("2000-02-29"), -1);  // before 2020
    // 2100 lies inside the accepted years, so only the calendar refuses this one: a century year
    // has a leap day only if it divides by 400.
    EXPECT_EQ(date_parse_days("2100-02-29"), -1);
    EXPECT_NE(date_parse_days("2024-02-29"), -1);
    EXPECT_NE(date_parse_days("2028-02-29"), -1);
    EXPECT_EQ(date_parse_days("2026-04-31"), -1);
    EXPECT_EQ(date_parse_days("2026-4-01"), -1);
    EXPECT_EQ(date_parse_days("2201-01-01"), -1);
    for (const char *d : {"2020-01-01", "2024-02-29", "2026-12-31", "2200-12-31"})
        EXPECT_STREQ(date_format_days(date_parse_days(d)), d);
    // Two dates may share one message.
    const char *a = date_format_days(date_parse_days("2026-01-02"));
    const char *b = date_format_days(date_parse_days("2027-03-04"));
    // The first text must survive the second call. With a single shared buffer, a would read
    // 2027-03-04 here, and the older-issue-date message would print one date twice.
    EXPECT_STREQ(a, "2026-01-02");
    EXPECT_STREQ(b, "2027-03-04");
}

}  // namespace
