// The pending store: newest-first copies with fresh help fields, the hour after which a pause
// cannot be answered, and bringing pauses back after a restart of the process.
#include "core/moment/pause/pending_pauses.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/crypto.h"
#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pause_opening.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// Only the domain tells the pauses of one test apart. It is also the name the recorder shows after
// "hide:" and "clear:", so the expected call lists below are written in terms of it.
PauseRequest money(std::string domain, std::string reason = "gift_card") {
    return {.source = "pause_check",
            .domain = std::move(domain),
            .reason = std::move(reason),
            .band = "hold"};
}

TEST(PendingPauses, ListsCopiesNewestFirst) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const std::optional<MoneyPause> older = create_pause(money("a.example"), rec.with());
    // Five seconds give the second pause a creation time of 5005 against 5000, so newest first has
    // one right answer and does not hang on a tie.
    clock.advance(5);
    const std::optional<MoneyPause> newer = create_pause(money("b.example"), rec.with());
    ASSERT_TRUE(older && newer);
    std::vector<MoneyPause> listed = list_pending_with(rec.with());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, newer->id);
    EXPECT_EQ(listed[1].id, older->id);
    EXPECT_EQ(listed[0].checklist.size(), 3u);
    // The change goes to the listed copy alone. Reading the same id again must still give the text
    // that create_pause returned, which shows that a caller cannot edit the store through a
    // listing.
    listed[0].plain = "changed in a copy";
    EXPECT_EQ(get_pending_with(newer->id, rec.with())->plain, newer->plain);
}

TEST(PendingPauses, AnHourOldPauseCannotBeAnsweredAndLosesItsCover) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const std::optional<MoneyPause> pause = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(pause);
    // The limit is inclusive: at an age of exactly PENDING_SECONDS the pause is still found, and
    // one second later it is gone.
    clock.advance(PENDING_SECONDS);
    EXPECT_TRUE(get_pending_with(pause->id, rec.with()));
    clock.advance(1);
    EXPECT_FALSE(get_pending_with(pause->id, rec.with()));
    // The failed lookup itself removes the pause and uncovers its site. No listing or answer has
    // run yet, and there is exactly one clear.
    EXPECT_EQ(rec.calls_with("clear:"), std::vector<std::string>{"clear:shop.example"});
    EXPECT_EQ(resolve_pause(pause->id, "keep", {}, {}, rec.with()).error, PAUSE_NOT_FOUND);
    EXPECT_TRUE(list_pending_with(rec.with()).empty());
    // The stored rows shrink along with the store in memory, so a restart cannot bring the expired
    // pause back.
    EXPECT_TRUE(persist::get(persist::state::SOFT_CASES).empty());
}

// The sensor side may list the pending pauses while it covers or uncovers, which expires the
// old ones and so asks for their uncover: that runs once the running step is done, never
// waiting for itself.
TEST(PendingPauses, CoveringMayListThePendingPauses) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    // Both are opened at 5000 with no step of the clock between them, so they expire together and
    // a single listing finds two pauses to uncover.
    const std::optional<MoneyPause> old = create_pause(money("old.example"), rec.with());
    const std::optional<MoneyPause> stale = create_pause(money("stale.example"), rec.with());
    ASSERT_TRUE(old && stale);
    clock.advance(PENDING_SECONDS + 1);
    // Opening this one does not expire the other two. Their clears are expected after the reset of
    // the call list below, so the first listing is what removes them.
    const std::optional<MoneyPause> fresh = create_pause(money("fresh.example"), rec.with());
    ASSERT_TRUE(fresh);
    // Drops the calls made while the three pauses were opened, leaving only what cover_sensors
    // sets off.
    rec.calls.clear();

    // The listing lambda holds this object by reference, so it sees the two hooks put in below. An
    // expiry found inside a hook therefore asks for its uncover through these same hooks.
    PauseCollaborators with = rec.with();
    std::vector<std::vector<std::string>> seen;  // the hosts each inner listing found
    const auto list_hosts = [&] {
        std::vector<std::string> hosts;
        for (const MoneyPause& pause : list_pending_with(with)) hosts.push_back(pause.domain);
        seen.push_back(std::move(hosts));
    };
    with.hide_sensors = [&](std::string_view domain, std::string_view,
                            const std::vector<std::string>&) {
        rec.calls.push_back("hide:" + std::string(domain));
        list_hosts();
    };
    with.clear_sensors = [&](std::string_view domain) {
        rec.calls.push_back("clear:" + std::string(domain));
        list_hosts();
    };
    // The hide of fresh.example lists the store, which drops old and stale and queues their
    // uncovers. Those run after the hide has returned, and each lists the store again from inside
    // its own clear.
    pending::cover_sensors(*fresh, with);

    EXPECT_EQ(rec.calls, (std::vector<std::string>{"hide:fresh.example", "clear:old.example",
                                                   "clear:stale.example"}));
    // One listing for each of the three hook calls. Even the first shows only the fresh pause, so
    // expired ones leave the store before their uncover runs.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>(3, {"fresh.example"})));
}

// Here the answer is the first call to meet the expired pause, with no lookup or listing before
// it. The nonce is the right one, so age alone can be the ground for refusing.
TEST(PendingPauses, ExpiryIsTestedWhenAnsweringToo) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const std::optional<MoneyPause> pause = create_pause(money("shop.example"), rec.with());
    ASSERT_TRUE(pause);
    clock.advance(PENDING_SECONDS + 1);
    EXPECT_EQ(resolve_pause(pause->id, "accept", {}, pause->gate_nonce, rec.with()).error,
              PAUSE_NOT_FOUND);
    EXPECT_TRUE(rec.calls_with("cool_allow:").empty());
}

