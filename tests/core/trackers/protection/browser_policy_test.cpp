/*
 * Checks that hardening writes the browser policy values and that clearing undoes exactly those
 * writes. Tests seed values in the current user's hive, call harden_browser_bypass() and
 * clear_policy_hive() in varying order, then read the hive back. Hardening must record what a
 * value held before it overwrites it, since clearing relies on that record. The hive is backed by
 * a file, whose text and write time show whether a call changed anything.
 */
#include "core/trackers/protection/browser_policy.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/registry.h"
#include "support/forked_child.h"

namespace kiv::trackers {
namespace {

using platform::RegValue;

constexpr const char* CHROME = "Software\\Policies\\Google\\Chrome";
constexpr const char* EDGE = "Software\\Policies\\Microsoft\\Edge";
constexpr const char* FIREFOX = "Software\\Policies\\Mozilla\\Firefox";
constexpr const char* FIREFOX_PROXY = "Software\\Policies\\Mozilla\\Firefox\\Proxy";
constexpr const char* FIREFOX_DOH = "Software\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS";
// These keys share the same two value names, so the loops below treat them alike. A Chromium
// browser added to the hardening is checked only once its key is listed here.
const std::vector<std::string> CHROMIUM_KEYS = {
    CHROME, EDGE, "Software\\Policies\\BraveSoftware\\Brave", "Software\\Policies\\Vivaldi",
    "Software\\Policies\\Chromium"};

// Spacing and key order matter: clearing compares the stored text exactly, so reformatting this
// literal makes the "exact text" case fail.
constexpr const char* FIREFOX_PREFS =
    R"({"network.http.http3.enabled": {"Value": false, "Status": "user"}, )"
    R"("network.trr.mode": {"Value": 5, "Status": "locked"}})";

platform::Registry& hive() { return platform::current_user(); }

// A failed ASSERT leaves only this helper, not the calling test, which then goes on without the
// seeded value.
void seed(const std::string& key, const std::string& name, const RegValue& value) {
    ASSERT_TRUE(hive().create_key(key).ok());
    ASSERT_TRUE(hive().set_value(key, name, value).ok());
}

bool has_value(const std::string& key, const std::string& name) {
    return hive().get_value(key, name).ok();
}

// For values that must exist: an absent one fails the test with its full path, and the comparison
// still runs on whatever the result holds. Use has_value() where absence is expected.
RegValue value_of(const std::string& key, const std::string& name) {
    const Result<RegValue> found = hive().get_value(key, name);
    EXPECT_TRUE(found.ok()) << key << "\\" << name;
    return found.value;
}

std::string hive_text() { return read_file(hive().hive_path()).value_or(""); }

void expect_hardened() {
    for (const std::string& key : CHROMIUM_KEYS) {
        SCOPED_TRACE(key);
        EXPECT_EQ(value_of(key, "QuicAllowed"), RegValue::of_dword(0));
        EXPECT_EQ(value_of(key, "DnsOverHttpsMode"), RegValue::of_string("off"));
    }
    EXPECT_EQ(value_of(FIREFOX_PROXY, "Mode"), RegValue::of_string("system"));
    EXPECT_EQ(value_of(FIREFOX_DOH, "Enabled"), RegValue::of_dword(0));
    EXPECT_EQ(value_of(FIREFOX_DOH, "Locked"), RegValue::of_dword(1));
}

TEST(BrowserPolicy, HardeningOnABareHiveWritesEveryBrowsersValues) {
    harden_browser_bypass();
    expect_hardened();
}

TEST(BrowserPolicy, HardeningAgainLeavesTheHiveFileAlone) {
    harden_browser_bypass();
    const auto written = std::filesystem::last_write_time(hive().hive_path());
    const std::string text = hive_text();
    // Moving the write time back an hour exposes a rewrite with identical bytes, which the text
    // comparison below would miss, and one that falls within the file system's time resolution.
    std::filesystem::last_write_time(hive().hive_path(), written - std::chrono::hours(1));
    harden_browser_bypass();
    EXPECT_EQ(std::filesystem::last_write_time(hive().hive_path()),
              written - std::chrono::hours(1));
    EXPECT_EQ(hive_text(), text);
}

TEST(BrowserPolicy, ClearOnABareHiveCreatesNothing) {
    clear_policy_hive();
    // Every policy key used here lies below Software, so its absence shows that none was created.
    EXPECT_FALSE(hive().key_exists("Software"));
}

TEST(BrowserPolicy, ClearPutsThePersonsEarlierValuesBackAndRemovesKivsOwn) {
    // The seeds cover three situations: values that hardening replaces, HTTPProxy, which it does
    // not touch, and Locked, which already holds the value it would write.
    seed(CHROME, "DnsOverHttpsMode", RegValue::of_string("secure"));
    seed(EDGE, "QuicAllowed", RegValue::of_dword(1));
    seed(FIREFOX_PROXY, "Mode", RegValue::of_string("manual"));
    seed(FIREFOX_PROXY, "HTTPProxy", RegValue::of_string("p:8080"));
    // Already what hardening writes: still the person's, so it stays after the clean-up.
    seed(FIREFOX_DOH, "Locked", RegValue::of_dword(1));

    harden_browser_bypass();
    harden_browser_bypass();  // the next enable finds Kiv's values, which must not be kept
    expect_hardened();

    clear_policy_hive();
    EXPECT_EQ(value_of(CHROME, "DnsOverHttpsMode"), RegValue::of_string("secure"));
    EXPECT_EQ(value_of(EDGE, "QuicAllowed"), RegValue::of_dword(1));
    EXPECT_EQ(value_of(FIREFOX_PROXY, "Mode"), RegValue::of_string("manual"));
    EXPECT_EQ(value_of(FIREFOX_PROXY, "HTTPProxy"), RegValue::of_string("p:8080"));
    EXPECT_EQ(value_of(FIREFOX_DOH, "Locked"), RegValue::of_dword(1));
    // These had no earlier content, so undoing the hardening means deleting them, not writing a
    // default.
    EXPECT_FALSE(has_value(CHROME, "QuicAllowed"));
    EXPECT_FALSE(has_value(EDGE, "DnsOverHttpsMode"));
    EXPECT_FALSE(has_value(FIREFOX_DOH, "Enabled"));
    for (const std::string& key : CHROMIUM_KEYS) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(hive().key_exists(key));  // keys stay, even empty
    }

