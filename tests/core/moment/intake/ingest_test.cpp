// The moment intake against recording collaborators: gathering, the first-match order of
// deciding with its edge cases (a refused pause ends deciding, a spent whisper budget is silent,
// an eased host gets nothing, attack and junk blocks starve), the copied-text road with its
// report opt-out, and a hold put in the tray once.
#include "core/moment/intake/ingest.h"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/moment/intake/written_report.h"
#include "core/moment/score/rush_probe.h"
#include "core/voice/kiv_voice_notices.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// Sets the id and the domain and leaves the other fields at their defaults, so text and kinds
// found later on a returned hold came from the code under test.
MoneyPause pause_for(std::string host, std::string id = "p-1") {
    MoneyPause pause;
    pause.id = std::move(id);
    pause.domain = std::move(host);
    return pause;
}

// A pause outranks a whisper when the band is picked: (true, false) gives "hold" with 70, (false,
// true) gives "whisper" with 45. Passing false twice would still give a hit with 45, but in the
// "quiet" band.
MomentSnapshot money_snap(bool pause, bool whisper) {
    MomentSnapshot snap;
    snap.hit = true;
    snap.band = pause ? "hold" : (whisper ? "whisper" : "quiet");
    snap.should_pause = pause;
    snap.should_whisper = whisper;
    snap.reason = "sketchy_money:pay";
    snap.score = pause ? 70 : 45;
    snap.signals = {"money"};
    return snap;
}

// Brand and plain line are fixed here, so a test can follow them through deciding: they must turn
// up again as the hold's brand and education_line.
sense::DeceptionHit hit_of(std::string kind, std::string strength, std::string host) {
    sense::DeceptionHit hit;
    hit.kind = std::move(kind);
    hit.strength = std::move(strength);
    hit.domain = std::move(host);
    hit.brand = "Example Bank";
    hit.plain = "This name copies Example Bank.";
    return hit;
}

// Every collaborator records its call; what each gives is set per case.
struct Fakes {
    // Tests compare this list as a whole, so a missing, extra or reordered call fails them.
    // Several fakes leave no entry (quiet_mode, amend_pause, show_toast, compute_score,
    // rush_stack, host_eased, go_on_allowed, surface, written_report_hash), so an empty list does
    // not mean that nothing at all was asked.
    Strings calls;
    std::optional<PastedAnswer> pasted;
    std::optional<PastedHit> inspected;
    std::optional<MomentSnapshot> evaluated;
    std::optional<sense::DeceptionHit> hit;
    std::optional<MoneyPause> opened;  // what open_pause gives
    std::optional<MomentSnapshot> opened_with;
    bool whisper_left = true;
    std::vector<flow::Toast> toasts;
    std::optional<MoneyPause> unwanted_hold;
    MomentSnapshot score;
    bool rush = false;
    // Set to false, create_alert gives no alert, which is how a case plays a deduplicated one; the
    // call is noted either way.
    bool alert = true;
    bool eased = false;
    std::optional<page_face::Facts> facts;
    // A copy of what apply was last handed. It stays empty when apply was not reached, so tests
    // assert it before reading the payload.
    std::optional<DecideApply> applied_with;
    std::optional<MoneyPause> applied_hold;
    std::optional<HideAsk> hidden;
    int resolve_breaks = 0;  // the first so many resolves throw
    std::optional<ClipboardHold> clipboard_hold;
    std::optional<SiteAlert> clipboard_alert;
    std::string written_hash;
    std::vector<std::string> surfaced;