// The first process opens a pause and exits; this one, which never touched the store, brings
// it back from the state file.
TEST(PendingPauses, PendingPausesSurviveARestart) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    // The statement runs in a child process, so its store in memory dies with it. The id and the
    // nonce reach the parent through the state file, like the pause itself.
    EXPECT_EXIT(
        {
            const std::optional<MoneyPause> pause = create_pause(money("shop.example"), rec.with());
            persist::save_state(Json{{"test_nonce", pause ? pause->gate_nonce : ""},
                                     {"test_id", pause ? pause->id : ""}});
            std::exit(pause ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string id = persist::load_state()["test_id"];
    const std::string nonce = persist::load_state()["test_nonce"];
    ASSERT_FALSE(id.empty());
    // The clock now reads 5020, past the cooling end of 5010, so waiting time cannot be what
    // decides the two answers below.
    clock.advance(20);
    const std::optional<MoneyPause> back = get_pending_with(id, rec.with());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->domain, "shop.example");
    // The end of cooling is the stored one, ten seconds after opening at 5000. Coming back does
    // not start the wait again.
    EXPECT_EQ(back->cool_until, 5010);
    EXPECT_TRUE(back->gate_nonce.empty());  // only its hash was kept
    // Same length and different in the first character only, whatever the nonce starts with. The
    // refusal must leave the pause pending, because the right nonce is accepted straight after.
    const std::string other_nonce = (nonce.front() == 'A' ? "B" : "A") + nonce.substr(1);
    EXPECT_EQ(resolve_pause(id, "accept", {}, other_nonce, rec.with()).error, PAUSE_OTHER_PC);
    EXPECT_TRUE(resolve_pause(id, "accept", {}, nonce, rec.with()).ok);
}

TEST(PendingPauses, HydrationTakesRowsUpToADayOld) {
    kiv::test::FakeClock clock(200000);
    PauseRecorder rec;
    const auto row = [](std::string id, std::string domain, std::optional<double> created,
                        std::string status) {
        SoftCaseRow r;
        r.id = std::move(id);
        r.domain = std::move(domain);
        r.status = std::move(status);
        r.created_at = created;
        return r.to_json();
    };
    // The ages are 60, 7200 and 90000 seconds, the last being over the 86400 of a day. An empty
    // status counts as pending, a resolved row stays out, and an entry that is no object is passed
    // over without spoiling the rest.
    persist::save_state(
        Json{{persist::state::SOFT_CASES.name,
              {row("fresh", "fresh.example", 200000 - 60, "pending"),
               row("two-hours", "two.example", 200000 - 7200, ""),
               row("day-old", "day.example", 200000 - 90000, "pending"),
               row("closed", "closed.example", 200000 - 60, "resolved"),
               row("untimed", "untimed.example", std::nullopt, "pending"), Json("not a row")}}});
    const std::vector<MoneyPause> listed = list_pending_with(rec.with());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "untimed");  // stamped with the time it came back
    EXPECT_EQ(listed[1].id, "fresh");
    // The two-hour row came back and went at the first listing; the day-old one never came.
    EXPECT_EQ(rec.calls_with("clear:"), std::vector<std::string>{"clear:two.example"});
    // The stored list is rewritten to match, so the expired, closed, too old and malformed entries
    // are gone from it too.
    ASSERT_EQ(persist::get(persist::state::SOFT_CASES).size(), 2u);
    // The untimed pause was stamped 200000 when it came back, so it now ages like any other and
    // expires as well.
    clock.advance(PENDING_SECONDS + 1);
    EXPECT_TRUE(list_pending_with(rec.with()).empty());
}

TEST(PendingPauses, SoftCaseRowRoundTrips) {
    MoneyPause pause;
    pause.id = "p1";
    pause.domain = "shop.example";
    pause.created_at = 10;
    pause.cool_seconds = 16;
    pause.cool_until = 26;
    pause.gate_nonce_hash = sha256_hex("nonce");
    pause.rails = {"gift"};
    pause.hide_bypass = true;
    pause.details = PauseDetails{.fire_drill = true, .kit_warn = true, .trap_ip = "203.0.113.7"};
    const Json stored = SoftCaseRow::from_pause(pause).to_json();
    // The stored key is called gate_nonce but holds the hash, so the nonce itself cannot be read
    // from the state file.
    EXPECT_EQ(stored["gate_nonce"], sha256_hex("nonce"));
    const std::optional<SoftCaseRow> row = SoftCaseRow::from_json(stored);
    ASSERT_TRUE(row);
    const MoneyPause back = row->to_pause();
    EXPECT_EQ(back.cool_until, 26);
    EXPECT_EQ(back.rails, pause.rails);
    EXPECT_TRUE(back.hide_bypass);
    EXPECT_TRUE(back.details.fire_drill);
    // Set inside the details above, yet read here from the pause's own field: the row carries one
    // flag to both places.
    EXPECT_TRUE(back.kit_warn);
    EXPECT_EQ(back.details.trap_ip, "203.0.113.7");
    EXPECT_FALSE(SoftCaseRow::from_json(Json("text")));
    const Json empty = SoftCaseRow{}.to_json();
    EXPECT_TRUE(empty["created_at"].is_null());
    EXPECT_TRUE(empty["gate_nonce"].is_null());
    // Values that are not set are written as null and keep their key, so the number of keys stays
    // the same for every row. A field added to the row changes this count.
    EXPECT_EQ(empty.size(), 17u);
}

}  // namespace
}  // namespace kiv::moment
