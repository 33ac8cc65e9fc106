// The money pause's routes over real HTTP with the API token: the pending list with this PC's
// nonces, one pause's status, a pause started by hand, and the answers with their refusals, each
// under /api/money-pause/ and again under its /api/check/ alias.
#include "dashboard/money_pause_routes.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/pause/manual_pause.h"
#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/loopback.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"
#include "support/log_capture.h"
#include "support/pause_recorder.h"
#include "support/running_api.h"

namespace kiv::test {
namespace {

using moment::MoneyPause;
using Keys = std::vector<std::string>;

// A pending pause as opening leaves it, keys in the order opening sets them.
const Keys PAUSE_KEYS = {
    "id",
    "hold_class",
    "surface",
    "source",
    "domain",
    "display_host",
    "ascii_host",
    "reason",
    "details",
    "require_ritual",
    "band",
    "moment_score",
    "moment_signals",
    "why_held",
    "legit",
    "status",
    "created_at",
    "headline",
    "plain",
    "script_id",
    "cool_hint",
    "cool_seconds",
    "cool_until",
    "rails",
    "require_word",
    "hide_bypass",
    "gate_nonce",
    "education_line",
    "route_line",
    "limit_line",
    "kit_warn",
    "cta_primary",
    "checklist",
    "ask_two",
    "safe_word_set",
    "house_key_unread",
    "safe_word_prompt",
    "help_mode",
    "message_fee_usd",
    "slm_ready",
    "slm_label",
    "message_label",
    "bridge",
    "card_plain",
    "you_ip",
    "site_ip",
    "kiv_check",
    "check_surface",
    "check_line",
    "check_verdict",
    "legit_label",
    "legit_plain",
    "legit_verdict",
    "feed_check",
    "reach",
    "reach_line",
    "how",
    "kicker",
    "screen_look",
    "xp",
    "body",
};

// Compared as a vector with keys_of(), so an added, missing or moved key fails the test. The same
// holds for the other key lists here.
const Keys STATUS_KEYS = {
    "ok",        "pending",         "hold",      "family",     "ask_two",
    "help_mode", "message_fee_usd", "slm_ready", "slm_label",  "message_label",
    "bridge",    "checklist",       "seconds",   "cool_until", "ready",
    "surface"};

// The resolve routes and the case route are both held to this one list, which keeps their answers
// in the same shape.
const Keys RESOLUTION_KEYS = {
    "ok", "decision",   "vault_action", "message",    "feed_line",         "hold",
    "xp", "leveled_up", "gained",       "fire_drill", "cool_allow_seconds"};

// Resolving adds three keys at the end. `status` is already among the opening's keys, so it
// changes its value in place and is not listed again.
Keys resolved_keys() {
    Keys keys = PAUSE_KEYS;
    keys.insert(keys.end(), {"decision", "vault_action", "resolved_at"});
    return keys;
}

// The parameter is the route prefix: every test here runs once for each prefix, each time with a
// new clock, recorder, server and client.
class MoneyPauseRoutes : public ::testing::TestWithParam<std::string> {
protected:
    // A pause as the pause question opens it: band hold in soft mode, a 10 s cool timer.
    MoneyPause open(std::string domain) {
        // The pause is opened by a direct call and not over HTTP, so the test holds the whole
        // MoneyPause, with the nonce and its hash that the answers are checked against.
        const std::optional<MoneyPause> pause = moment::create_pause({.source = "pause_check",
                                                                      .domain = std::move(domain),
                                                                      .reason = "gift_card",
                                                                      .band = "hold"},
                                                                     recorder_.with());
        // A fatal assertion cannot be used in a function that returns a value, so a failed opening
        // is noted here and an empty pause is returned.
        EXPECT_TRUE(pause);
        // The tests set the clock 5 and 11 seconds after the opening to stand on either side of
        // this timer, so a change of the 10 has to be carried over to them.
        EXPECT_EQ(pause.value_or(MoneyPause{}).cool_seconds, 10);
        return pause.value_or(MoneyPause{});
    }

    std::string path(const std::string& rest) const { return GetParam() + rest; }
    ApiAnswer get(const std::string& rest) { return client_->get(path(rest)); }
    // The id travels in the path alone; a `hold_id` in the body is up to the test that sends one.
    ApiAnswer resolve(const std::string& id, const Json& body) {
        return client_->post(path("/" + id + "/resolve"), body.dump());
    }

