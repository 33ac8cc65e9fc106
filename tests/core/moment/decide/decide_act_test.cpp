/*
 * Tests how a decided verdict is carried out, with fakes that record what the pause store, the
 * network guard and the tray are asked. apply takes a ready verdict and keeps a body record of it,
 * opening a pause when the decision is check; from_hide first makes the verdict out of a report
 * about a hidden tracker. emit_check covers the pause itself: ask the store, write the payload's
 * card over the result, starve hosts and surface the hold. A refused pause skips the last two. The
 * callbacks point back into the Recorder, so it has to outlive their use.
 */
#include "core/moment/decide/decide_act.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/moment/pause/pending_pauses.h"
#include "support/fake_body_sources.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// The pause store, the network guard's starve and the tray, recording what they are asked.
struct Recorder {
    test::FakeBodySources body;  // calm; notes what the keep step starves and covers
    // What create_pause hands out; reset it and the store refuses.
    std::optional<MoneyPause> opens = MoneyPause{.id = "p1", .headline = "Hang on"};
    std::optional<MoneyPause> stored;  // the store's record of the opened pause
    // Failures are thrown after the call is noted, so asks and starved also count the calls that
    // failed.
    bool store_fails = false;
    bool starve_fails = false;
    std::vector<PauseRequest> asks;
    std::vector<std::pair<Strings, std::string>> starved;  // hosts, category
    std::vector<MoneyPause> surfaced;

    // Each callback captures this, and body is passed by address, so the Recorder must neither
    // move nor die while the sources are in use.
    DecideSources sources() {
        return {
            .create_pause =
                [this](const PauseRequest& ask) {
                    asks.push_back(ask);
                    if (store_fails) throw std::runtime_error("store down");
                    // A copy, so that opens keeps its own values for the next ask. The one kept in
                    // stored is what amend_pause changes.
                    std::optional<MoneyPause> pause = opens;
                    if (pause) pause->domain = ask.domain;
                    stored = pause;
                    return pause;
                },
            .amend_pause =
                [this](std::string_view id, const std::function<void(MoneyPause&)>& change) {
                    // An unknown id, or a pause that did not open, gives an empty answer and
                    // change is not called.
                    if (!stored || stored->id != id) return std::optional<MoneyPause>{};
                    change(*stored);
                    return stored;
                },
            .starve =
                [this](const Strings& hosts, std::string_view category) {
                    starved.emplace_back(hosts, std::string(category));
                    if (starve_fails) throw std::runtime_error("guard down");
                    return hosts;
                },
            .surface = [this](const MoneyPause& hold) { surfaced.push_back(hold); },
            .body = &body,
        };
    }
};

// value() throws on text that names no decision, so a typo in a case fails its test instead of
// testing something else.
tissue::DecideVerdict verdict_of(const char* decision, bool hide = false) {
    tissue::DecideVerdict verdict;
    tissue::set_decision(verdict, tissue::decision_from_text(decision).value());
    verdict.hide = hide;
    return verdict;
}

