// The covers the device side makes itself and the Check's cover, over the real state file and
// hive: skips by choice, the owned set that a restart keeps, the ease that lifts any cover, the
// feed row, and the Check's one toast in lower case.
#include <gtest/gtest.h>

#include "core/flow/notifier.h"
#include "core/persist/app_state.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/check_sensors.h"
#include "core/tissue/upper_peers.h"

namespace kiv::tissue {
namespace {

// Stands in for the real notifier. Toasts are kept for the tests to inspect and reported as shown;
// the other kinds of notice return false and leave no trace, so these tests cannot observe them.
class RecordingNotifier final : public flow::Notifier {
public:
    bool show_toast(const flow::Toast& toast) override {
        toasts.push_back(toast);
        return true;
    }
    bool notify_high_severity(std::string_view, std::string_view, std::string_view,
                              const Json&) override {
        return false;
    }
    bool notify_visible_stop(std::string_view, std::string_view, const Json&) override {
        return false;
    }
    bool notify_money_pause(std::string_view, std::string_view, std::string_view) override {
        return false;
    }
    bool notify_site_tip(std::string_view, std::string_view, std::string_view) override {
        return false;
    }
    std::vector<flow::Toast> toasts;
};

// Reads the hosts back through list_hides, in its order, so the tests compare the stored covers
// and not just the results returned by the calls.
std::vector<std::string> hosts() {
    std::vector<std::string> out;
    for (const SiteHide& hide : list_hides()) out.push_back(hide.host);
    return out;
}

class OwnCovers : public testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this and reads eased_ when it is called. It matches the whole host
        // only, so a subdomain of eased.example would not count as eased.
        bind_upper_peers({.host_eased = [this](std::string_view host) { return host == eased_; }});
        flow::set_default(notifier_);
    }
    // Both bindings outlive the fixture unless they are reset, and the lambda would then point at
    // a destroyed object when the next test asks about a host.
    void TearDown() override {
        bind_upper_peers({});
        flow::set_default(nullptr);
    }
    std::string eased_ = "eased.example";
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(OwnCovers, AHardDenySkipsByChoiceAndOtherwiseCoversAndOwns) {
    // A skip explains itself in one of two fields: localhost gives the error no_host with an empty
    // reason, while a known call or an eased host gives a reason with an empty error.
    const struct {
        const char* host;
        const char* reason;
        const char* error;
    } skips[] = {{"localhost", "", "no_host"},
                 {"meet.google.com", "known_call", ""},
                 {"eased.example", "eased", ""}};
    for (const auto& c : skips) {
        SCOPED_TRACE(c.host);
        const HideResult skipped = hard_deny_for_host(c.host);
        EXPECT_FALSE(skipped.ok);
        EXPECT_TRUE(skipped.skipped);
        EXPECT_EQ(skipped.reason, c.reason);
        EXPECT_EQ(skipped.error, c.error);
    }
    // Capitals, the leading www and the trailing dot all go, so the cover and the owned set both
    // hold plain shop.example.
    const HideResult made = hard_deny_for_host("WWW.Shop.Example.");
    EXPECT_TRUE(made.ok);
    EXPECT_TRUE(made.owned);
    EXPECT_TRUE(made.hard_deny);
    EXPECT_EQ(hosts(), std::vector<std::string>{"shop.example"});
    EXPECT_EQ(persist::get(persist::state::DEVICE_OWNED_HIDES), Json::array({"shop.example"}));

    persist::save_state({{"hide_sensors_on_check", false}});
    // A host not used before, neither eased nor a known call, so the switched-off setting is the
    // one thing left to cause this skip.
    EXPECT_EQ(hard_deny_for_host("pay.example").reason, "pref_off");
}

// The owned set is read from the state file, so a cover made before a restart is still lifted.
TEST_F(OwnCovers, OnlyAnOwnedCoverIsClearedAndTheEaseLiftsAny) {
    ASSERT_TRUE(add_hide({.host = "mine.example", .camera = true}).ok);
    ASSERT_TRUE(add_hide({.host = "kept.example", .mic = true}).ok);
    // Writes the owned set directly, as an earlier run would have left it. Both covers exist, but
    // only kept.example is listed as owned.
    persist::save_state({{"device_owned_hides", Json::array({"kept.example"})}});

    EXPECT_EQ(clear_owned_hide("mine.example").reason, "not_owned");
    EXPECT_TRUE(clear_owned_hide("kept.example").ok);
    EXPECT_EQ(hosts(), std::vector<std::string>{"mine.example"});
    // Clearing drops the host from the owned set along with its cover, so a second attempt is
    // refused as not owned.
    EXPECT_EQ(clear_owned_hide("kept.example").reason, "not_owned");

    // Easing a site that has no cover counts as success, with the reason telling the caller that
    // nothing was lifted.
    const HideResult none = ease_unhide("other.example");
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.reason, "not_hidden");
    // The cover is on mine.example, which was refused as not owned above; the ease finds it from
    // the subdomain and ignores ownership.
    EXPECT_TRUE(ease_unhide("pay.mine.example").ok);  // the cover the site lies under
    EXPECT_TRUE(hosts().empty());
}