    // Members are built in this order and destroyed in reverse, so the fake clock is there before
    // the server starts and outlives it.
    FakeClock clock_;
    moment::pause_fakes::PauseRecorder recorder_;
    RunningApi api_;
    // Passing true gives a client that sends the API token; EveryRouteNeedsTheToken takes one
    // without it and gets 401. It is made from api_, which therefore has to come first.
    std::unique_ptr<ApiClient> client_ = api_.client(true);
};

TEST_P(MoneyPauseRoutes, PendingListsThePausesNewestFirstWithThisPcsNonces) {
    const MoneyPause older = open("a.example");
    // The step gives the two pauses different opening times, without which "newest first" would
    // have nothing to sort by.
    clock_.advance(5);
    const MoneyPause newer = open("b.example");

    // The fixed path wins over the pause id route: this is the list, not a pause "pending".
    const ApiAnswer answer = get("/pending");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json listed = answer.json();
    EXPECT_EQ(listed["ok"], true);
    ASSERT_TRUE(listed["pending"].is_array());
    ASSERT_EQ(listed["pending"].size(), 2u);
    const Json& first = listed["pending"][0];
    EXPECT_EQ(first["id"], newer.id);
    EXPECT_EQ(listed["pending"][1]["id"], older.id);
    EXPECT_EQ(keys_of(first), PAUSE_KEYS);
    // The pending list is where a client on this PC gets the nonce; the status, manual and resolve
    // answers carry a null in its place.
    EXPECT_EQ(first["gate_nonce"], newer.gate_nonce);
    EXPECT_EQ(listed["pending"][1]["gate_nonce"], older.gate_nonce);
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["cool_until"], newer.cool_until);
    EXPECT_EQ(first["checklist"].size(), 3u);
    EXPECT_EQ(first["checklist"][0],
              (Json{{"id", "urgency"}, {"label", "You were asked to act immediately"}}));
    // The whole body is searched and not one key, so the hash is found wherever it might turn up.
    EXPECT_EQ(answer.body.find(newer.gate_nonce_hash), std::string::npos);
}

TEST_P(MoneyPauseRoutes, StatusOfAPendingPauseAndOfNone) {
    const MoneyPause pause = open("shop.example");
    const ApiAnswer cooling = get("/" + pause.id);
    ASSERT_EQ(cooling.status, 200) << cooling.body;
    const Json status = cooling.json();
    EXPECT_EQ(keys_of(status), STATUS_KEYS);
    EXPECT_EQ(status["ok"], true);
    EXPECT_EQ(status["pending"], true);
    EXPECT_EQ(status["hold"]["id"], pause.id);
    EXPECT_EQ(keys_of(status["hold"]), PAUSE_KEYS);
    // The key stays in its place with a null value, as the key comparison above needs it.
    EXPECT_TRUE(status["hold"]["gate_nonce"].is_null());
    EXPECT_EQ(cooling.body.find(pause.gate_nonce), std::string::npos);
    // The fake clock has not moved since the opening, so all 10 seconds are left.
    EXPECT_EQ(status["seconds"], 10);
    EXPECT_EQ(status["ready"], false);
    EXPECT_EQ(status["surface"], "check");
    EXPECT_TRUE(status["family"].is_object());

    // 11 seconds after the opening is one second past the 10 second timer, so the same pause now
    // reads as ready.
    clock_.advance(11);
    EXPECT_EQ(get("/" + pause.id).json()["ready"], true);

    const Json none = {{"ok", false}, {"pending", false}};
    // The manual route is POST only, so a GET reads a pause named "manual".
    for (const char* id : {"no-such-pause", "manual"}) {
        SCOPED_TRACE(id);
        const ApiAnswer missing = get(std::string("/") + id);
        // A pause that is not there is no HTTP error: the answer is 200 with `ok` and `pending`
        // false.
        EXPECT_EQ(missing.status, 200);
        EXPECT_EQ(missing.json(), none);
    }
}

TEST_P(MoneyPauseRoutes, RefusedAnswersAre400WithTheirDetailAndLeaveThePausePending) {
    const MoneyPause pause = open("shop.example");
    // The same nonce but for its first character, which must differ from the real one's.
    const std::string other_nonce =
        (pause.gate_nonce.front() == 'A' ? "B" : "A") + pause.gate_nonce.substr(1);
    struct Case {
        const char* what;
        double at;  // seconds after the opening
        std::string id;
        Json body;
        std::string_view detail;
    };
    // Each case leaves just one ground for refusal. The timer case sends the right nonce at 5
    // seconds, when 5 of the 10 are still to run; the nonce cases come at 11 seconds, when the
    // timer can no longer be the reason. As a refusal leaves the pause pending, one pause serves
    // the whole table.
    const Case cases[] = {
        {"an id that is not pending",
         0,
         "not-a-pause",
         {{"decision", "keep"}},
         moment::PAUSE_NOT_FOUND},
        {"a word that is no decision",
         0,
         pause.id,
         {{"decision", "continue"}, {"gate_nonce", pause.gate_nonce}},
         moment::PAUSE_UNKNOWN_WORD},
        {"go on while the timer runs",
         5,
         pause.id,
         {{"decision", "accept"}, {"gate_nonce", pause.gate_nonce}},
         moment::PAUSE_COOLING},
        {"go on with another nonce",
         11,
         pause.id,
         {{"decision", "accept"}, {"gate_nonce", other_nonce}},
         moment::PAUSE_OTHER_PC},
        {"go on without a nonce", 11, pause.id, {{"decision", "proceed"}}, moment::PAUSE_OTHER_PC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time is set from the opening and not advanced, so the offsets do not add up from
        // case to case.
        clock_.set(pause.created_at + c.at);
        const ApiAnswer refused = resolve(c.id, c.body);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json(), (Json{{"detail", std::string(c.detail)}}));
    }

    const ApiAnswer no_decision = resolve(pause.id, {{"gate_nonce", pause.gate_nonce}});
    // A body of the wrong shape gets 422 with the place of the error, while a well-formed answer
    // that is turned down gets 400 with a plain text.
    EXPECT_EQ(no_decision.status, 422);
    EXPECT_EQ(no_decision.json()["detail"][0]["loc"], (Json{"body", "decision"}));
    // `keep` needs no nonce and would otherwise be taken, so this 422 can only come from the
    // codeword being a number. Had it gone through, the pause would no longer be pending below.
    EXPECT_EQ(resolve(pause.id, {{"decision", "keep"}, {"codeword", 7}}).status, 422);

    EXPECT_EQ(get("/" + pause.id).json()["pending"], true);
}

TEST_P(MoneyPauseRoutes, AnAnswerIsTakenOnceAndNeverLogsTheNonceOrTheCodeword) {
    const MoneyPause pause = open("shop.example");
    // Past the 10 second timer, so that going on with the right nonce is accepted.
    clock_.advance(11);
    const std::string codeword = "blue-heron-at-dawn";
    ApiAnswer taken;
    {
        // The capture lives only in this block, so it covers the one request that carries both
        // secrets.
        LogCapture logs;
        // The body names another pause than the path does. The path wins, as the `id` checked
        // further down shows.
        taken = resolve(pause.id, {{"hold_id", "some-other-id"},
                                   {"decision", "accept"},
                                   {"codeword", codeword},
                                   {"gate_nonce", pause.gate_nonce}});
        EXPECT_FALSE(logs.contains(pause.gate_nonce));
        EXPECT_FALSE(logs.contains(codeword));
    }
    ASSERT_EQ(taken.status, 200) << taken.body;
    const Json answer = taken.json();
    EXPECT_EQ(keys_of(answer), RESOLUTION_KEYS);
    EXPECT_EQ(answer["ok"], true);
    // The word sent and the outcome are kept apart: `accept` comes back as `vault_action`, while
    // `decision` says `allow`. Keeping gives `keep_secured` and `deny`.
    EXPECT_EQ(answer["decision"], "allow");
    EXPECT_EQ(answer["vault_action"], "accept");
    // 900 seconds are 15 minutes; the answer to a keep carries 0 here.
    EXPECT_EQ(answer["cool_allow_seconds"], 900);
    EXPECT_EQ(answer["xp"],
              (Json{{"gained", 0}, {"leveled_up", false}, {"reason", "go_on_no_xp"}}));
    EXPECT_FALSE(answer["message"].get<std::string>().empty());
    EXPECT_EQ(keys_of(answer["hold"]), resolved_keys());
    EXPECT_EQ(answer["hold"]["id"], pause.id);
    EXPECT_EQ(answer["hold"]["status"], "resolved");
    EXPECT_TRUE(answer["hold"]["gate_nonce"].is_null());
    EXPECT_EQ(taken.body.find(pause.gate_nonce), std::string::npos);

    // `keep` is sent because it needs no nonce, so the refusal must come from the pause being
    // gone.
    const ApiAnswer again = resolve(pause.id, {{"decision", "keep"}});
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json(), (Json{{"detail", std::string(moment::PAUSE_NOT_FOUND)}}));
    EXPECT_EQ(get("/pending").json()["pending"], Json::array());
    EXPECT_EQ(get("/" + pause.id).json()["pending"], false);
}