TEST(DecideApply, ACheckKeepsTheBodyOnHoldAndOpensThePause) {
    Recorder recorder;
    const tissue::DecideVerdict verdict = tissue::resolve({.danger_facts = {"lookalike"}});
    MomentSnapshot moment;
    moment.score = 71;
    const AppliedVerdict applied = apply(
        verdict,
        {.host = " Pay-Now.Example. ",
         .source = "pc_scan",
         .check_payload = {.reason = "lookalike", .moment = moment, .kicker = std::string("KIV")},
         .surface = true},
        recorder.sources());

    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.verdict.decision, tissue::Decision::check);
    ASSERT_TRUE(applied.hold);
    EXPECT_EQ(applied.hold->id, "p1");
    // The store's pause has no kicker, so this one can only have come from the payload.
    EXPECT_EQ(applied.hold->kicker, "KIV");
    ASSERT_EQ(recorder.asks.size(), 1u);
    const PauseRequest& ask = recorder.asks[0];
    EXPECT_EQ(ask.source, "pc_scan");
    // Spaces, capitals and the trailing dot are gone before the store sees the host, and the body
    // below keeps the same form.
    EXPECT_EQ(ask.domain, "pay-now.example");
    EXPECT_EQ(ask.reason, "lookalike");
    // The payload sets neither the band nor the ritual, so these two are defaults.
    EXPECT_EQ(ask.band, "full");
    EXPECT_TRUE(ask.require_ritual);
    ASSERT_TRUE(ask.moment);
    EXPECT_EQ(ask.moment->score, 71);
    ASSERT_EQ(recorder.surfaced.size(), 1u);
    EXPECT_EQ(recorder.surfaced[0].id, "p1");

    const moment::BodyRecord& body = applied.body;
    EXPECT_EQ(body.host, "pay-now.example");
    EXPECT_TRUE(body.moment->check);
    // This band belongs to the body's moment and is hold, although the pause was asked for with
    // band full.
    EXPECT_EQ(body.moment->band, "hold");
    EXPECT_EQ(body.device->decision, tissue::Decision::check);
    EXPECT_TRUE(body.device->check);
    // A check neither walks nor starves; the body covers the host and the tracker part does not
    // fire.
    EXPECT_FALSE(body.device->walk);
    EXPECT_FALSE(body.device->starve);
    EXPECT_FALSE(body.tracker->fire);
    EXPECT_TRUE(recorder.body.starved.empty());
    EXPECT_EQ(recorder.body.covered, (Strings{"pay-now.example"}));
}

TEST(DecideApply, ARefusedPauseLeavesNoHoldButTheBodyStillChecks) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the store fails" : "the store refuses");
        Recorder recorder;
        // Both rounds have a store that opens nothing; in the second it throws before opens is
        // even read. The result of apply must be the same either way.
        recorder.opens.reset();
        recorder.store_fails = fails;
        const AppliedVerdict applied =
            apply(verdict_of("check"),
                  {.host = "pay-now.example",
                   .check_payload = {.starve_hosts = {"kit.example"}, .surface = true}},
                  recorder.sources());
        EXPECT_EQ(recorder.asks.size(), 1u);
        EXPECT_FALSE(applied.hold);
        EXPECT_EQ(applied.verdict.decision, tissue::Decision::check);
        EXPECT_TRUE(applied.body.moment->check);
        // kit.example is in the payload, yet without a pause nothing is starved or surfaced.
        EXPECT_TRUE(recorder.starved.empty());
        EXPECT_TRUE(recorder.surfaced.empty());
    }
}