TEST_F(OwnCovers, AFeedRowGoesFirstAndTheListKeepsTwelve) {
    // Fourteen rows here and one more below make fifteen, so a list that kept everything would
    // fail the size check.
    for (int i = 0; i < 14; ++i) note_feed_hide("site" + std::to_string(i) + ".example");
    note_feed_hide("Shop.Example", "Kiv hid it.");
    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    // ASSERT stops the test here if the size is wrong, before the rows are indexed.
    ASSERT_EQ(rows.size(), persist::FEED_HIGHLIGHTS_KEEP);
    EXPECT_EQ(rows[0]["domain"], "shop.example");
    EXPECT_EQ(rows[0]["surface"], "device");
    EXPECT_EQ(rows[0]["outcome"], "hid");
    // The last row of the loop sits right behind the newest one, so the oldest rows are the ones
    // that fall off.
    EXPECT_EQ(rows[1]["domain"], "site13.example");
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), "Kiv hid it.");
}

TEST_F(OwnCovers, TheChecksCoverIsOneHideOneRecordAndOneToast) {
    // Spaces at both ends, capitals and the trailing dot are removed before the host is used, and
    // the same clean form appears in the reply, the saved record and the toast key.
    const Json done = soft_hide_for_check("  Shop.Example. ");
    EXPECT_EQ(done["ok"], true);
    EXPECT_EQ(done["host"], "shop.example");
    EXPECT_EQ(done["hide"]["camera"], true);
    EXPECT_EQ(done["hide"]["location"], true);
    EXPECT_EQ(persist::get(persist::state::CHECK_SENSOR_HIDE_HOST), "shop.example");
    ASSERT_EQ(notifier_->toasts.size(), 1u);
    EXPECT_EQ(notifier_->toasts[0].key, "sensors:shop.example");
    EXPECT_EQ(notifier_->toasts[0].category, "site");
    EXPECT_EQ(notifier_->toasts[0].title, "Hang on");
    EXPECT_EQ(notifier_->toasts[0].line,
              "I turned camera, mic, and location off for this site. Hang on.");

    // A space inside the host makes it invalid. The reply carries text for the person, and the
    // toast count stays at one.
    const Json refused = soft_hide_for_check("bad host");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "Enter a site like example.com");
    EXPECT_EQ(notifier_->toasts.size(), 1u);

    persist::save_state({{"hide_sensors_on_check", false}});
    // The whole object is compared, so a skip by setting must carry no error text, unlike the
    // refused host above.
    EXPECT_EQ(soft_hide_for_check("pay.example"), (Json{{"ok", false}, {"skipped", true}}));
    // Neither the refused host nor the skipped one left a cover behind.
    EXPECT_EQ(hosts(), std::vector<std::string>{"shop.example"});
}

}  // namespace
}  // namespace kiv::tissue
