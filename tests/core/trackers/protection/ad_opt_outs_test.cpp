/*
 * Checks that the opt-outs turn off the Windows advertising ID and remove the browsers' Privacy
 * Sandbox policies, and that clearing puts back what was there. apply_ad_opt_outs keeps the
 * earlier values in persisted state before they are lost, and clear_ad_opt_outs reads them from
 * there, so the tests watch both the registry and the kept value. The status and its plain line
 * follow what the registry holds, not what was attempted.
 */
#include "core/trackers/protection/ad_opt_outs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "core/persist/app_state.h"
#include "platform/fault_injection.h"
#include "platform/registry.h"

namespace kiv::trackers {
namespace {

using platform::RegValue;

constexpr const char* AD_INFO = "Software\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo";
constexpr const char* EDGE = "Software\\Policies\\Microsoft\\Edge";
constexpr const char* CHROME = "Software\\Policies\\Google\\Chrome";
// Apply must leave none of these four under either browser's key; other policies there are not its
// business.
const std::vector<std::string> SANDBOX_KEYS = {
    "PrivacySandboxAdTopicsEnabled", "PrivacySandboxSiteEnabledAdsEnabled",
    "PrivacySandboxAdMeasurementEnabled", "PrivacySandboxPromptEnabled"};

constexpr const char* OFF_LINE = "Windows advertising ID is off while Kiv is on.";
constexpr const char* ON_LINE = "Stops trackers on this PC.";

platform::Registry& hive() { return platform::current_user(); }

// An ASSERT here returns only from this helper: a failed seed fails the test but does not stop it.
void seed(const std::string& key, const std::string& name, const RegValue& value) {
    ASSERT_TRUE(hive().create_key(key).ok());
    ASSERT_TRUE(hive().set_value(key, name, value).ok());
}

Result<RegValue> ad_switch() { return hive().get_value(AD_INFO, "Enabled"); }

// Null means that nothing is kept, which is different from a kept 0.
Json kept_id() { return persist::get(persist::state::WINDOWS_ADID_PREV); }

TEST(AdOptOuts, TheIdsValueIsKeptOnceAndClearPutsItBack) {
    seed(AD_INFO, "Enabled", RegValue::of_dword(1));

    const AdIdStatus first = apply_ad_opt_outs();
    EXPECT_TRUE(first.ad_id_off);
    EXPECT_EQ(first.plain, OFF_LINE);
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(0));
    EXPECT_EQ(kept_id(), 1);
    EXPECT_TRUE(ad_id_status().ad_id_off);

    // Keeping the current value on every apply would replace the 1 with the 0 written by the first
    // one, and clear could then never turn the ID on again.
    apply_ad_opt_outs();  // the next start finds the ID off: 1 stays kept
    EXPECT_EQ(kept_id(), 1);

    const AdIdStatus cleared = clear_ad_opt_outs();
    EXPECT_FALSE(cleared.ad_id_off);
    EXPECT_EQ(cleared.plain, ON_LINE);
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(1));
    EXPECT_TRUE(kept_id().is_null());
}

// Apply still writes the 0 when there was no value, but it has no earlier one to keep. Clear
// therefore has nothing to put back and leaves the 0.
TEST(AdOptOuts, WithoutAnAdvertisingKeyNothingIsKeptOrWrittenBack) {
    EXPECT_TRUE(apply_ad_opt_outs().ad_id_off);
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(0));
    EXPECT_TRUE(kept_id().is_null());

    clear_ad_opt_outs();
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(0));
}

TEST(AdOptOuts, AFailedWriteIsReportedAndTheSwitchReadsAsItIs) {
    seed(AD_INFO, "Enabled", RegValue::of_dword(1));
    // Set after the seed, which writes through set_value as well and would otherwise use up the
    // single failure.
    platform::faults::fail_once("registry.set_value", ErrorCode::access_denied);

    const AdIdStatus applied = apply_ad_opt_outs();
    EXPECT_FALSE(applied.ad_id_off);
    EXPECT_EQ(applied.plain, ON_LINE);
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(1));
    EXPECT_EQ(ad_id_status().plain, ON_LINE);
}