    void note(std::string call) { calls.push_back(std::move(call)); }
    // Matches from the start of an entry, because entries carry their arguments after a colon:
    // "starve" finds "starve:h.example:malware", while "alert" does not find "clipboard_alert".
    bool called(std::string_view prefix) const {
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // Most lambdas hold a pointer to this object, so it must outlive the sources made from it.
    // They read the fields when called, not when built, so a field changed after sources() still
    // takes effect.
    IngestSources sources() {
        IngestSources s;
        s.quiet_mode = [] { return std::string("normal"); };
        s.pasted_pause = [this](std::string_view) {
            note("pasted_pause");
            return pasted;
        };
        s.pasted_inspect = [this](std::string_view) {
            note("inspect");
            return inspected;
        };
        s.evaluate = [this](std::string_view host, std::string_view, std::string_view) {
            note("evaluate:" + std::string(host));
            // A case that sets no snapshot gets a default one, so evaluate still answers with a
            // value and gathering goes on to its next question.
            return Result<MomentSnapshot>{{}, evaluated.value_or(MomentSnapshot{})};
        };
        s.check_host = [this](std::string_view host) {
            note("check_host:" + std::string(host));
            return hit;
        };
        s.scam_look = [this](std::string_view host, std::string_view address,
                             std::string_view source) {
            note("scam_look:" + std::string(host) + ":" + std::string(address) + ":" +
                 std::string(source));
            // The look gives no result, so tests see that it was asked and with which source, and
            // apply_know stays out of the expected call lists.
            return std::optional<scam_look::ScamLookResult>();
        };
        s.apply_know = [this](const scam_look::ScamLookResult&, std::string_view) {
            note("apply_know");
            return std::optional<MoneyPause>();
        };
        s.open_pause = [this](const MomentSnapshot& snap, std::string_view source) {
            note("open_pause:" + std::string(source));
            // Keeps the snapshot as it was handed over, which lets a test check the fields that
            // deciding filled in before it asked for the pause.
            opened_with = snap;
            return opened;
        };
        // Neither runs the change it is given nor returns a pause. Fields that tests find on a
        // hold were therefore not written through this call.
        s.amend_pause = [](std::string_view, const std::function<void(MoneyPause&)>&) {
            return std::optional<MoneyPause>();
        };
        s.consume_whisper = [this] {
            note("consume_whisper");
            return whisper_left;
        };
        // Notices are collected apart from the calls, so a test counts them in toasts and the
        // expected call lists need no entry for them.
        s.show_toast = [this](const flow::Toast& toast) {
            toasts.push_back(toast);
            return true;
        };
        s.address_unwanted = [this](std::string_view host, std::string_view reason,
                                    std::string_view source, std::string_view,
                                    const sense::DeceptionHit*) {
            // Host, reason and source go into the entry. The fourth string and the hit are
            // dropped, so no test here pins them down.
            note("address_unwanted:" + std::string(host) + ":" + std::string(reason) + ":" +
                 std::string(source));
            return unwanted_hold;
        };
        s.record_signal = [this](std::string_view kind, std::string_view domain,
                                 std::string_view reason, std::string_view rail) {
            note("signal:" + std::string(kind) + ":" + std::string(domain) + ":" +
                 std::string(reason) + ":" + std::string(rail));
        };
        s.compute_score = [this](std::string_view) { return score; };
        s.rush_stack = [this](const MomentSnapshot*) { return rush; };
        s.create_alert = [this](std::string_view source, const sense::DeceptionHit& h) {
            note("alert:" + std::string(source) + ":" + h.kind);
            // The entry is written before this exit, so a refused alert still shows in the call
            // list: the shortener case expects its "alert:" entry and then the steps that follow.
            if (!alert) return std::optional<SiteAlert>();
            SiteAlert made;
            made.domain = h.domain;
            made.kind = h.kind;
            return std::optional<SiteAlert>(made);
        };
        // Left out of the call list on purpose of comparison: the eased cases expect an empty list
        // even though this answer is what changes their outcome.
        s.host_eased = [this](std::string_view) { return eased; };
        s.go_on_allowed = [](std::string_view) { return false; };
        s.name_facts = [this](std::string_view, std::string_view, bool) {
            note("name_facts");
            return facts;
        };
        s.resolve = [this](const tissue::DecideAsk& ask) {
            std::string joined;
            // Every fact gets a comma after it, the last one too, so the facts malware and
            // phone_home are noted as "resolve:malware,phone_home,". Expected lists must carry
            // that trailing comma.
            for (const std::string& fact : ask.danger_facts) joined += fact + ",";
            note("resolve:" + joined);
            // Counts down one per call and throws after the entry is noted, so failed attempts are
            // visible too. With 1 the first call throws and a second would reach the real rules;
            // with 2 the second throws as well.
            if (resolve_breaks > 0) {
                --resolve_breaks;
                throw std::runtime_error("fusion broke");
            }
            // The real rules run here, not a canned answer, so a change in tissue::resolve can
            // change what the tests see in tip.verdict.
            return tissue::resolve(ask);
        };
        s.apply = [this](const tissue::DecideVerdict& verdict, const DecideApply& act) {
            note("apply:" + act.host);
            applied_with = act;
            // Hands the verdict back untouched and adds the hold set by the case, so the tests
            // steer whether applying a verdict leads to a hold.
            return AppliedVerdict{.verdict = verdict, .hold = applied_hold};
        };
        s.from_hide = [this](const HideAsk& ask) {
            note("from_hide");
            hidden = ask;
            return AppliedVerdict{};
        };
        s.starve = [this](const std::vector<std::string>& hosts, std::string_view category) {
            // Notes the first host alone. An empty list makes at() throw std::out_of_range, so a
            // starve without hosts would not pass unnoticed as a normal entry.
            note("starve:" + hosts.at(0) + ":" + std::string(category));
        };
        s.clipboard_pause = [this](std::string_view) {
            note("clipboard_pause");
            return clipboard_hold;
        };
        s.clipboard_alert = [this](std::string_view) {
            note("clipboard_alert");
            return clipboard_alert;
        };
        s.link_look = [this](std::string_view) { note("link_look"); };
        s.surface = [this](const MoneyPause& hold) { surfaced.push_back(hold.id); };
        s.written_report_hash = [this] { return written_hash; };
        return s;
    }
};

class IngestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the rush answer to false for the length of a test. The setter is a free function
        // whose effect is not tied to this fixture, so TearDown hands it an empty probe again.
        use_rush_probe([] { return false; });
    }
    void TearDown() override { use_rush_probe({}); }
    // The fraction .75 shows how ids are built: they end in 1766345678, so the seconds are cut
    // down. Rounding would give 1766345679 and fail the id checks.
    test::FakeClock clock{1766345678.75};
};

