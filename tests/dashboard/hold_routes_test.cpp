// The hold routes over real HTTP with the API token, a real list manager and a real event store:
// the decide door's answers and refusals, the controls and their two writes, the digest and the
// scoreboard, the first run, and the practice pause that a flood of taps opens once.
#include "dashboard/hold_routes.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/moment/hold/hold_decide.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "core/persist/event_store.h"
#include "core/persist/loopback.h"
#include "core/voice/kiv_voice_lines.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"
#include "support/running_api.h"

namespace kiv::test {
namespace {

// Each test gets its own store, list manager and HTTP server, and talks to them through one client
// that carries the token. Tests seed state directly through the store or the persisted keys, send
// a request, then check both the reply and the state it left behind. The members are built in
// declaration order, so the store and lists must precede the server that shares them, and the
// server must precede its client. The store is connected in SetUp, before a test's first request,
// and closed in TearDown.
class HoldRoutes : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store_->connect().get()); }
    void TearDown() override { store_->close().get(); }

    ApiAnswer post(const std::string& target, const Json& body) {
        return client_->post(target, body.dump());
    }

    FakeClock clock_;
    std::shared_ptr<persist::EventStore> store_ = std::make_shared<persist::EventStore>(14, 3600.0);
    std::shared_ptr<trackers::BlocklistManager> lists_ =
        std::make_shared<trackers::BlocklistManager>(Json::object());
    RunningApi api_{{.parts = {.store = store_, .blocklist = lists_}}};
    std::unique_ptr<ApiClient> client_ = api_.client(true);
};

TEST_F(HoldRoutes, DecideAnswersTheEventsHostAndRefusesWith400AndItsDetail) {
    // The capitals and the trailing dot are deliberate: the reply and the stored rule must both
    // hold the normalised "pixel.example".
    store_->log_event("dns_block", "Pixel.Example.", "tracker");
    // Without waiting for the flush, the read below could miss the row whose id the test needs.
    store_->flush().get();
    const std::vector<persist::EventRow> rows = store_->get_recent_activities({.limit = 1}).get();
    ASSERT_EQ(rows.size(), 1u);
    // The door takes an event by its feed id, which is the row id behind "evt-", so row 7 would be
    // "evt-7".
    const std::string id = "evt-" + std::to_string(rows.front().id);

    // "Stop" is accepted as a word for deny, and the body names another host to show that the
    // stored event decides which one is blocked.
    const ApiAnswer stopped = post(
        "/api/hold/decide", {{"hold_id", id}, {"decision", "Stop"}, {"domain", "other.example"}});
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    EXPECT_EQ(stopped.json(), (Json{{"ok", true},
                                    {"decision", "deny"},
                                    {"domain", "pixel.example"},
                                    {"message", "Stopped pixel.example."}}));
    EXPECT_EQ(lists_->get_custom_rules(), (std::vector<std::string>{"pixel.example"}))
        << "the event's host, not the body's";

    // A null detail means only the status is checked. The 400 rows are well-formed bodies that the
    // door turns down with its own sentence; the 422 rows have a missing, wrongly typed or
    // overlong field.
    const struct {
        const char* name;
        Json body;
        int status;
        Json detail;
    } cases[] = {
        {"unknown word",
         {{"hold_id", id}, {"decision", "later"}},
         400,
         std::string(moment::DECIDE_INVALID)},
        {"closed or unknown id",
         {{"hold_id", "gone"}, {"decision", "allow"}, {"domain", "x.example"}},
         400,
         std::string(moment::PAUSE_NOT_FOUND)},
        {"no decision", {{"hold_id", id}}, 422, nullptr},
        {"decision not text", {{"hold_id", id}, {"decision", 3}}, 422, nullptr},
        {"a nonce past its bound",
         {{"hold_id", id}, {"decision", "allow"}, {"gate_nonce", std::string(257, 'n')}},
         422,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiAnswer refused = post("/api/hold/decide", c.body);
        EXPECT_EQ(refused.status, c.status) << refused.body;
        if (!c.detail.is_null()) {
            EXPECT_EQ(refused.json(), (Json{{"detail", c.detail}}));
        }
    }
    // The refused bodies include allow decisions, so an empty approved list shows that a refusal
    // leaves nothing behind.
    EXPECT_TRUE(lists_->get_approved_sites().empty());
    EXPECT_EQ(persist::guard_for("/api/hold/decide").rate_limit, 60u);
}

TEST_F(HoldRoutes, ControlsQuietModeAndLeaveOnAnswerTheCard) {
    const Json card = client_->get("/api/hold/controls").json();
    EXPECT_EQ(keys_of(card), (std::vector<std::string>{"ok", "quiet_mode", "start_with_windows",
                                                       "edge_bar_enabled", "rewards_ui_enabled",
                                                       "notifications_enabled",
                                                       "activity_notifications_enabled", "modes"}));
    EXPECT_EQ(card["ok"], true);

    // The spaces and the capital must be dropped before the word is matched, so " Normal " is
    // stored as "normal".
    const ApiAnswer mode = post("/api/hold/quiet-mode", {{"mode", " Normal "}});
    ASSERT_EQ(mode.status, 200) << mode.body;
    EXPECT_EQ(keys_of(mode.json())[1], "quiet_mode");
    EXPECT_EQ(mode.json()["quiet_mode"], "normal");
    // An unknown word falls back to "soft" even though the mode was just set to "normal", while a
    // body with no mode at all is refused with 422.
    EXPECT_EQ(post("/api/hold/quiet-mode", {{"mode", "loud"}}).json()["quiet_mode"], "soft");
    EXPECT_EQ(post("/api/hold/quiet-mode", Json::object()).status, 422);

    // A pending level-up is planted so that the null read further down proves the leave-on write
    // cleared it.
    persist::patch(persist::state::PENDING_LEVEL_UP, Json{{"level", 2}});
    // Three flags are sent but only two belong to this route; the notifications flag must still
    // read true afterwards.
    const ApiAnswer flags = post("/api/hold/leave-on", {{"edge_bar_enabled", true},
                                                        {"rewards_ui_enabled", false},
                                                        {"notifications_enabled", false}});
    ASSERT_EQ(flags.status, 200) << flags.body;
    EXPECT_EQ(flags.json()["ok"], true);
    EXPECT_EQ(flags.json()["edge_bar_enabled"], true);
    EXPECT_EQ(flags.json()["notifications_enabled"], true) << "the route sets only its two";
    EXPECT_TRUE(persist::get(persist::state::PENDING_LEVEL_UP).is_null());
    // The edge bar was switched on by the previous write, so true here means null was taken as
    // "not given" and not as false.
    EXPECT_EQ(
        post("/api/hold/leave-on", {{"edge_bar_enabled", nullptr}}).json()["edge_bar_enabled"],
        true)
        << "null leaves it";
    EXPECT_EQ(post("/api/hold/leave-on", {{"edge_bar_enabled", "maybe"}}).status, 422);
}

TEST_F(HoldRoutes, DigestScoreAndFirstRun) {
    const Json digest = client_->get("/api/hold/digest").json();
    EXPECT_EQ(digest["ok"], true);
    EXPECT_EQ(digest["held_this_week"], 0);
    // With nothing held the classes are an empty object, not null or a missing key.
    EXPECT_EQ(digest["by_class"], Json::object());
    const Json score = client_->get("/api/hold/score").json();
    EXPECT_EQ(keys_of(score).front(), "ok");
    EXPECT_EQ(score["held_line"],
              "I'm on. I only tap you if a link, pay page, or download looks rushed.");

    const Json before = client_->get("/api/hold/first-run").json();
    EXPECT_EQ(keys_of(before),
              (std::vector<std::string>{"ok", "done", "fire_drill_done", "starts_with_windows",
                                        "house_key_set", "house_key_unread", "promise", "message",
                                        "limit", "how_it_works", "honest_summary"}));
    EXPECT_EQ(before["done"], false);
    EXPECT_EQ(before["promise"], voice::FIRST_RUN);
    // Start with Windows is turned off first, so the true read after finishing the first run can
    // only come from the finishing call.
    persist::patch(persist::state::HOLD_START_WITH_WINDOWS, false);

    const ApiAnswer done = client_->post("/api/hold/first-run");
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json(), (Json{{"ok", true}, {"done", true}, {"message", voice::WELCOME_BACK}}));
    const Json after = client_->get("/api/hold/first-run").json();
    EXPECT_EQ(after["done"], true);
    EXPECT_EQ(after["starts_with_windows"], true);
}

