// The tray's poll, notices, menu, marks and surfacing, driven one pass at a time against a
// scripted local API, a recording icon, a recording notifier and the fake clock.
#include "core/act/tray.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/act/kiv_mark.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// Answers by path; a path with no answer fails as an unreachable API would.
struct ScriptedApi {
    // Keyed by the whole path with its query; the method plays no part in the lookup.
    std::map<std::string, Result<Json>> answers;
    std::vector<std::string> calls;  // "METHOD path body"

    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as the tray uses it. Answers are looked up at call time, which lets a test change
    // them between two polls.
    ApiCall call() {
        return [this](std::string_view method, std::string_view path, const Json& body) {
            // A null body is left out of the record, but an empty object is written, as in "POST
            // /api/comfort/ease-last {}".
            calls.push_back(std::string(method) + " " + std::string(path) +
                            (body.is_null() ? "" : " " + body.dump()));
            const auto found = answers.find(std::string(path));
            if (found == answers.end())
                return Result<Json>{Status::failure(ErrorCode::general_failure, "refused"), {}};
            return found->second;
        };
    }
};

// Keeps toasts and money pauses as text. The other three kinds return false and leave no record,
// so an empty `sent` says nothing about them.
struct Notices final : flow::Notifier {
    std::vector<std::string> sent;  // "kind|title or domain|line|key"
    bool show_toast(const flow::Toast& t) override {
        // A toast's record has one part more than a money pause needs: its category comes last,
        // after the key.
        sent.push_back("toast|" + t.title + "|" + t.line + "|" + t.key + "|" + t.category);
        return true;
    }
    bool notify_high_severity(std::string_view, std::string_view, std::string_view,
                              const Json&) override {
        return false;
    }
    bool notify_visible_stop(std::string_view, std::string_view, const Json&) override {
        return false;
    }
    bool notify_money_pause(std::string_view domain, std::string_view,
                            std::string_view plain) override {
        sent.push_back("money|" + std::string(domain) + "|" + std::string(plain));
        return true;
    }
    bool notify_site_tip(std::string_view, std::string_view, std::string_view) override {
        return false;
    }
};

Result<Json> ok(Json body) { return {Status::success(), std::move(body)}; }

// `more_pulse` is merged last, so it can add keys or replace the default state and title.
Json feed(std::string state, Json items = Json::array(), Json more_pulse = Json::object()) {
    Json pulse{{"state", std::move(state)}, {"tray_title", "Kiv is with you"}};
    pulse.update(more_pulse);
    return Json{{"items", std::move(items)}, {"pulse", std::move(pulse)}};
}

Json money(std::string id, std::string domain, std::string klass = "money") {
    return Json{{"id", std::move(id)},
                {"status", "pending"},
                {"hold_class", std::move(klass)},
                {"domain", std::move(domain)}};
}

// Reads one pixel as "#rrggbb", from the middle column an eighth of the way down. Pixels are
// stored row by row in four bytes each: in a 64 by 64 image that is row 8, column 32, so byte (8 *
// 64 + 32) * 4 = 2176. The fourth byte, alpha, is not compared.
std::string sample(const platform::RgbaImage& image) {
    const std::size_t at = (static_cast<std::size_t>(image.height / 8) * image.width +
                            static_cast<std::size_t>(image.width / 2)) *
                           4;
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", image.pixels[at], image.pixels[at + 1],
                  image.pixels[at + 2]);
    return text;
}

