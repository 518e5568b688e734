/*
 * Fills the global trust_roots with roots of chosen age and state, then checks the warning text on
 * standard error and the JSON printed from the index list. No refresh runs: the fields it would
 * set are written directly.
 */
#include "install/index_status.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "base/session.h"
#include "install/test_support.h"
#include "install/trust_roots.h"

namespace {

trust_root with_index(const std::string &label, long long serial, int age_days, const char *state) {
    trust_root root;
    root.label = label;
    root.keys.resize(1);
    root.has_index = 1;
    root.index.serial = serial;
    // Counting back from today keeps the age fixed whatever day the test runs.
    root.index.issued = today_days() - age_days;
    root.state = state;
    return root;
}

struct roots_fixture : testing::Test {
    // trust_roots is global, so it is cleared on both sides of a test.
    void SetUp() override { trust_roots.clear(); }
    void TearDown() override { trust_roots.clear(); }
};

TEST_F(roots_fixture, WarnsOnceAboutIndexesOlderThanThirtyDays) {
    // Ages 31 and 30 lie on either side of the limit, so only the first root may warn.
    trust_roots.push_back(with_index("Quillbay", 12, 31, "cached"));
    trust_roots.push_back(with_index("acme", 3, 30, "cached"));
    trust_roots.push_back(trust_root());  // no index: nothing to say
    testing::internal::CaptureStderr();
    index_age_warn();
    // The second call must add nothing, since stale_warned is set by then.
    index_age_warn();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: the provider index Quillbay was issued " + day_text(-31) +
                  ", older than 30 days; revocations since then are not known here. Connect and run \"quillbay "
                  "init\".\n");
    EXPECT_EQ(trust_roots[0].stale_warned, 1);
    EXPECT_EQ(trust_roots[1].stale_warned, 0);
}

TEST_F(roots_fixture, NoWarningInJsonMode) {
    trust_roots.push_back(with_index("Quillbay", 12, 40, "cached"));
    json_output = true;
    testing::internal::CaptureStderr();
    index_age_warn();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Reset by hand, because json_output would otherwise stay set for later tests.
    json_output = false;
    EXPECT_EQ(trust_roots[0].stale_warned, 0);
}

TEST_F(roots_fixture, IndexObjectsOfTheResultDocument) {
    trust_roots.push_back(with_index("Quillbay", 12, 31, "cached"));
    trust_root never;  // never refreshed, no saved index: left out
    never.label = "beta";
    never.keys.resize(1);
    trust_roots.push_back(never);
    trust_root disabled = never;
    disabled.label = "acme";
    disabled.refresh_attempted = 1;
    disabled.state = "disabled";
    trust_roots.push_back(disabled);
    trust_roots.push_back(with_index("zeta", 5, 30, "fetched"));

    cJSON *array = cJSON_CreateArray();
    // Four roots give three objects; beta is the one left out.
    EXPECT_EQ(indexes_json(array), 3);
    char *printed = cJSON_PrintUnformatted(array);
    EXPECT_EQ(std::string(printed),
              "[{\"root\":\"Quillbay\",\"serial\":12,\"state\":\"cached\",\"issued\":\"" + day_text(-31) +
                  "\",\"stale\":true},"
                  "{\"root\":\"acme\",\"serial\":null,\"state\":\"disabled\",\"issued\":null,\"stale\":false},"
                  "{\"root\":\"zeta\",\"serial\":5,\"state\":\"fetched\",\"issued\":\"" + day_text(-30) +
                  "\",\"stale\":false}]");
    // The printed text is a separate allocation that deleting the array does not free.
    cJSON_free(printed);
    cJSON_Delete(array);
}

}  // namespace