TEST(DecideApply, StarveHostsAreCutThroughTheKeptBodyWhateverTheDecision) {
    struct Case {
        const char* decision;
        bool hide;
        Strings given;
        Strings starved;
    };
    const Case cases[] = {
        {"walk", false, {"a.example", "", "B.Example."}, {"a.example", "b.example"}},
        {"starve", true, {"x.example"}, {"x.example", "www.shop.example"}},
        {"starve", false, {"shop.example"}, {"shop.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decision);
        Recorder recorder;
        const AppliedVerdict applied =
            apply(verdict_of(c.decision, c.hide),
                  {.host = "WWW.Shop.Example", .starve_hosts = c.given}, recorder.sources());
        ASSERT_EQ(recorder.body.starved.size(), 1u);
        EXPECT_EQ(recorder.body.starved[0], c.starved);
        EXPECT_TRUE(applied.body.tracker->fire);
        EXPECT_EQ(applied.body.tracker->starve_hosts, c.starved);
        EXPECT_EQ(applied.body.tracker->hide, c.hide ? "cloak" : "");
        EXPECT_EQ(to_text(applied.body.device->decision), c.decision);
        EXPECT_EQ(applied.body.device->starve, std::string(c.decision) == "starve");
        EXPECT_FALSE(applied.hold);
        EXPECT_TRUE(recorder.asks.empty());
    }
}

// A walk brings no hosts of its own to cut, so with none given the body is asked for nothing, not
// even a cover.
TEST(DecideApply, AWalkWithoutStarveHostsCutsNothing) {
    Recorder recorder;
    const AppliedVerdict applied =
        apply(verdict_of("walk"), {.host = "calm.example"}, recorder.sources());
    EXPECT_TRUE(recorder.body.starved.empty());
    EXPECT_FALSE(applied.body.tracker->fire);
    EXPECT_EQ(applied.body.device->decision, tissue::Decision::walk);
    EXPECT_TRUE(recorder.body.covered.empty());
}

TEST(DecideFromHide, ACloakedTrackerStarvesBothNamesUnlessTheHostIsSafe) {
    struct Case {
        const char* name;
        HideAsk ask;
        const char* decision;
        Strings reasons;
        Strings starved;
    };
    // The reasons come in order: the kind, the category, then cloak when the target is another
    // name than the host. PX.shop.example. equals its host once normalised, so the second case has
    // no cloak and one name to starve. Defaults fill the gaps: the kind sneaky falls back to
    // cname_hide and an empty category to tracker.
    const Case cases[] = {
        {"a cname to a tracker",
         {.host = "Metrics.Shop.Example.", .target = "edge.vendor.example"},
         "starve",
         {"cname_hide", "tracker", "cloak"},
         {"metrics.shop.example", "edge.vendor.example"}},
        {"a shape hide of an ad",
         {.host = "px.shop.example",
          .target = "PX.shop.example.",
          .category = " Ads ",
          .kind = "shape_hide"},
         "starve",
         {"shape_hide", "ads"},
         {"px.shop.example"}},
        {"an unknown kind and no category",
         {.host = "t.shop.example", .category = "", .kind = "sneaky"},
         "starve",
         {"cname_hide", "tracker"},
         {"t.shop.example"}},
        {"an eased host",
         {.host = "cdn.eased.example", .target = "t.vendor.example", .safe = true},
         "walk",
         {"cname_hide", "tracker", "cloak"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const AppliedVerdict applied = from_hide(c.ask, recorder.sources());
        EXPECT_EQ(to_text(applied.verdict.decision), c.decision);
        EXPECT_EQ(applied.verdict.reasons, c.reasons);
        // hide and the junk opening stay set for the eased host too; safe turns the decision to
        // walk and drops the cut, not these facts.
        EXPECT_TRUE(applied.verdict.hide);
        EXPECT_TRUE(applied.verdict.openings.junk);
        EXPECT_EQ(applied.body.tracker->starve_hosts, c.starved);
        if (c.starved.empty()) {
            EXPECT_TRUE(recorder.body.starved.empty());
        } else {
            ASSERT_EQ(recorder.body.starved.size(), 1u);
            EXPECT_EQ(recorder.body.starved[0], c.starved);
        }
        EXPECT_TRUE(recorder.asks.empty());
    }
}

// stack is noted both as an opening and as a signal, but does not change the decision that a hide
// leads to.
TEST(DecideFromHide, AStackIsAnOpeningButAHideStillStarves) {
    Recorder recorder;
    const AppliedVerdict applied =
        from_hide({.host = "m.shop.example", .target = "t.vendor.example", .stack = true},
                  recorder.sources());
    EXPECT_EQ(applied.verdict.decision, tissue::Decision::starve);
    EXPECT_TRUE(applied.verdict.openings.stack);
    EXPECT_TRUE(applied.verdict.signals.stack);
}

TEST(DecideEmitCheck, AnOpenedPauseStarvesItsHostsAndARefusedOneNothing) {
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "refused");
        Recorder recorder;
        if (!opens) recorder.opens.reset();
        // The blank name is dropped and Drop.Example. is normalised. No category is given, so the
        // starve goes out under the default, malware.
        const auto pause = emit_check({.source = "camera_need",
                                       .domain = "cam.example",
                                       .starve_hosts = {" ", "Drop.Example.", "kit.example"}},
                                      recorder.sources());
        EXPECT_EQ(pause.has_value(), opens);
        if (opens) {
            ASSERT_EQ(recorder.starved.size(), 1u);
            EXPECT_EQ(recorder.starved[0].first, (Strings{"drop.example", "kit.example"}));
            EXPECT_EQ(recorder.starved[0].second, "malware");
        } else {
            EXPECT_TRUE(recorder.starved.empty());
        }
        // The payload does not ask for surface, so even the opened pause stays off the tray.
        EXPECT_TRUE(recorder.surfaced.empty());
    }
}

TEST(DecideEmitCheck, StarvingAndSurfacingAreBestEffort) {
    Recorder recorder;
    // The guard throws after the call is noted. The pause must still come back and still be
    // surfaced, since losing a cut is no reason to lose the hold.
    recorder.starve_fails = true;
    const auto pause = emit_check({.domain = "cam.example",
                                   .starve_hosts = {"t.example"},
                                   .starve_category = "tracker",
                                   .surface = true},
                                  recorder.sources());
    ASSERT_TRUE(pause);
    ASSERT_EQ(recorder.starved.size(), 1u);
    EXPECT_EQ(recorder.starved[0].second, "tracker");
    ASSERT_EQ(recorder.surfaced.size(), 1u);
    EXPECT_EQ(recorder.surfaced[0].id, "p1");
}

TEST(DecideEmitCheck, ThePayloadsCardKeysAreWrittenOverThePause) {
    Recorder recorder;
    // plain and status are set in the store but not in the payload, so they must survive; headline
    // is set in both and the payload's wins.
    recorder.opens->plain = "from the store";
    recorder.opens->status = "pending";
    const auto pause = emit_check({.domain = "shop.example",
                                   .band = "hold",
                                   .require_ritual = false,
                                   .headline = std::string("Wait"),
                                   .check_kind = std::string("shortener_cloaked"),
                                   .blocked = true,
                                   .education_line = std::string("Short links hide."),
                                   .brand = std::string("Shop"),
                                   .ask_kiv_proof = Strings{"one"},
                                   .pasted_link = true,
                                   .hold_class = std::string("money"),
                                   .action = std::string("hold"),
                                   .cta_primary = std::string("Go on"),
                                   .verdict = std::string("likely_fake")},
                                  recorder.sources());
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->headline, "Wait");
    EXPECT_EQ(pause->plain, "from the store");
    EXPECT_EQ(pause->status, "pending");
    EXPECT_EQ(pause->check_kind, "shortener_cloaked");
    EXPECT_TRUE(pause->blocked);
    EXPECT_EQ(pause->education_line, "Short links hide.");
    EXPECT_EQ(pause->brand, "Shop");
    EXPECT_EQ(pause->ask_kiv_proof, (Strings{"one"}));
    EXPECT_TRUE(pause->pasted_link);
    EXPECT_EQ(pause->hold_class, "money");
    EXPECT_EQ(pause->action, "hold");
    EXPECT_EQ(pause->cta_primary, "Go on");
    EXPECT_EQ(pause->verdict, "likely_fake");
    // band and require_ritual are part of what the store is asked for, not of the card written
    // over its answer.
    ASSERT_EQ(recorder.asks.size(), 1u);
    EXPECT_EQ(recorder.asks[0].band, "hold");
    EXPECT_FALSE(recorder.asks[0].require_ritual);
    EXPECT_FALSE(recorder.asks[0].moment);
}

// Runs the real create and amend steps instead of the fakes. Reading the list back shows that the
// card was written into the stored pause; checking only the returned copy would miss a change that
// never got there.
TEST(DecideEmitCheck, TheCardKeysReachTheStoredPause) {
    test::FakeClock clock(5000);
    Recorder recorder;
    pause_fakes::PauseRecorder rec;
    DecideSources sources = recorder.sources();
    sources.create_pause = [&](const PauseRequest& ask) { return create_pause(ask, rec.with()); };
    // The default amend is not handed rec, so it has to find the pause by its id in what
    // create_pause stored.
    sources.amend_pause = default_decide_sources().amend_pause;
    const auto pause = emit_check({.source = "pasted_link",
                                   .domain = "shop.example",
                                   .reason = "lookalike",
                                   .band = "hold",
                                   .headline = std::string("Wait"),
                                   .plain = std::string("Not the shop."),
                                   .check_kind = std::string("shortener_cloaked"),
                                   .kicker = std::string("LOOK TWICE")},
                                  sources);
    ASSERT_TRUE(pause);
    const std::vector<MoneyPause> listed = list_pending_with(rec.with());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, pause->id);
    EXPECT_EQ(listed[0].headline, "Wait");
    EXPECT_EQ(listed[0].plain, "Not the shop.");
    EXPECT_EQ(listed[0].check_kind, "shortener_cloaked");
    EXPECT_EQ(listed[0].kicker, "LOOK TWICE");
}