TEST_P(MoneyPauseRoutes, KeepMeSafeNeedsNoNonce) {
    const MoneyPause pause = open("shop.example");
    // The blanks and the capital letter show that the word is trimmed and its case ignored. The
    // clock has not moved, so a keep is taken while the timer still runs.
    const ApiAnswer kept = resolve(pause.id, {{"decision", " Keep "}});
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(kept.json()["decision"], "deny");
    EXPECT_EQ(kept.json()["vault_action"], "keep_secured");
    EXPECT_EQ(kept.json()["cool_allow_seconds"], 0);
}

TEST_P(MoneyPauseRoutes, AManualPauseOpensWithTheNoteAndIsListedWithItsNonce) {
    const ApiAnswer opened = client_->post(path("/manual"), R"({"note": "rent for the flat"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const Json answer = opened.json();
    EXPECT_EQ(keys_of(answer), (Keys{"ok", "hold"}));
    EXPECT_EQ(answer["ok"], true);
    const Json& hold = answer["hold"];
    EXPECT_EQ(hold["source"], "manual");
    EXPECT_EQ(hold["reason"], std::string(moment::MANUAL_PAUSE_REASON));
    EXPECT_EQ(hold["details"]["note"], "rent for the flat");
    // The answer to the opening hides the nonce, so a client that wants to go on has to read it
    // from the pending list, as the next request does.
    EXPECT_TRUE(hold["gate_nonce"].is_null());

    const Json listed = get("/pending").json()["pending"];
    // Fatal, because the lines below read the first entry.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], hold["id"]);
    EXPECT_EQ(listed[0]["gate_nonce"].get<std::string>().size(), 24u);

    // Both bodies are valid JSON of the wrong type: a number where the note should be text, and an
    // array where an object is expected.
    EXPECT_EQ(client_->post(path("/manual"), R"({"note": 5})").status, 422);
    EXPECT_EQ(client_->post(path("/manual"), "[]").status, 422);
}

INSTANTIATE_TEST_SUITE_P(BothPrefixes, MoneyPauseRoutes,
                         ::testing::Values("/api/money-pause", "/api/check"), [](const auto& info) {
                             // GoogleTest allows no slashes in the names of parameterized tests,
                             // so each prefix is given a plain word.
                             return info.param == "/api/check" ? "Check" : "MoneyPause";
                         });

// The case page's door takes the same answer, with the same refusals, and counts against a rate.
TEST(MoneyPauseRoutesCase, TheCaseRouteAnswersAsTheResolveRouteDoes) {
    FakeClock clock;
    moment::pause_fakes::PauseRecorder recorder;
    const std::optional<MoneyPause> pause = moment::create_pause(
        {.source = "pause_check", .domain = "shop.example", .reason = "gift_card"},
        recorder.with());
    ASSERT_TRUE(pause);
    RunningApi api;
    auto client = api.client(true);
    const std::string act = "/api/case/" + pause->id + "/act";

    // The refused word does not use the pause up, which is why the `keep` that follows can still
    // answer it.
    const ApiAnswer refused = client->post(act, R"({"decision": "continue"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), (Json{{"detail", std::string(moment::PAUSE_UNKNOWN_WORD)}}));
    // As on the resolve route, the id in the path decides and the other `hold_id` has no effect.
    const ApiAnswer kept = client->post(act, R"({"decision": "keep", "hold_id": "other"})");
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(keys_of(kept.json()), RESOLUTION_KEYS);
    EXPECT_EQ(kept.json()["hold"]["id"], pause->id);
    const ApiAnswer again = client->post(act, R"({"decision": "keep"})");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json(), (Json{{"detail", std::string(moment::PAUSE_NOT_FOUND)}}));
    // The limit is read from the guard for this very path, id included, and not found out by
    // sending requests until one is turned away.
    EXPECT_EQ(persist::guard_for(act).rate_limit, 60u) << "no endless guessing of nonces here";
}

TEST(MoneyPauseRoutesGuard, EveryRouteNeedsTheToken) {
    FakeClock clock;
    moment::pause_fakes::PauseRecorder recorder;
    const std::optional<MoneyPause> pause = moment::create_pause(
        {.source = "pause_check", .domain = "shop.example", .reason = "gift_card"},
        recorder.with());
    ASSERT_TRUE(pause);
    RunningApi api;
    // No argument, so this client sends no token.
    auto client = api.client();
    for (const std::string prefix : {"/api/money-pause", "/api/check"}) {
        struct Case {
            const char* method;
            std::string target;
        };
        // The case route does not depend on the prefix and is simply asked again in the second
        // round.
        const Case cases[] = {
            {"GET", prefix + "/pending"},
            {"GET", prefix + "/" + pause->id},
            {"POST", prefix + "/manual"},
            {"POST", prefix + "/" + pause->id + "/resolve"},
            {"POST", "/api/case/" + pause->id + "/act"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " " + c.target);
            // The posts carry the server's own origin, so that the missing token is what they are
            // refused for. Their `keep` would resolve the pause if a request got through.
            const ApiAnswer refused =
                c.method == std::string("GET")
                    ? client->get(c.target)
                    : client->post(c.target, R"({"decision": "keep"})", {{"Origin", api.origin()}});
            EXPECT_EQ(refused.status, 401);
            EXPECT_EQ(refused.body.find(pause->gate_nonce), std::string::npos);
        }
    }
    // The pause is read directly, past the HTTP layer, to show that none of the refused posts has
    // resolved it.
    EXPECT_TRUE(moment::get_pending_with(pause->id, recorder.with()));
}

}  // namespace
}  // namespace kiv::test