TEST(AdOptOuts, AFailedPutBackKeepsTheValueForTheNextClear) {
    seed(AD_INFO, "Enabled", RegValue::of_dword(1));
    apply_ad_opt_outs();

    // Set after apply, so the failure hits the put-back. The kept value may be forgotten only once
    // it has been written, or the person's setting would be lost here.
    platform::faults::fail_once("registry.set_value", ErrorCode::access_denied);
    clear_ad_opt_outs();
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(0));
    EXPECT_EQ(kept_id(), 1);

    clear_ad_opt_outs();
    EXPECT_EQ(ad_switch().value, RegValue::of_dword(1));
    EXPECT_TRUE(kept_id().is_null());
}

TEST(AdOptOuts, AKeptValueThatIsNotAWholeNumberIsForgottenUnwritten) {
    // Text, a fraction and a negative number: none of them is a value a DWORD can hold.
    for (const Json& odd : {Json("1"), Json(1.5), Json(-1)}) {
        SCOPED_TRACE(odd.dump());
        // The switch starts at 0 on every pass, so a value written from the odd entry would show
        // as a change.
        seed(AD_INFO, "Enabled", RegValue::of_dword(0));
        persist::patch(persist::state::WINDOWS_ADID_PREV, odd);
        clear_ad_opt_outs();
        EXPECT_EQ(ad_switch().value, RegValue::of_dword(0));
        EXPECT_TRUE(kept_id().is_null());
    }
}

TEST(AdOptOuts, PrivacySandboxPoliciesAreRemovedAndPutBack) {
    seed(EDGE, "PrivacySandboxAdTopicsEnabled", RegValue::of_dword(1));
    seed(CHROME, "PrivacySandboxPromptEnabled", RegValue::of_dword(0));
    // A neighbouring policy in the same key, there to show that only the named values are touched.
    seed(CHROME, "HomepageLocation", RegValue::of_string("https://example.org/"));

    apply_ad_opt_outs();
    // Reads all eight pairs of key and name, so the ones that were never set must not have been
    // created either.
    for (const char* key : {EDGE, CHROME}) {
        for (const std::string& name : SANDBOX_KEYS) {
            SCOPED_TRACE(std::string(key) + "\\" + name);
            EXPECT_FALSE(hive().get_value(key, name).ok());
        }
    }
    apply_ad_opt_outs();  // nothing left to remove: the kept values stay as they were

    clear_ad_opt_outs();
    EXPECT_EQ(hive().get_value(EDGE, "PrivacySandboxAdTopicsEnabled").value, RegValue::of_dword(1));
    EXPECT_EQ(hive().get_value(CHROME, "PrivacySandboxPromptEnabled").value, RegValue::of_dword(0));
    // This name was not set under Edge at the start, although it was under Chrome: values are put
    // back for each browser separately.
    EXPECT_FALSE(hive().get_value(EDGE, "PrivacySandboxPromptEnabled").ok());
    EXPECT_EQ(hive().get_value(CHROME, "HomepageLocation").value,
              RegValue::of_string("https://example.org/"));
}

TEST(AdOptOuts, StatusReadsTheSwitch) {
    struct Case {
        const char* name;
        std::optional<RegValue> value;
        bool off;
    };
    const std::vector<Case> cases = {
        {"no value", std::nullopt, false},
        {"on", RegValue::of_dword(1), false},
        {"off", RegValue::of_dword(0), true},
        {"zero as text", RegValue::of_string("0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is ignored because the first pass may have nothing to delete; it clears what
        // the case before left.
        hive().delete_value(AD_INFO, "Enabled");
        if (c.value) seed(AD_INFO, "Enabled", *c.value);
        const AdIdStatus status = ad_id_status();
        EXPECT_EQ(status.ad_id_off, c.off);
        EXPECT_EQ(status.plain, c.off ? OFF_LINE : ON_LINE);
    }
}

}  // namespace
}  // namespace kiv::trackers