// Either of two marks brings the kit wording: the reason kit_warn, or kit_warn in the details. Its
// headline replaces the store's "Hang on", and blocked is set without the payload asking.
TEST(DecideEmitCheck, AScamKitPauseIsWordedAsTheKitWarning) {
    Recorder recorder;
    const auto by_reason = emit_check({.domain = "kit.example",
                                       .reason = "kit_warn",
                                       .why = "crypto",
                                       .link_out = "Drain.Example.",
                                       .wallets = {"bc1qxyzxyzxyzxyz"}},
                                      recorder.sources());
    ASSERT_TRUE(by_reason);
    EXPECT_EQ(by_reason->headline, "This site is not trusted.");
    EXPECT_EQ(by_reason->plain,
              "This site is not trusted. That page was sending you to drain.example.");
    EXPECT_EQ(by_reason->check_kind, "kit");
    EXPECT_TRUE(by_reason->blocked);
    // The wallet is cut to its first ten characters, so bc1qxyzxyzxyzxyz shows as bc1qxyzxyz with
    // an ellipsis. The closing line rests on no fact of the payload and ends the proof in both kit
    // cases.
    EXPECT_EQ(
        by_reason->ask_kiv_proof,
        (Strings{"Host Kiv saw: kit.example", "Why Kiv sealed Know: crypto",
                 "Link-out Kiv backed: drain.example", "Wallet shape on the page: bc1qxyzxyz…",
                 "Kiv does not invent. Fog means could not see."}));

    // The details' why and link-out win over the payload's; the payload's own card wins over
    // the kit wording.
    const auto by_details = emit_check(
        {.domain = "kit.example",
         .details = {.link_out = "pay.example", .kit_warn = true, .scam_why = "young_name"},
         .plain = std::string("Own plain"),
         .check_kind = std::string("kit_face"),
         .why = "crypto",
         .link_out = "drain.example"},
        recorder.sources());
    ASSERT_TRUE(by_details);
    EXPECT_EQ(by_details->headline, "This site is not trusted.");
    // The payload's own plain replaces the kit sentence, while the headline, which it leaves out,
    // stays the kit's.
    EXPECT_EQ(by_details->plain, "Own plain");
    EXPECT_EQ(by_details->check_kind, "kit_face");
    // young_name beats crypto and pay.example beats drain.example. No wallet was given, so there
    // is no wallet line.
    EXPECT_EQ(by_details->ask_kiv_proof,
              (Strings{"Host Kiv saw: kit.example", "Why Kiv sealed Know: young_name",
                       "Link-out Kiv backed: pay.example",
                       "Kiv does not invent. Fog means could not see."}));
    // The recorder is shared within this test, so index 1 is the second emit_check; its details
    // must reach the store.
    ASSERT_TRUE(recorder.asks[1].details);
    EXPECT_TRUE(recorder.asks[1].details->kit_warn);

    // With neither mark the store's wording stays and no proof lines are added.
    const auto plain =
        emit_check({.domain = "shop.example", .reason = "lookalike"}, recorder.sources());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->headline, "Hang on");
    EXPECT_FALSE(plain->blocked);
    EXPECT_TRUE(plain->ask_kiv_proof.empty());
}

}  // namespace
}  // namespace kiv::moment
