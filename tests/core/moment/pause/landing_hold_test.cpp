// The landing deception hold over recording fakes: which hits qualify, the forced hold with its
// Check (hold open, reason "deception") and its wording, a hit without a host, a failing Check,
// and the landing runs that take a host once even when eight threads land on it together.
#include "core/moment/pause/landing_hold.h"

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

TEST(LandingHold, WhichHitsDeserveAHold) {
    // Each row names just the fields that matter and leaves the rest at their defaults. Strength
    // decides for a lookalike, where medium is refused and strong held, but it is not enough for a
    // shortener. A download surface holds without any strength given. For the kind "deception" the
    // comma-separated tags decide: "login,password_money" holds and "login,iframe" does not.
    const struct {
        const char* name;
        sense::DeceptionHit hit;
        bool holds;
    } cases[] = {
        {"a medium lookalike on a link",
         {.kind = "lookalike", .strength = "medium", .surface = "link"},
         false},
        {"a strong lookalike",
         {.kind = "lookalike", .strength = "strong", .surface = "link"},
         true},
        {"a strong punycode name", {.kind = "punycode", .strength = "strong"}, true},
        {"a strong shortener", {.kind = "shortener", .strength = "strong"}, false},
        {"any download", {.kind = "fresh", .surface = "download"}, true},
        {"a password next to money", {.kind = "deception", .why = "login,password_money"}, true},
        {"a plain login", {.kind = "deception", .why = "login,iframe"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(land_mismatch(&c.hit), c.holds);
    }
    // The hit is passed by pointer, and a null pointer means there was none, so the answer is no
    // hold.
    EXPECT_FALSE(land_mismatch(nullptr));
}

// Stands in for what the landing code talks to and keeps what it was asked. The optionals hold the
// latest request and stay empty as long as nothing was asked, which is how a test sees that a step
// was not reached.
struct Recorded {
    int records = 0;
    std::optional<check::CheckRequest> asked;
    std::optional<PauseRequest> opened;
    bool check_fails = false;

    // The lambdas capture this object by pointer, so it must outlive the sources it returns and
    // stay where it is while they are in use.
    LandingSources sources() {
        return {
            .quiet_mode = [] { return std::string("soft"); },
            .record = [this](std::string_view, const std::vector<std::string>&) { ++records; },
            .evaluate =
                [](std::string_view, std::string_view mode, const sense::DeceptionHit&) {
                    // The snapshot asks for no pause and no band of its own. The one signal is a
                    // marker: the test follows it into the Check's request.
                    MomentSnapshot snap;
                    snap.mode = std::string(mode);
                    snap.signals = {"deception:shop"};
                    return snap;
                },
            .force_hold =
                [](MomentSnapshot& snap) {
                    // Because the evaluation leaves these two unset, a "hold" band in the opened
                    // request shows that this step ran, and ran before the opening.
                    snap.should_pause = true;
                    snap.band = "hold";
                },
            .check =
                [this](std::string_view domain, const check::CheckRequest& request) {
                    // The request is kept before the failing branch, so it can be read whether or
                    // not a card comes back.
                    asked = request;
                    if (check_fails) return std::optional<check::CheckCard>();
                    return std::optional(check::CheckCard{.verdict = check::CheckVerdict::caution,
                                                          .domain = std::string(domain)});
                },
            .open =
                [this](const PauseRequest& request) {
                    opened = request;
                    // Only the id and the domain are filled in. Surface, headline and the other
                    // wording found on the result must therefore have been added after the
                    // opening.
                    MoneyPause pause;
                    pause.id = "hold-1";
                    pause.domain = request.domain;
                    return std::optional(pause);
                },
            .amend =
                [](std::string_view, const std::function<void(MoneyPause&)>&) {
                    // The amendment reports that no pause was changed, so the caller has to return
                    // its own worded copy and not depend on this result.
                    return std::optional<MoneyPause>();
                }};
    }
};

TEST(LandingHold, OpensAForcedHoldWithItsCheckAndWording) {
    Recorded fakes;
    const sense::DeceptionHit hit{.kind = "deception",
                                  .domain = "get-app.example.com",
                                  .strength = "strong",
                                  .headline = "Hang on.",
                                  .plain = "This page is not the real place.",
                                  .why = "brand_download"};
    // The hit has no surface, and its tag is "brand_download", from which the surface "download"
    // and its check line have to follow.
    const std::optional<MoneyPause> pause = hold_land(hit, "visit", std::nullopt, fakes.sources());
    ASSERT_TRUE(pause);
    EXPECT_EQ(fakes.records, 1);
    ASSERT_TRUE(fakes.asked);
    EXPECT_TRUE(fakes.asked->hold_open);
    EXPECT_EQ(fakes.asked->reason, "deception");
    EXPECT_EQ(fakes.asked->signals, (std::vector<std::string>{"deception:shop"}));
    ASSERT_TRUE(fakes.opened);
    EXPECT_EQ(fakes.opened->reason, "deception");
    EXPECT_EQ(fakes.opened->band, "hold");
    EXPECT_TRUE(fakes.opened->require_ritual);
    ASSERT_TRUE(fakes.opened->moment);
    EXPECT_TRUE(fakes.opened->moment->legit);
    // The field is optional, and an unset value is read as no pause, so the forced step must have
    // set it to true.
    EXPECT_TRUE(fakes.opened->moment->should_pause.value_or(false));
    // No surface on the hit: its why tags choose one.
    EXPECT_EQ(pause->check_surface, "download");
    EXPECT_EQ(pause->check_line, check::soft_line("download"));
    EXPECT_EQ(pause->check_kind, "deception");
    EXPECT_EQ(pause->headline, "Hang on.");
    EXPECT_EQ(pause->plain, "This page is not the real place.");
    EXPECT_EQ(pause->kicker, "KIV");

    // A second set of fakes, so that the earlier opening cannot stand in for the one expected
    // here.
    Recorded failing;
    failing.check_fails = true;
    ASSERT_TRUE(hold_land(hit, "visit", std::nullopt, failing.sources()));
    EXPECT_FALSE(failing.opened->moment->legit);  // the hold opens without a card

    Recorded none;
    // This hit has no domain. It is turned away before the record count rises, so the host check
    // has to come before any other work.
    EXPECT_FALSE(
        hold_land(sense::DeceptionHit{.kind = "deception"}, "visit", std::nullopt, none.sources()));
    EXPECT_EQ(none.records, 0);
    EXPECT_FALSE(none.opened);
}

TEST(LandingRuns, TakeAHostOnceUnderEightThreads) {
    LandingRuns runs;
    constexpr int THREADS = 8;
    // Holds the threads back until eight have arrived, so their takes overlap as closely as
    // possible. Started one by one, the first could finish before the next began and the race
    // would go untested.
    std::barrier start(THREADS);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            if (runs.take(i % 2 == 0 ? "Shop.Example.com." : "www.shop.example.com")) ++taken;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_FALSE(runs.take(""));
    // Ends the run under a third spelling of the host. Without it the next take would be refused
    // just as seven of the eight were.
    runs.let_go("shop.example.com");
    EXPECT_TRUE(runs.take("shop.example.com"));
}

TEST(LandingVisit, ATrapCheckHoldsAndASecondVisitDuringTheRunGivesNone) {
    Recorded fakes;
    bool nested_refused = false;
    LandSources visit;
    visit.last_dns_ip = [](std::string_view) { return std::string("93.184.216.34"); };
    visit.see_through = [](std::string_view, std::string_view) {
        ADD_FAILURE() << "a dns visit without a spike never asks the page wall";
        return std::optional<page_look::PageHit>();
    };
    visit.trap = [&](const sense::TrapBlock& block) {
        // Called from inside the outer landing, which still has the host taken, so this one must
        // come back empty. The refusal also ends the recursion: if it got through, it would reach
        // this same trap again.
        EXPECT_EQ(block.ip, "93.184.216.34");
        // The same host landed on again while this run goes on.
        nested_refused = !land(block.host, {}, "dns", visit, fakes.sources());
        // A successful result with default fields asks for no check, so the first visit ends
        // without a hold.
        return Result<sense::TrapResult>{Status::success(), sense::TrapResult{}};
    };
    EXPECT_FALSE(land("www.Shop.example.com.", {}, "dns", visit, fakes.sources()));
    EXPECT_TRUE(nested_refused);
    EXPECT_FALSE(fakes.opened);

    // The run ended, so the host may land again; the trap's check now holds.
    visit.trap = [](const sense::TrapBlock&) {
        sense::TrapResult result;
        result.check = true;
        result.decision = tissue::Decision::check;
        result.surface = "download";
        return Result<sense::TrapResult>{Status::success(), result};
    };
    // The first version fails the test when it is called. It is replaced by one that finds
    // nothing, so the hold below can rest on the trap alone.
    visit.see_through = [](std::string_view, std::string_view) {
        return std::optional<page_look::PageHit>();
    };
    // The first visit used another spelling of this host. Getting through now shows that its run
    // was released on return, even though that visit ended without a hold.
    const std::optional<MoneyPause> held =
        land("shop.example.com", {}, "dns", visit, fakes.sources());
    ASSERT_TRUE(held) << "the trap's download check deserves a hold";
    EXPECT_EQ(fakes.opened->reason, "deception");
}

}  // namespace
}  // namespace kiv::moment