// One tray with every collaborator recorded.
struct Rig {
    test::FakeClock clock;
    ScriptedApi api;
    std::shared_ptr<Notices> notices = std::make_shared<Notices>();
    // Shared with the tray, so a test reads the title, image and menu the tray last put there.
    std::shared_ptr<platform::RecordedTray> icon =
        std::make_shared<platform::RecordedTray>(platform::TrayIconSetup{});
    std::vector<std::string> done;  // what the shell and Quit's steps were asked, in order
    // Read each time the tray asks, so a test can take the shell away halfway through.
    bool shell_up = true;
    // Declared last because its parts use the members above: they are built before it and
    // destroyed after it.
    Tray tray{TrayParts{
        .api = api.call(),
        .shell = {.available = [this] { return shell_up; },
                  .open_main = [this] { done.push_back("open_main"); },
                  .open_hang_on = [this](const std::string& id,
                                         const Json&) { done.push_back("hang_on " + id); },
                  .open_check_tab = [this] { done.push_back("check_tab"); },
                  .show_check =
                      [this](const Json& hold) {
                          done.push_back("show_check " + string_member(hold, "id"));
                      }},
        .notifier = [this] { return std::static_pointer_cast<flow::Notifier>(notices); },
        .protection_off = [this] { done.push_back("protection_off"); },
        .shield_off = [this] { done.push_back("shield_off"); },
        .stop = [this] { done.push_back("stop"); },
    }};

    Rig() { tray.attach_icon(icon); }
    // The key must match the tray's request to the letter, query included; otherwise the poll gets
    // the "refused" failure and the tray goes blind.
    void answer_feed(Json body) { api.answers["/api/hold/feed?limit=5"] = ok(std::move(body)); }
};

// No answer is scripted, so the feed request fails and the tray falls back to the offline reading.
TEST(Tray, AnUnreachableApiShowsTheBlindBadge) {
    Rig rig;
    rig.tray.poll_once();
    EXPECT_EQ(rig.tray.state(), "blind");
    EXPECT_EQ(rig.icon->title(), "Kiv isn't watching");
    EXPECT_EQ(sample(rig.icon->image()), std::string(WARM));
    EXPECT_EQ(rig.api.calls.front(), "GET /api/hold/feed?limit=5");
}