// Builds the input of decide directly, without running gather. The money snapshot, the deception
// hit and the details stay unset until a test adds them, so a test controls which step of deciding
// has something to act on.
Gathered gathered(std::string source, std::string host, std::string category = {}) {
    Gathered g;
    g.source = std::move(source);
    g.host = std::move(host);
    g.category = std::move(category);
    g.mode = "normal";
    return g;
}

TEST_F(IngestTest, GatherNormalisesTheHostAndAsksOnlyWhatTheSourceAllows) {
    struct Case {
        const char* name;
        IngestAsk ask;
        std::string host;
        Strings calls;
    };
    // All rows set fetch, yet the dns_block row gets no scam_look, so the source has a say as
    // well. " Bad.Example. " loses its spaces, its capitals and its final dot. "Pay.Example/claim"
    // has no scheme and still yields pay.example, while the address itself is passed on as typed;
    // that row skips check_host and reports its source as "clipboard".
    const std::vector<Case> cases = {
        {"a block event: evaluation and deception check, no page look",
         {.source = "dns_block", .host = " Bad.Example. ", .category = " MALWARE ", .fetch = true},
         "bad.example",
         {"evaluate:bad.example", "check_host:bad.example"}},
        {"an allow event may look at the page",
         {.source = "dns_allow", .host = "shop.example", .fetch = true},
         "shop.example",
         {"evaluate:shop.example", "check_host:shop.example", "scam_look:shop.example::dns_allow"}},
        {"the host of a page address; a pasted link looks as copied text",
         {.source = "pasted_link", .url = "Pay.Example/claim", .fetch = true},
         "pay.example",
         {"evaluate:pay.example", "scam_look:pay.example:Pay.Example/claim:clipboard"}},
        {"no host: nothing is asked", {.source = "dns_allow", .fetch = true}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        const Gathered g = ingest::gather(c.ask, fakes.sources());
        EXPECT_EQ(g.host, c.host);
        EXPECT_EQ(fakes.calls, c.calls);
        EXPECT_EQ(g.mode, "normal");
    }
    Fakes fakes;
    // The category is cleaned even when there is no host to ask about: " MALWARE " comes back
    // trimmed and in lower case, which is the form the categories take in the deciding tests.
    EXPECT_EQ(
        ingest::gather({.source = "dns_block", .category = " MALWARE "}, fakes.sources()).category,
        "malware");
}

TEST_F(IngestTest, APastedLinkHoldEndsGatheringAndIsTheOutcome) {
    Fakes fakes;
    fakes.pasted = PastedWhisper{.alert = SiteAlert{.domain = "link.example"}};
    const Gathered g = ingest::gather(
        {.source = "clipboard", .url = "https://link.example/", .text = "https://link.example/"},
        fakes.sources());
    // The pasted answer comes first and stops the rest: no evaluate, check_host or scam_look
    // follows, although the ask carries an address with a host.
    EXPECT_EQ(fakes.calls, Strings{"pasted_pause"});
    const IngestOutcome out = ingest::decide(g, fakes.sources());
    ASSERT_TRUE(out.hold);
    // A pasted whisper travels in the hold slot, not in the tip slot, so code that reads out.hold
    // must check which alternative it contains.
    EXPECT_TRUE(std::holds_alternative<PastedWhisper>(*out.hold));
    EXPECT_FALSE(out.tip);
}

// The money snapshot decides the moment alone, whatever the pause or budget gives.
TEST_F(IngestTest, TheMoneySnapshotEndsDecidingEvenWhenRefused) {
    struct Case {
        const char* name;
        bool pause;
        bool opens;
        bool whisper_left;
        bool hold;
        bool tip;
        std::size_t toasts;
    };
    const std::vector<Case> cases = {
        {"a pause that opens", true, true, true, true, false, 0},
        {"a refused pause gives nothing", true, false, true, false, false, 0},
        {"a whisper within the budget", false, false, true, false, true, 1},
        {"a whisper over the budget gives nothing and no notice", false, false, false, false, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        // Without this line opened stays empty and open_pause gives nothing, which is how the
        // refused pause is played.
        if (c.opens) fakes.opened = pause_for("pay.example");
        fakes.whisper_left = c.whisper_left;
        // The page facts here, the malware category and the strong lookalike below give the later
        // steps something to act on. If deciding went past the money snapshot, one of them would
        // leave an entry and the loop at the end would catch it.
        fakes.facts = page_face::Facts{};
        Gathered g = gathered("dns_block", "pay.example", "malware");
        // Exactly one of the two flags is set per row, so a row is either a pause or a whisper and
        // the table needs one column for both.
        g.money_snap = money_snap(c.pause, !c.pause);
        g.deception_hit = hit_of("lookalike", "strong", "pay.example");
        const IngestOutcome out = ingest::decide(g, fakes.sources());
        EXPECT_EQ(out.hold.has_value(), c.hold);
        EXPECT_EQ(out.tip.has_value(), c.tip);
        EXPECT_EQ(fakes.toasts.size(), c.toasts);
        for (const char* later : {"address_unwanted", "signal", "alert", "name_facts", "resolve",
                                  "starve", "apply", "from_hide"}) {
            SCOPED_TRACE(later);
            EXPECT_FALSE(fakes.called(later));
        }
    }
}

TEST_F(IngestTest, AWhisperCarriesTheSnapshotAndOneNotice) {
    Fakes fakes;
    const MomentSnapshot snap = money_snap(false, true);
    const std::optional<WhisperTip> tip =
        ingest::whisper_from_snap(snap, "pay.example", fakes.sources());
    ASSERT_TRUE(tip);
    // The id joins the host and the whole seconds of the fake clock, while the notice key below is
    // "whisper:pay.example" without a time. Two whispers for a host at different seconds thus
    // differ in id but share their key.
    EXPECT_EQ(tip->id, "whisper-pay.example-1766345678");
    EXPECT_EQ(tip->domain, "pay.example");
    EXPECT_EQ(tip->reason, "sketchy_money:pay");
    EXPECT_EQ(tip->headline, "Heads up");
    // The exact wording of these two lines is left open; the notice is then checked against
    // tip->plain, so both must show the same sentence whatever it says.
    EXPECT_FALSE(tip->kicker.empty());
    EXPECT_FALSE(tip->plain.empty());
    EXPECT_EQ(tip->moment_score, 45);
    EXPECT_EQ(tip->moment_signals, Strings{"money"});
    ASSERT_EQ(fakes.toasts.size(), 1u);
    const flow::Toast& toast = fakes.toasts.front();
    EXPECT_EQ(toast.title, "Heads up");
    EXPECT_EQ(toast.line, tip->plain);
    EXPECT_EQ(toast.key, "whisper:pay.example");
    EXPECT_EQ(toast.category, "site");
    EXPECT_EQ(toast.seconds, 6.0);
}

TEST_F(IngestTest, ADeceptionHitHoldsAtOnceLiftsTheScoreOrRaisesAnAlert) {
    struct Case {
        const char* name;
        sense::DeceptionHit hit;
        bool unwanted_opens;
        std::string band;  // of the window's score
        bool alert;
        Strings calls;
        std::string outcome;  // hold, alert or none
    };
    const std::string host = "examp1e-bank.example";
    // The kind picks the road. A lookalike asks address_unwanted first, and when that opens a hold
    // nothing is recorded. The fresh and shortener kinds skip that step and record a signal at
    // once. After the signal the band decides: "hold" asks for a pause, "quiet" asks for an alert.
    const std::vector<Case> cases = {
        {"a strong lookalike opens the immediate hold and records no signal",
         hit_of("lookalike", "strong", host),
         true,
         "quiet",
         true,
         {"address_unwanted:" + host + ":lookalike:hold_pause"},
         "hold"},
        {"a lookalike the immediate hold declines records one signal, then alerts",
         hit_of("lookalike", "weak", host),
         false,
         "quiet",
         true,
         {"address_unwanted:" + host + ":lookalike:hold_pause",
          "signal:deception:" + host + ":lookalike:deception", "alert:hold_pause:lookalike"},
         "alert"},
        {"a weak hit at a quiet score becomes an alert",
         hit_of("fresh", "weak", host),
         false,
         "quiet",
         true,
         {"signal:deception:" + host + ":fresh:deception", "alert:hold_pause:fresh"},
         "alert"},
        {"a weak hit at a held score is lifted into a pause",
         hit_of("fresh", "weak", host),
         false,
         "hold",
         true,
         {"signal:deception:" + host + ":fresh:deception", "open_pause:hold_pause"},
         "hold"},
        {"a shortener records on its own rail; a deduplicated alert goes on to the later steps",
         hit_of("shortener", "", host),
         false,
         "quiet",
         false,
         {"signal:deception:" + host + ":shortener:shortener", "alert:hold_pause:shortener",
          "name_facts"},
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        if (c.unwanted_opens) fakes.unwanted_hold = pause_for(host);
        // A pause is on offer in all rows, so a row without an open_pause entry shows that
        // deciding did not ask, rather than that it was refused.
        fakes.opened = pause_for(host);
        fakes.score.band = c.band;
        fakes.alert = c.alert;
        Gathered g = gathered("hold_pause", host, "money");
        g.deception_hit = c.hit;
        const IngestOutcome out = ingest::decide(g, fakes.sources());
        EXPECT_EQ(fakes.calls, c.calls);
        if (c.outcome == "hold") {
            ASSERT_TRUE(out.hold);
            const MoneyPause& hold = std::get<MoneyPause>(*out.hold);
            // The same wording is expected from both ways to a hold, the immediate one and the
            // lifted score. Neither prepared pause sets these fields, so they must be filled in
            // after the hold is opened.
            EXPECT_EQ(hold.headline, "Hang on");
            EXPECT_EQ(hold.check_kind, c.hit.kind);
            EXPECT_EQ(hold.brand, "Example Bank");
            EXPECT_EQ(hold.education_line, c.hit.plain);
        } else if (c.outcome == "alert") {
            ASSERT_TRUE(out.tip);
            EXPECT_TRUE(std::holds_alternative<SiteAlert>(*out.tip));
        } else {
            EXPECT_TRUE(out.empty());
        }
        // Narrows the check to the lifted row. The fake score there sets nothing but the band, so
        // the hit, the domain and both flags had to be added before open_pause was called.
        if (fakes.opened_with && c.outcome == "hold" && !c.unwanted_opens) {
            EXPECT_TRUE(fakes.opened_with->hit);
            EXPECT_EQ(fakes.opened_with->domain.value_or(""), host);
            EXPECT_TRUE(fakes.opened_with->should_pause.value_or(false));
            EXPECT_TRUE(fakes.opened_with->require_ritual.value_or(false));
        }
    }
}

// Attack and junk blocks; an eased host is left alone before either.
TEST_F(IngestTest, BlocksStarveTheirHostsUnlessEased) {
    struct Case {
        const char* name;
        std::string source;
        std::string category;
        Json details;
        bool eased;
        Strings calls;
        bool quiet_tip;
    };
    // Attack categories (malware, miner) bring phone_home along as a second fact, are starved
    // before the verdict is applied and give a quiet tip. Junk categories (tracker, ad) are not
    // starved here and give no tip. The miner row also shows that a feeder_map event asks for no
    // name_facts.
    const std::vector<Case> cases = {
        {"a malware block is starved with a quiet tip",
         "dns_block",
         "malware",
         Json::object(),
         false,
         {"name_facts", "resolve:malware,phone_home,", "starve:h.example:malware",
          "apply:h.example"},
         true},
        {"a miner seen by the connection scan too",
         "feeder_map",
         "miner",
         Json::object(),
         false,
         {"resolve:miner,phone_home,", "starve:h.example:miner", "apply:h.example"},
         true},
        {"an eased attack host gets nothing",
         "proxy_block",
         "malware",
         Json::object(),
         true,
         {},
         false},
        {"a tracker block with no hide detail hides behind itself",
         "dns_block",
         "tracker",
         Json::object(),
         false,
         {"name_facts", "from_hide"},
         false},
        {"an ad block with another kind of hide is fused",
         "proxy_block",
         "ad",
         Json{{"hide", "tracker_out"}},
         false,
         {"name_facts", "resolve:ad,tracker,", "apply:h.example"},
         false},
        {"an eased tracker gets nothing", "dns_block", "tracker", Json::object(), true, {}, false},
        {"an allowed tracker is no block",
         "dns_allow",
         "tracker",
         Json::object(),
         false,
         {"name_facts"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.eased = c.eased;
        Gathered g = gathered(c.source, "h.example", c.category);
        g.details = c.details;
        const IngestOutcome out = ingest::decide(g, fakes.sources());
        EXPECT_EQ(fakes.calls, c.calls);
        EXPECT_FALSE(out.hold);
        EXPECT_EQ(out.tip.has_value(), c.quiet_tip);
        // The rest reads the quiet tip, so rows that expect none stop here; std::get on an empty
        // outcome would not be valid.
        if (!c.quiet_tip) continue;
        const QuietTip& tip = std::get<QuietTip>(*out.tip);
        EXPECT_EQ(tip.id, "quiet-h.example-1766345678");
        EXPECT_EQ(tip.category, c.category);
        EXPECT_EQ(tip.cta_primary, "You're okay");
        EXPECT_EQ(tip.status, "quiet");
        EXPECT_FALSE(tip.blocked);
        // The first-time wording, never the one for a host met before.
        const voice::NoticeCopy first = voice::malware_tip("h.example", c.category, false);
        EXPECT_EQ(tip.headline, first.headline);
        EXPECT_EQ(tip.plain, first.plain);
        // Guards the check above it: if both wordings were the same, matching the first-time text
        // would prove nothing about which one was chosen.
        EXPECT_NE(tip.plain, voice::malware_tip("h.example", c.category, true).plain);
        EXPECT_TRUE(tip.verdict.starve);
    }
}

TEST_F(IngestTest, AHideGoesToTheNameItHidesBehind) {
    struct Case {
        Json details;
        std::string target;
        std::string kind;
    };
    // Without a cloaked_as detail the target falls back to the host itself, and without a hide
    // detail the kind falls back to "cname_hide". The two defaults are independent: the third row
    // names a kind but no target and gets t.example with "shape_hide".
    const std::vector<Case> cases = {
        {Json::object(), "t.example", "cname_hide"},
        {Json{{"cloaked_as", "listed.example"}, {"hide", "cname_hide"}}, "listed.example",
         "cname_hide"},
        {Json{{"hide", "shape_hide"}}, "t.example", "shape_hide"},
        {Json{{"cloaked_as", "listed.example"}, {"hide", "glass"}}, "listed.example", "glass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details.dump());
        Fakes fakes;
        Gathered g = gathered("dns_block", "t.example", "tracker");
        g.details = c.details;
        // The outcome is empty because the from_hide fake returns an empty AppliedVerdict. What
        // matters is the ask it recorded, so that is checked next.
        EXPECT_TRUE(ingest::decide(g, fakes.sources()).empty());
        ASSERT_TRUE(fakes.hidden);
        EXPECT_EQ(fakes.hidden->host, "t.example");
        EXPECT_EQ(fakes.hidden->target, c.target);
        EXPECT_EQ(fakes.hidden->category, "tracker");
        EXPECT_EQ(fakes.hidden->kind, c.kind);
    }
}

TEST_F(IngestTest, AFailedAttackDecisionStillGivesAQuietTip) {
    struct Case {
        int breaks;
        bool backed;
    };
    // One failure leaves the real rules available to a second call; two failures take that away as
    // well. In both rows the exception must stay inside decide and the host must still end up with
    // a verdict that starves.
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.breaks);
        Fakes fakes;
        fakes.resolve_breaks = c.breaks;
        const IngestOutcome out =
            ingest::decide(gathered("proxy_block", "bad.example", "malware"), fakes.sources());
        ASSERT_TRUE(out.tip);
        const QuietTip& tip = std::get<QuietTip>(*out.tip);
        EXPECT_TRUE(tip.verdict.starve);
        EXPECT_FALSE(tip.verdict.check);
        // The flag is required after two failures alone; after one failure its value is left open.
        if (c.backed) {
            EXPECT_TRUE(tip.verdict.backed);
        }
    }
}

TEST_F(IngestTest, ThePageFaceOfTheNameWarnsAsAKitOrARedirectLanding) {
    struct Case {
        const char* name;
        std::string redirect;
        std::string reason;
        std::string domain;
    };
    const std::vector<Case> cases = {
        {"a suspect name", "", "kit_warn", "odd.example"},
        {"a link that lands elsewhere", "land.example", "redirect_land", "land.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        // Both rows describe the same suspect name with punycode set, and differ just in the
        // redirect. The second row thus shows that a landing elsewhere outranks the kit warning.
        page_face::Facts facts;
        facts.host = "odd.example";
        facts.identity.punycode = true;
        facts.routing.open_redirect_land = c.redirect;
        fakes.facts = facts;
        fakes.applied_hold = pause_for("odd.example");
        // An allow event without a category keeps the block steps out of the way, so the page
        // facts are what leads to the hold.
        const IngestOutcome out =
            ingest::decide(gathered("dns_allow", "odd.example"), fakes.sources());
        ASSERT_TRUE(out.hold);
        EXPECT_EQ(std::get<MoneyPause>(*out.hold).check_kind, "kit");
        ASSERT_TRUE(fakes.applied_with);
        const CheckPayload& payload = fakes.applied_with->check_payload;
        EXPECT_EQ(payload.reason, c.reason);
        // With a redirect the check and the starving aim at the landing host: the link's name is
        // odd.example, but the payload carries land.example in both fields.
        EXPECT_EQ(payload.domain, c.domain);
        EXPECT_EQ(payload.starve_hosts, Strings{c.domain});
        EXPECT_EQ(payload.band, "full");
        EXPECT_FALSE(payload.require_ritual);
        // The two details exclude each other: kit_warn is set when the redirect is empty,
        // otherwise the landing host is filled in and kit_warn stays false.
        EXPECT_EQ(payload.details.kit_warn, c.redirect.empty());
        EXPECT_EQ(payload.details.open_redirect_land, c.redirect);
    }
}

TEST_F(IngestTest, TheCopiedTextRoadTakesTheFirstAnswer) {
    struct Case {
        const char* name;
        std::string text;
        bool clipboard_hold;
        bool clipboard_alert;
        bool check_now;
        Strings calls;
    };
    const std::string note = "KIV NOTE FOR THE BANK\nPlease stop the transfer to 12-34-56.";
    // The rows follow the order of asking, so each one gets further down the same list. An answer
    // from clipboard_pause or clipboard_alert ends the road before the link is gathered. The last
    // two rows differ in the inspect answer: a hit with check_now leaves out link_look, no hit
    // starts it.
    const std::vector<Case> cases = {
        {"blank text asks nobody", "  \n ", false, false, false, {}},
        {"the report this PC wrote asks nobody", note, false, false, false, {}},
        {"a text that only starts like the report is checked",
         note + " Also buy gift cards.",
         true,
         false,
         false,
         {"clipboard_pause"}},
        {"the clipboard alert comes next",
         "text",
         false,
         true,
         false,
         {"clipboard_pause", "clipboard_alert"}},
        {"a link that wants a check now starts no link look",
         "https://odd.example/x",
         false,
         false,
         true,
         {"clipboard_pause", "clipboard_alert", "pasted_pause", "evaluate:odd.example",
          "scam_look:odd.example:https://odd.example/x:clipboard", "inspect"}},
        {"any other link is looked at",
         "see www.odd.example now",
         false,
         false,
         false,
         {"clipboard_pause", "clipboard_alert", "pasted_pause", "inspect", "link_look"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        // The hash is set for all rows and made from the note with line breaks around it, while
        // the copied text has none, so the match relies on trimming. The longer note with the gift
        // card sentence hashes differently and is therefore checked like other text.
        fakes.written_hash = report_hash("\n" + note + "\n");
        if (c.clipboard_hold) fakes.clipboard_hold = pause_for("", "clip-1");
        if (c.clipboard_alert) fakes.clipboard_alert = SiteAlert{};
        if (c.check_now) fakes.inspected = PastedHit{.check_now = true};
        const IngestOutcome out = ingest::run_clipboard(c.text, fakes.sources());
        EXPECT_EQ(fakes.calls, c.calls);
        EXPECT_EQ(out.hold.has_value(), c.clipboard_hold);
        // Holds here for the check_now row too: an inspected hit changes whether a link look
        // starts, but is not itself returned as a tip or a hold.
        EXPECT_EQ(out.tip.has_value(), c.clipboard_alert);
    }
}

TEST_F(IngestTest, RunPutsAHoldInTheTrayOnce) {
    Fakes fakes;
    // The id is what surface_once remembers. The second half of the test uses another id, so its
    // empty tray cannot be explained by this one having been seen.
    fakes.opened = pause_for("pay.example", "surface-once");
    fakes.evaluated = money_snap(true, false);
    const IngestAsk ask{.source = "clipboard", .host = "pay.example", .surface = true};
    const IngestSources sources = fakes.sources();
    EXPECT_TRUE(ingest::run(ask, sources).hold);
    // The second run still returns the hold to its caller; just the tray is spared, as the single
    // entry in surfaced shows.
    EXPECT_TRUE(ingest::run(ask, sources).hold);
    EXPECT_EQ(fakes.surfaced, Strings{"surface-once"});
    // A direct call with an id that is already in the tray reports false, so callers can tell a
    // repeat from a first showing.
    EXPECT_FALSE(ingest::surface_once(*fakes.opened, sources));

    Fakes quiet;
    quiet.opened = pause_for("pay.example", "never-asked");
    quiet.evaluated = money_snap(true, false);
    // The ask leaves surface at its default, so the hold is returned but not put in the tray.
    EXPECT_TRUE(ingest::run({.source = "dns_allow", .host = "pay.example"}, quiet.sources()).hold);
    EXPECT_TRUE(quiet.surfaced.empty());
}

TEST(WrittenReport, KeepsTheHashOfTheTrimmedText) {
    // Expects that no report was noted earlier in the same process. A test that calls
    // note_written_report before this one would break it.
    EXPECT_EQ(written_report_hash(), "");
    note_written_report("  KIV NOTE FOR THE BANK\nbody\n");
    // Outer spaces and line breaks are cut before hashing, the break between heading and body
    // stays. A report copied with an extra line break at its end is thus still recognised.
    EXPECT_EQ(written_report_hash(), report_hash("KIV NOTE FOR THE BANK\nbody"));
    EXPECT_EQ(written_report_hash().size(), 64u);
}

}  // namespace
}  // namespace kiv::moment