    // The first clear must also use up its records; a second one then has nothing to do and the
    // hive text stays identical.
    const std::string after_clear = hive_text();
    clear_policy_hive();
    EXPECT_EQ(hive_text(), after_clear);

    // A later hardening keeps the values as they are now, not the first run's.
    seed(CHROME, "DnsOverHttpsMode", RegValue::of_string("automatic"));
    // Had the record of "secure" outlived the first clear, this round would bring it back in place
    // of "automatic".
    harden_browser_bypass();
    clear_policy_hive();
    EXPECT_EQ(value_of(CHROME, "DnsOverHttpsMode"), RegValue::of_string("automatic"));
}

TEST(BrowserPolicy, ClearLeavesValuesKivNeverWrote) {
    // The seeds equal what hardening writes, yet no hardening ran. Clearing therefore has to go by
    // its records, because matching content alone does not prove who wrote a value.
    seed(CHROME, "DnsOverHttpsMode", RegValue::of_string("off"));
    seed(EDGE, "QuicAllowed", RegValue::of_dword(0));
    seed(FIREFOX_DOH, "Enabled", RegValue::of_dword(0));
    clear_policy_hive();
    EXPECT_EQ(value_of(CHROME, "DnsOverHttpsMode"), RegValue::of_string("off"));
    EXPECT_EQ(value_of(EDGE, "QuicAllowed"), RegValue::of_dword(0));
    EXPECT_EQ(value_of(FIREFOX_DOH, "Enabled"), RegValue::of_dword(0));
}

TEST(BrowserPolicy, ClearRemovesOnlyTheExactFirefoxPreferencesAnEarlierReleaseWrote) {
    struct Case {
        const char* name;
        RegValue prefs;
        bool removed;
    };
    // The second and third cases hold the same JSON data as the first but different text, so a
    // comparison of parsed JSON would wrongly remove them. The last has the same characters under
    // another registry type.
    const std::vector<Case> cases = {
        {"exact text", RegValue::of_string(FIREFOX_PREFS), true},
        {"keys in another order",
         RegValue::of_string(
             R"({"network.trr.mode": {"Value": 5, "Status": "locked"}, )"
             R"("network.http.http3.enabled": {"Value": false, "Status": "user"}})"),
         false},
        {"compact spacing",
         RegValue::of_string(R"({"network.http.http3.enabled":{"Value":false,"Status":"user"},)"
                             R"("network.trr.mode":{"Value":5,"Status":"locked"}})"),
         false},
        {"trailing newline", RegValue::of_string(std::string(FIREFOX_PREFS) + "\n"), false},
        {"same text, not a string", RegValue::of_expand_string(FIREFOX_PREFS), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each seed overwrites what the previous case left, so the cases can share one hive.
        seed(FIREFOX, "Preferences", c.prefs);
        clear_policy_hive();
        if (c.removed) {
            EXPECT_FALSE(has_value(FIREFOX, "Preferences"));
        } else {
            EXPECT_EQ(value_of(FIREFOX, "Preferences"), c.prefs);
        }
    }
}

TEST(BrowserPolicy, AValueWhoseEarlierContentCannotBeKeptIsLeftAlone) {
    seed(CHROME, "QuicAllowed", RegValue::of_dword(1));
    // The first write of the hardening is the record of Chrome's QuicAllowed.
    platform::faults::fail_once("registry.set_value", ErrorCode::cant_write);
    harden_browser_bypass();
    // Overwriting without a record would lose the 1 for good, so the value is skipped.
    EXPECT_EQ(value_of(CHROME, "QuicAllowed"), RegValue::of_dword(1));
    // The fault is used up by one write; a single failure must not keep the other browsers from
    // being hardened.
    EXPECT_EQ(value_of(EDGE, "QuicAllowed"), RegValue::of_dword(0));

    clear_policy_hive();
    EXPECT_EQ(value_of(CHROME, "QuicAllowed"), RegValue::of_dword(1));
    EXPECT_FALSE(has_value(EDGE, "QuicAllowed"));
}

TEST(BrowserPolicy, AFailedPutBackIsTriedAgainByTheNextClear) {
    seed(CHROME, "QuicAllowed", RegValue::of_dword(1));
    harden_browser_bypass();

    platform::faults::fail_once("registry.set_value", ErrorCode::access_denied);
    clear_policy_hive();
    // The put-back failed, so the hardened 0 is still there. The record must survive this clear,
    // or the next one could not restore the 1.
    EXPECT_EQ(value_of(CHROME, "QuicAllowed"), RegValue::of_dword(0));

    clear_policy_hive();
    EXPECT_EQ(value_of(CHROME, "QuicAllowed"), RegValue::of_dword(1));
}

TEST(BrowserPolicy, TheNextProcessPutsBackWhatADeadRunHardened) {
    seed(EDGE, "DnsOverHttpsMode", RegValue::of_string("secure"));
    // The child hardens and ends without clearing. Nothing in its memory reaches the parent, so
    // the clear below can work only from records stored with the hive.
    test::ForkedChild run([](test::ForkedChild::Pipe& pipe) -> int {
        harden_browser_bypass();
        pipe.exit_now(0);
    });
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.wait(), 0);
    ASSERT_EQ(value_of(EDGE, "DnsOverHttpsMode"), RegValue::of_string("off"));

    clear_policy_hive();
    EXPECT_EQ(value_of(EDGE, "DnsOverHttpsMode"), RegValue::of_string("secure"));
    EXPECT_FALSE(has_value(CHROME, "DnsOverHttpsMode"));
}

}  // namespace
}  // namespace kiv::trackers