TEST(Tray, EachStateChangeSendsItsNotice) {
    struct Case {
        const char* name;
        Json feed;
        std::vector<std::string> sent;
    };
    // A money notice takes its line from `status_line`, or "Hang on." without one. For sensors the
    // labels are joined with commas, with capitals in the text and lower case in the key; with no
    // labels, all three sensors are named.
    const Case cases[] = {
        {"a money pause names its host",
         feed("check_open", {money("h1", "bank.example")}, {{"status_line", "Wait a moment."}}),
         {"money|bank.example|Wait a moment."}},
        {"the pause notice names a site alert's host too",
         feed("check_open", {money("h2", "alert.example", "site")}),
         {"money|alert.example|Hang on."}},
        {"no host and the title Hang on: no notice",
         feed("check_open", {money("h3", "")}, {{"title", "Hang on"}}),
         {}},
        {"a softened page",
         feed("softened"),
         {"toast|This page can load|Kiv still watches fake links.|softened|info"}},
        {"a live sensor names its labels",
         feed("live_hardware", Json::array(), {{"session", {{"hardware_labels", {"microphone"}}}}}),
         {"toast|You're good|Microphone in use on this PC. Kiv's with you.|sensor:microphone:|"
          "sensor"}},
        {"a live sensor with no labels",
         feed("live_hardware"),
         {"toast|You're good|Camera, Microphone, Location in use on this PC. Kiv's with "
          "you.|sensor:camera, microphone, location:|sensor"}},
        {"a heads-up sends nothing", feed("heads_up"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig for each case, since a notice goes out when the state changes: a tray already
        // in "check_open" would stay silent for the next "check_open" case.
        Rig rig;
        rig.answer_feed(c.feed);
        rig.tray.poll_once();
        EXPECT_EQ(rig.notices->sent, c.sent);
        // Checked for the silent cases too: the badge takes the state's colour whether or not a
        // notice was sent.
        EXPECT_EQ(sample(rig.icon->image()),
                  std::string(tray_color(string_member(c.feed["pulse"], "state"))));
    }
}

TEST(Tray, OnlyATitleChangeRepaintsWithoutANotice) {
    Rig rig;
    rig.answer_feed(feed("check_open", {money("h1", "bank.example")}));
    rig.tray.poll_once();
    ASSERT_EQ(rig.notices->sent.size(), 1u);
    // The hold is a different one, but the state is still "check_open". The title must follow the
    // new hold while the count of notices stays at one.
    rig.answer_feed(feed("check_open", {money("h2", "pay.example")}));
    rig.tray.poll_once();
    EXPECT_EQ(rig.icon->title(), "Hang on \xC2\xB7 pay.example");
    EXPECT_EQ(rig.notices->sent.size(), 1u);
    // The same feed again changes nothing at all.
    rig.tray.poll_once();
    EXPECT_EQ(rig.notices->sent.size(), 1u);
}

// The lead item has two sources. "/api/check/pending" is not scripted at first, so that call fails
// and the hold from the polled feed leads the menu.
TEST(Tray, TheMenuLeadsWithThePendingHold) {
    Rig rig;
    rig.answer_feed(feed("check_open", {money("h1", "bank.example")}));
    rig.tray.poll_once();
    const std::vector<std::string> rest = {"Open Kiv",  "Let this load",   "Still stuck?",
                                           "Kiv Check", "Try a fake site", "Quit Kiv"};
    std::vector<std::string> labels = {"Hang on \xC2\xB7 bank.example"};
    labels.insert(labels.end(), rest.begin(), rest.end());
    EXPECT_EQ(rig.icon->labels(), labels);
    EXPECT_EQ(rig.icon->default_label(), labels.front());
    // Choosing the lead item must open the hold it names, so the id from the feed has to reach the
    // shell.
    ASSERT_TRUE(rig.icon->activate(labels.front()));
    EXPECT_EQ(rig.done, (std::vector<std::string>{"hang_on h1"}));

    // The pending list, when the API serves it, names the hold instead of the feed.
    rig.api.answers["/api/check/pending"] = ok({{"pending", {money("h9", "other.example")}}});
    // Asked for with no poll in between, so `menu()` itself must fetch the pending list.
    EXPECT_EQ(rig.tray.menu().items.front().label, "Hang on \xC2\xB7 other.example");
    // Both sources are emptied here, so that no hold is left to lead the menu.
    rig.api.answers["/api/check/pending"] = ok({{"pending", Json::array()}});
    rig.answer_feed(feed("clear"));
    rig.tray.poll_once();
    EXPECT_EQ(rig.tray.menu().items.front().label, "Kiv. You're good.");
    // The host is stored in lower case and without its final dot.
    rig.tray.note_visible_stop("Tracker.Example.");
    EXPECT_EQ(rig.tray.menu().items.front().label, "Kiv stopped tracker.example");
}

// The first call has no answer for "ease-last", so the tray asks for 15 minutes of
// "something-wrong" and opens the main window, with no toast. Once "ease-last" succeeds, a toast
// is all that is added.
TEST(Tray, LetThisLoadFallsBackToStillStuck) {
    Rig rig;
    rig.api.answers["/api/comfort/something-wrong"] = ok(Json::object());
    rig.tray.let_page_load();
    EXPECT_EQ(rig.api.calls, (std::vector<std::string>{"POST /api/comfort/ease-last {}",
                                                       "POST /api/comfort/something-wrong "
                                                       "{\"minutes\":15}"}));
    EXPECT_TRUE(rig.notices->sent.empty());
    EXPECT_EQ(rig.done, (std::vector<std::string>{"open_main"}));

    rig.api.answers["/api/comfort/ease-last"] = ok(Json::object());
    rig.tray.let_page_load();
    // The key holds only the first 40 characters of the line, which is why it ends in "fa".
    EXPECT_EQ(rig.notices->sent,
              (std::vector<std::string>{"toast|Kiv|This page can load. Kiv still watches fake "
                                        "links.|icon:Kiv:This page can load. Kiv still watches "
                                        "fa|info"}));
}

// With no pending answer the check opens its tab; with one it opens that hold.
TEST(Tray, KivCheckAndTheFakeSiteOpenWhatTheyFind) {
    Rig rig;
    rig.tray.open_kiv_check();
    rig.api.answers["/api/check/pending"] = ok({{"pending", {money("h5", "bank.example")}}});
    rig.tray.open_kiv_check();
    rig.api.answers["/api/try-a-fake-link"] = ok({{"hold", money("drill", "fake.example")}});
    rig.tray.try_fake_link();
    // The drill leaves three entries: the "show_check" and "hang_on" pair that `surface_hold`
    // gives a new id, then one more "hang_on".
    EXPECT_EQ(rig.done, (std::vector<std::string>{"check_tab", "hang_on h5", "show_check drill",
                                                  "hang_on drill", "hang_on drill"}));
    // Without a shell every open falls to the main window, which needs the shell: nothing.
    rig.done.clear();
    rig.shell_up = false;
    rig.tray.open_kiv_check();
    rig.tray.open_full();
    EXPECT_TRUE(rig.done.empty());
}

// Comparing whole vectors checks the order as well: both protection steps come before "stop", and
// the callback, when set, runs last. A second `quit()` goes through all the steps again.
TEST(Tray, QuitTurnsProtectionOffThenStops) {
    Rig rig;
    rig.tray.quit();
    EXPECT_EQ(rig.done, (std::vector<std::string>{"protection_off", "shield_off", "stop"}));
    rig.done.clear();
    rig.tray.set_on_quit([&] { rig.done.push_back("quit_callback"); });
    rig.tray.quit();
    EXPECT_EQ(rig.done,
              (std::vector<std::string>{"protection_off", "shield_off", "stop", "quit_callback"}));
}

// The second call with "h1" and the hold without an id must both add nothing, so one pair of
// entries is left from three calls.
TEST(Tray, AHoldIsSurfacedOncePerId) {
    Rig rig;
    rig.tray.surface_hold(money("h1", "bank.example"));
    rig.tray.surface_hold(money("h1", "bank.example"));
    rig.tray.surface_hold(Json{{"domain", "no-id.example"}});
    EXPECT_EQ(rig.done, (std::vector<std::string>{"show_check h1", "hang_on h1"}));

    Rig without_icon;
    // Undoes the attachment made by the Rig's constructor. Without an icon a hold is not surfaced
    // at all, even though the shell is up.
    without_icon.tray.attach_icon(nullptr);
    without_icon.tray.surface_hold(money("h2", "bank.example"));
    EXPECT_TRUE(without_icon.done.empty());
}

TEST(Tray, MarksChangeTheTitleBetweenPolls) {
    Rig rig;
    // An empty first argument makes the tray build the sentence from the label.
    rig.tray.note_hardware("", "microphone");
    EXPECT_EQ(rig.icon->title(), "Something is using your microphone.");
    EXPECT_EQ(rig.tray.state(), "live_hardware");
    EXPECT_EQ(sample(rig.icon->image()), std::string(SAGE));
    // A given text becomes the title itself, cut to 90 characters: 120 go in, 90 come out.
    rig.tray.note_hardware(std::string(120, 'x'));
    EXPECT_EQ(rig.icon->title(), std::string(90, 'x'));

    // A blank host is ignored and must not wipe the title already shown.
    rig.tray.note_visible_stop("   ");
    EXPECT_EQ(rig.icon->title(), std::string(90, 'x'));
    rig.tray.note_visible_stop(" Shop.Example. ");
    EXPECT_EQ(rig.icon->title(), "Kiv stopped shop.example");
    // A stop changes the title but not the state, so the sensor's state remains.
    EXPECT_EQ(rig.tray.state(), "live_hardware");
    // The stop shapes the poll's title for 600 s, not a second longer.
    rig.answer_feed(feed("clear"));
    // The stop was noted at the clock's present time, so this makes it exactly 600 s old at the
    // poll, and the one second added later makes it 601.
    rig.clock.advance(600);
    rig.tray.poll_once();
    EXPECT_EQ(rig.icon->title(), "Kiv stopped shop.example");
    rig.clock.advance(1);
    rig.tray.poll_once();
    EXPECT_EQ(rig.icon->title(), "Kiv is with you");
}

}  // namespace
}  // namespace kiv::act