TEST_F(HoldRoutes, APracticeTapOpensOnePausePerPackAndTheTicketWalksOn) {
    // The pack name is matched without regard to case: "LINK" is answered as "link", and the
    // lower-case taps below reach the same pause.
    const ApiAnswer first = client_->post("/api/hold/fire-drill?pack=LINK");
    ASSERT_EQ(first.status, 200) << first.body;
    const Json answer = first.json();
    EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"ok", "hold", "kind", "message", "pack"}));
    EXPECT_EQ(answer["kind"], "link");
    EXPECT_EQ(answer["pack"], "link");
    EXPECT_EQ(answer["message"], "This is only practice. Kiv Check will open.");
    EXPECT_EQ(answer["hold"]["kicker"], "ONLY PRACTICE");
    // The practice pause carries no gate nonce, though the key is still present in the hold.
    EXPECT_TRUE(answer["hold"]["gate_nonce"].is_null());

    // The clock moves one second per tap, so the repeats arrive at five different times and still
    // return the first pause's id.
    for (int tap = 0; tap < 5; ++tap) {
        clock_.advance(1);
        EXPECT_EQ(client_->post("/api/hold/fire-drill?pack=link").json()["hold"]["id"],
                  answer["hold"]["id"]);
    }
    // An unlisted pack takes the next of the rotation, which the link pack left at download.
    const Json next = client_->post("/api/hold/fire-drill?pack=no-such-pack").json();
    EXPECT_EQ(next["pack"], "download");
    EXPECT_NE(next["hold"]["id"], answer["hold"]["id"]);
    // Seven taps so far leave two pending pauses, one for link and one for download.
    EXPECT_EQ(moment::list_pending().size(), 2u);

    // The ticket pack answers with a "walk" action and opens no pause, which is why the pending
    // count stays at two.
    const Json walk = client_->post("/api/hold/fire-drill?pack=ticket").json();
    EXPECT_EQ(walk["pack"], "ticket");
    EXPECT_EQ(walk["hold"]["action"], "walk");
    EXPECT_EQ(moment::list_pending().size(), 2u);
    // The route's guard has a rate limit of 0, so what keeps a burst of taps from piling up pauses
    // is the reuse of the open one.
    EXPECT_EQ(persist::guard_for("/api/hold/fire-drill").rate_limit, 0u);
}

}  // namespace
}  // namespace kiv::test
