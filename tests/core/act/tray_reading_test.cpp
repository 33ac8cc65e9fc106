// What the tray reads off the hold feed: its state word, its title by the first rule that
// applies, and the menu's default item.
#include "core/act/tray_reading.h"

#include <gtest/gtest.h>

namespace kiv::act {
namespace {

// A fixed time handed to every call that judges age, so the stop ages below are exact offsets and
// the results don't depend on the real clock.
constexpr double NOW = 1766345678.0;

// A null `hold_class` leaves the key out altogether, which is how a hold without a class is made.
// The id is built from the domain, so even an empty domain gives a hold with an id, "h-".
Json item(const char* status, const char* hold_class, const char* domain) {
    Json out{{"id", std::string("h-") + domain}, {"status", status}, {"domain", domain}};
    if (hold_class != nullptr) out["hold_class"] = hold_class;
    return out;
}

Json feed(Json items, Json pulse = Json::object()) {
    return Json{{"items", std::move(items)}, {"pulse", std::move(pulse)}};
}

// Each case leaves lower rules something to say, where it can, so a wrong order shows as a wrong
// title. The first one has a resolved hold, a pending hold, a fresh stop and a full pulse, and
// only the pending hold may speak.
TEST(TrayReading, TheTitleFollowsTheFirstRuleThatApplies) {
    const VisibleStop none;
    // The age limit includes its end: at 600 s the stop still gives the title, at 601 s the pulse
    // does.
    const VisibleStop stop{"shop.example", NOW - 600};
    const VisibleStop stale{"shop.example", NOW - 601};
    // The spaces check trimming, and "Quiet" must lose to `tray_title`.
    const Json pulse{{"tray_title", " Kiv is with you "}, {"title", "Quiet"}};
    struct Case {
        const char* name;
        Json feed;
        VisibleStop stop;
        std::string title;
    };
    const Case cases[] = {
        {"a pending money hold",
         feed(
             {item("resolved", "money", "old.example"), item("pending", "money", " bank.example ")},
             pulse),
         stop, "Hang on \xC2\xB7 bank.example"},
        {"a hold without a class counts as money", feed({item("pending", nullptr, "pay.example")}),
         none, "Hang on \xC2\xB7 pay.example"},
        {"an empty domain", feed({item("pending", "money", "")}), none, "Kiv. Hang on"},
        {"a site alert is passed over", feed({item("pending", "site", "alert.example")}, pulse),
         none, "Kiv is with you"},
        {"a visible stop 600 s old", feed(Json::array(), pulse), stop, "Kiv stopped shop.example"},
        {"a visible stop 601 s old", feed(Json::array(), pulse), stale, "Kiv is with you"},
        {"the pulse's later titles", feed(Json::array(), {{"status_line", "All calm"}}), none,
         "All calm"},
        {"nothing to say", feed(Json::array()), none, "Kiv"},
        {"the offline feed", offline_feed(), none, "Kiv isn't watching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(title_of(c.feed, c.stop, NOW), c.title);
    }
}

// A pulse without a state, or one that is not an object, reads as "clear"; only the offline feed
// gives "blind" here.
TEST(TrayReading, TheStateIsThePulsesWordOrClear) {
    EXPECT_EQ(state_of(feed(Json::array(), {{"state", "heads_up"}})), "heads_up");
    EXPECT_EQ(state_of(feed(Json::array(), {{"title", "no state"}})), "clear");
    EXPECT_EQ(state_of(Json{{"pulse", "not a record"}}), "clear");
    EXPECT_EQ(state_of(offline_feed()), "blind");
}

TEST(TrayReading, ThePendingListGivesItsMoneyHoldFirst) {
    struct Case {
        const char* name;
        Json answer;
        std::optional<std::string> domain;
    };
    // The site alert stands first in the first list, so taking the front element would fail. Alone
    // in the list, an alert with an id is returned.
    const Case cases[] = {
        {"money after a site alert",
         {{"pending",
           {{{"hold_class", "site"}, {"domain", "a.example"}},
            item("pending", "money", "b.example")}}},
         "b.example"},
        {"a site alert with an id",
         {{"pending", {item("pending", "site", "c.example")}}},
         "c.example"},
        {"no list", {{"items", Json::array()}}, std::nullopt},
        {"an empty list", {{"pending", Json::array()}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> got = pending_from_list(c.answer);
        // Stops the test before `*c.domain` could be read from an empty optional.
        ASSERT_EQ(got.has_value(), c.domain.has_value());
        if (got) {
            EXPECT_EQ(string_member(*got, "domain"), *c.domain);
        }
    }
}

// A hold outranks a stop that is still recent. An empty domain becomes "this site" here, while the
// title for the same hold is "Kiv. Hang on".
TEST(TrayReading, TheDefaultItemNamesTheHoldOrTheStop) {
    const VisibleStop stop{"shop.example", NOW - 10};
    EXPECT_EQ(default_label(item("pending", "money", ""), stop, NOW), "Hang on \xC2\xB7 this site");
    EXPECT_EQ(default_label(item("pending", "money", "bank.example"), stop, NOW),
              "Hang on \xC2\xB7 bank.example");
    EXPECT_EQ(default_label(std::nullopt, stop, NOW), "Kiv stopped shop.example");
    EXPECT_EQ(default_label(std::nullopt, {}, NOW), "Kiv. You're good.");
}

}  // namespace
}  // namespace kiv::act
