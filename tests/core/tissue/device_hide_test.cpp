// The site-hide list over the real state file: its host test, reading a hand-edited list,
// adding and removing rows with the errors the device page shows, and covers added from two
// threads at once.
#include "core/tissue/device_hide.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

// Follows a site from the text a person types to its row in the state file: the text is cut down
// to a bare host, tested as a host name, and then merged into, matched against or removed from the
// stored list. Each add passes apply_now = false, so what is checked is the list and the answer,
// not a cover being applied. Tests of the list share a fixture whose fake clock gives added_at a
// known value.
TEST(DeviceSiteKey, TakesTheBareHostOfANameOrUrl) {
    struct Case {
        const char* text;
        const char* site;
    };
    const Case cases[] = {
        {"  HTTPS://www.Shop.Example:8443/pay?x=1  ", "shop.example"},
        {"www.www.shop.example", "www.shop.example"},  // one "www" only
        {"user@shop.example", "shop.example"},
        {"http://[::1]:8080/", "::1"},
        {"Shop.Example.", "shop.example"},
        {"www.", "www"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(device_site_key(c.text), c.site);
    }
}

TEST(DeviceSiteKey, HostsMatchTheListedHostAndWhatLiesUnderIt) {
    struct Case {
        const char* site;
        const char* listed;
        bool match;
    };
    // Both sides are reduced to bare hosts first, as the second row shows with a full URL against
    // a name in capitals. Empty text matches nothing, not even other empty text, so input without
    // a host cannot hit a row.
    const Case cases[] = {
        {"shop.example", "shop.example", true},
        {"https://www.pay.shop.example/x", "Shop.Example", true},
        {"shop.example", "pay.shop.example", false},  // a parent is not under its child
        {"myshop.example", "shop.example", false},    // same letters, no dot before them
        {"", "shop.example", false},
        {"shop.example", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.site << " / " << c.listed);
        EXPECT_EQ(hosts_match(c.site, c.listed), c.match);
    }
}

TEST(SiteHost, TheHostTestTakesBareLowerCaseNames) {
    // Unlike device_site_key, is_site_host cleans nothing: a capital or a final dot is refused, so
    // typed text has to go through the key first. A name needs no dot, 253 characters is the
    // longest accepted, and anydesk.exe is refused although its characters are all allowed ones.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"shop.example", true},
        {"localhost", true},
        {"a", true},
        {"x-y.example", true},
        {"", false},
        {"-shop.example", false},
        {"shop.example-", false},
        {"shop.example.", false},
        {"Shop.example", false},
        {"shop example", false},
        {"shop/example", false},
        {"shop_example.com", false},
        {"anydesk.exe", false},
        {std::string(253, 'a'), true},
        {std::string(254, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_site_host(c.text), c.ok);
    }
}

class SiteHideList : public testing::Test {
protected:
    // Keeps list order and duplicates, so comparing its result checks both.
    static std::vector<std::string> hosts(const std::vector<SiteHide>& rows) {
        std::vector<std::string> out;
        for (const SiteHide& row : rows) out.push_back(row.host);
        return out;
    }
    // The half second makes cutting to whole seconds visible: added_at comes out as 1'700'000'000.
    // A new fixture object is made for each test, so time advanced in one does not carry into the
    // next.
    test::FakeClock clock_{1'700'000'000.5};
};

TEST_F(SiteHideList, AHandEditedListReadsOnlyItsValidRows) {
    // A value of the wrong type reads as an empty list instead of failing.
    persist::save_state({{"device_hides", "not a list"}});
    EXPECT_TRUE(list_hides().empty());
    persist::save_state(
        {{"device_hides", Json::array({"text",
                                       {{"host", "WWW.Shop.Example"}, {"camera", true}},
                                       {{"host", "bad host"}, {"mic", true}},
                                       {{"host", 7}},
                                       {{"host", "pay.example"}, {"mic", 1}, {"added_at", 12.9}},
                                       {{"host", "shop.example"}, {"location", true}}})}});
    const std::vector<SiteHide> rows = list_hides();
    // Duplicates are not merged on reading; saving never leaves any.
    EXPECT_EQ(hosts(rows),
              (std::vector<std::string>{"shop.example", "pay.example", "shop.example"}));
    EXPECT_TRUE(rows[0].camera);
    EXPECT_FALSE(rows[1].mic);  // only a boolean is a flag
    // 12.9 is cut, not rounded.
    EXPECT_EQ(rows[1].added_at, 12);
}

TEST_F(SiteHideList, AddingMergesFlagsIntoTheSameHostAndKeepsTheFirstDate) {
    ASSERT_TRUE(
        add_hide({.host = "https://www.Shop.Example/pay", .camera = true, .apply_now = false}).ok);
    // If merging took the newer date, the row would show 1'700'000'060 after this minute.
    clock_.advance(60);
    const SiteHideChange second =
        add_hide({.host = "shop.example", .mic = true, .apply_now = false});
    ASSERT_TRUE(second.ok);
    ASSERT_TRUE(second.hide.has_value());
    EXPECT_EQ(
        *second.hide,
        (SiteHide{.host = "shop.example", .camera = true, .mic = true, .added_at = 1'700'000'000}));
    EXPECT_EQ(second.hides, list_hides());
    // With apply_now false the row is stored at once but its cover is only queued, hence ok
    // together with applied false.
    EXPECT_EQ(second.cover.message, "Hide queued for this site.");
    EXPECT_FALSE(second.cover.applied);
    // A subdomain is a row of its own.
    ASSERT_TRUE(add_hide({.host = "pay.shop.example", .location = true, .apply_now = false}).ok);
    EXPECT_EQ(hosts(list_hides()), (std::vector<std::string>{"shop.example", "pay.shop.example"}));
    EXPECT_EQ(hide_for_site("a.pay.shop.example")->host, "shop.example");  // first in list order
    EXPECT_FALSE(hide_for_site("example").has_value());
}

TEST_F(SiteHideList, RefusalsChangeNothing) {
    ASSERT_TRUE(add_hide({.host = "shop.example", .camera = true, .apply_now = false}).ok);
    const std::vector<SiteHide> before = list_hides();
    // All five calls run while this table is built, before the first check, so each returned list
    // must equal the starting one even after the other refusals. Text that is no host gives
    // "Unknown site"; a valid host without a row of its own gives "Site not on your hide list".
    // Removing needs the exact host: pay.shop.example lies under the stored row but does not
    // remove it.
    const struct {
        const char* what;
        SiteHideChange change;
        const char* error;
    } cases[] = {
        {"no sensor", add_hide({.host = "pay.example", .apply_now = false}),
         "Pick camera, mic, or location"},
        {"bad add", add_hide({.host = "pay example", .camera = true, .apply_now = false}),
         "Enter a site like example.com"},
        {"bad remove", remove_hide("shop_example"), "Unknown site"},
        {"subdomain", remove_hide("pay.shop.example"), "Site not on your hide list"},
        {"parent", remove_hide("example"), "Site not on your hide list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.change.ok);
        EXPECT_EQ(c.change.error, c.error);
        EXPECT_EQ(c.change.hides, before);
    }
    EXPECT_EQ(list_hides(), before);
}

// If two adds could read the same list and each write back its own copy, a row would be lost and
// the count would fall below 40. The prefixes keep all 40 hosts different, so none of them merge.
TEST_F(SiteHideList, CoversAddedFromTwoThreadsAtOnceBothStay) {
    constexpr int EACH = 20;
    auto adder = [](const char* prefix) {
        for (int i = 0; i < EACH; ++i)
            EXPECT_TRUE(add_hide({.host = std::string(prefix) + std::to_string(i) + ".example",
                                  .camera = true,
                                  .apply_now = false})
                            .ok);
    };
    std::thread a(adder, "a");
    std::thread b(adder, "b");
    a.join();
    b.join();
    EXPECT_EQ(list_hides().size(), 2u * EACH);
}

}  // namespace
}  // namespace kiv::tissue
