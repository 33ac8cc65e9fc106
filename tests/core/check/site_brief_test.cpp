// The site brief over fake looks: the verdict ladder, the age forms, the redirect path, the
// story line's reasons and good things, the eight-fact cut, the device grid and the running
// lists' block fact.
#include "core/check/site_brief.h"

#include <gtest/gtest.h>

#include "core/check/brief_devices.h"
#include "core/trackers/lists/running_verdict.h"

namespace kiv::check {
namespace {

// Feeds build_brief hand-written cards and fake looks, then compares the verdict, facts, story and
// device cells that come back. Looks holds the canned answers, and its sources() wraps them in the
// callbacks that build_brief is handed. The sensor test covers the step before that, where rows of
// sensors in use become the device side a card may carry. The last test swaps in the default block
// lookup, which reads a verdict function bound outside the sources, so its expectation for unbound
// lists has to run before the binding.
constexpr std::int64_t YEAR = 365;

// The callbacks from sources() capture this, so a Looks must outlive the BriefSources made from
// it. A temporary such as Looks{}.sources() works as a direct argument to build_brief because it
// lasts until that full expression ends; keeping the sources in a variable needs a named Looks
// beside it.
struct Looks {
    // Left at its default, the date adds no age fact, which lets the redirect case below expect a
    // single fact.
    sense::NameDate date;
    std::optional<std::string> blocked;
    std::string blurb;

    BriefSources sources() const {
        return {.name_date = [this](std::string_view) { return date; },
                .rating = [](std::string_view) { return std::optional<sense::ScamRating>(); },
                .about = [this](std::string_view, const sense::CheckPage&) { return blurb; },
                .logo = [](std::string_view host) { return "logo:" + std::string(host); },
                .logo_fallback = [](std::string_view) { return std::string(); },
                .blocked = [this](std::string_view) { return blocked; }};
    }
};

// The young flag flips at 180 days: aged(20) is young, while aged(180) would not be. The flag is
// worked out here so that a case cannot pair an age with a flag that contradicts it.
sense::NameDate aged(std::int64_t days) {
    return {.seen = true, .age_days = days, .young = days < 180};
}

// The gate allowed this look and the fetch then timed out, so it stands for a page that failed to
// load, not one that Kiv declined to open.
sense::ReachCopy unseen() {
    return {.depth = "could_not_see", .gate = "kiv_check", .allowed = true, .error = "timeout"};
}

// Matches on the id alone; tests that care about a fact's wording or status read the fact itself.
bool has_fact(const SiteBrief& brief, std::string_view id) {
    return std::any_of(brief.facts.begin(), brief.facts.end(),
                       [&](const BriefFact& f) { return f.id == id; });
}

TEST(SiteBrief, TheVerdictLadder) {
    // The card's own verdict does not settle the outcome. A lookalike signal beats likely_legit,
    // and two bad facts lift a caution card to the stop tone. A young name with an escaped
    // redirect gets only the warn tone, and an unseen page gets fog instead of a warning.
    const struct Case {
        const char* name;
        BriefCard card;
        Looks looks;
        std::string id;
        std::string verdict;
        std::string tone;
    } cases[] = {
        {"a lookalike whatever the verdict",
         {.signals = {"lookalike:PayPal"}, .verdict = "likely_legit"},
         {},
         "impersonator",
         "Impersonator of PayPal",
         "stop"},
        {"a clone",
         {.signals = {"clone:Chase"}, .verdict = "unknown"},
         {},
         "impersonator",
         "Impersonator of Chase",
         "stop"},
        {"a clone of no named brand",
         {.signals = {"clone:unknown"}, .verdict = "likely_fake"},
         {},
         "impersonator",
         "Impersonator of a known brand",
         "stop"},
        {"a blocked host",
         {.verdict = "unknown"},
         {.blocked = "malware"},
         "blocked",
         "Hang on \u2014 on Kiv's block list",
         "stop"},
        {"two bad facts",
         {.signals = {"tls_name_mismatch", "urgent_scam_copy"}, .verdict = "caution"},
         {},
         "risky",
         "Hang on \u2014 stacked warning signs",
         "stop"},
        {"a likely legit card",
         {.signals = {"page_reachable"}, .verdict = "likely_legit"},
         {},
         "legit",
         "You're good",
         "ok"},
        {"a young name and an escaped redirect",
         {.signals = {"redirect_escape:a->b"},
          .hops = {"start.example.com", "land.example.net"},
          .verdict = "unknown"},
         {.date = aged(20)},
         "careful",
         "Worth a closer look",
         "warn"},
        {"an unseen page",
         {.signals = {"could_not_see", "password_form"}, .reach = unseen(), .verdict = "unknown"},
         {},
         "unknown",
         "Kiv could not see everything",
         "fog"},
        {"nothing to say",
         {.signals = {"page_reachable"}, .verdict = "likely_legit"},
         {},
         "legit",
         "You're good",
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteBrief brief = build_brief("www.shop.example.com", c.card, c.looks.sources());
        EXPECT_EQ(brief.host, "shop.example.com");
        EXPECT_EQ(brief.verdict_id, c.id);
        EXPECT_EQ(brief.verdict, c.verdict);
        EXPECT_EQ(brief.tone, c.tone);
        EXPECT_EQ(brief.logo, "logo:shop.example.com");
        // None of these cards has a device side, yet the grid still holds its four cells, each
        // idle.
        ASSERT_EQ(brief.devices.size(), 4u);
        for (const DeviceCell& cell : brief.devices) EXPECT_EQ(cell.state, "idle");
        // The unseen card carries password_form, but a page Kiv could not see must not produce a
        // payment fact.
        if (c.id == "unknown") {
            EXPECT_FALSE(has_fact(brief, "payment"));
        }
        // Clone signals have to give the lookalike fact as well, even clone:unknown, which names
        // no brand.
        if (c.id == "impersonator") {
            EXPECT_TRUE(has_fact(brief, "lookalike"));
        }
    }
}

TEST(SiteBrief, AgeFormsAndTheRedirectPath) {
    // The wording depends on the age: 12 * 365 = 4380 days is told in years, 5 * 365 = 1825 days
    // still in months (60), and 20 days as newer than six months. A failed lookup is not silent;
    // it gives an age fact of its own with a warn status.
    const struct {
        sense::NameDate date;
        std::string detail;
        std::string status;
    } ages[] = {
        {aged(12 * YEAR), "Registered about 12 years ago \u2014 well-established on the open web.",
         "ok"},
        {aged(5 * YEAR), "Registered about 60 months ago.", "ok"},
        {aged(20), "Registered within the last six months \u2014 newer than most big brands.",
         "warn"},
        {{.miss = true}, "Kiv could not read registration dates for this name.", "warn"},
    };
    for (const auto& a : ages) {
        SCOPED_TRACE(a.detail);
        const SiteBrief brief = build_brief("shop.example.com", {.verdict = "unknown"},
                                            Looks{.date = a.date}.sources());
        // The card has no signals or hops, so age is the only fact that can appear. The assertion
        // also stops the test before facts[0] is read from an empty list.
        ASSERT_EQ(brief.facts.size(), 1u);
        EXPECT_EQ(brief.facts[0].id, "age");
        EXPECT_EQ(brief.facts[0].detail, a.detail);
        EXPECT_EQ(brief.facts[0].status, a.status);
    }
    // Six hosts are more than the path will print: the first four are named, and e.example and
    // f.example collapse into the ellipsis.
    const BriefCard six_hops{
        .hops = {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example"},
        .verdict = "unknown"};
    const SiteBrief brief = build_brief("a.example", six_hops, Looks{}.sources());
    ASSERT_EQ(brief.facts.size(), 1u);
    EXPECT_EQ(brief.facts[0].detail,
              "Kiv followed: a.example \u2192 b.example \u2192 c.example \u2192 d.example "
              "\u2192 \u2026.");
    // The length of a chain is no warning in itself; with no redirect signal on the card, even six
    // hops stay ok.
    EXPECT_EQ(brief.facts[0].status, "ok");
}

TEST(SiteBrief, TheStoryLine) {
    {
        SCOPED_TRACE("reasons: at most three, a repeated head counts once");
        // Four reasons compete here: the lookalike, the block list, the certificate and the urgent
        // copy. The block list is placed ahead of the certificate although it comes from a look
        // and not from the card's signals, and the urgent copy, being fourth, is cut. The blurb is
        // not used while there are reasons to give.
        const BriefCard card{
            .signals = {"lookalike:PayPal", "tls_name_mismatch", "urgent_scam_copy"},
            .verdict = "caution"};
        const SiteBrief brief =
            build_brief("paypa1.example", card, Looks{.blocked = "", .blurb = "ignored"}.sources());
        EXPECT_EQ(brief.about,
                  "The name looks like PayPal, but this is not the usual official site. This "
                  "exact host is on Kiv's block list. Certificate name does not match this "
                  "address.");
        EXPECT_TRUE(has_fact(brief, "blocklist"));
    }
    {
        // The card is likely_legit, so a blurb could be used, but one that opens with "Public site
        // listed as" is passed over and the story falls back to the good sign from tls_ok.
        SCOPED_TRACE("a blurb of a listed site is never the story");
        const SiteBrief brief =
            build_brief("shop.example.com", {.signals = {"tls_ok"}, .verdict = "likely_legit"},
                        Looks{.blurb = "Public site listed as Shop, a shop of things"}.sources());
        EXPECT_EQ(brief.about, "HTTPS certificate looks normal.");
    }
    {
        // With no signals on a likely_legit card the blurb itself becomes the story, and the
        // spaces at both ends are trimmed.
        SCOPED_TRACE("a usable blurb");
        const SiteBrief brief =
            build_brief("shop.example.com", {.verdict = "likely_legit"},
                        Looks{.blurb = "  A shop that sells garden tools online.  "}.sources());
        EXPECT_EQ(brief.about, "A shop that sells garden tools online.");
    }
    {
        // The fixed closing sentence keeps the story from being blank when there is no signal, no
        // blurb and no listing.
        SCOPED_TRACE("nothing at all");
        const SiteBrief brief =
            build_brief("shop.example.com", {.verdict = "unknown"}, Looks{}.sources());
        EXPECT_EQ(brief.about, "Kiv saw no strong warning signs on this pass.");
    }
}

TEST(SiteBrief, OrdersTheFactsAndTheImpersonatorLeadsTheLadder) {
    // Alias, lookalike, age, redirect, tls, payment, urgent, blocklist: eight; the ladder reads
    // them all.
    const BriefCard card{
        .signals = {"lookalike:PayPal", "redirect_lookalike:PayPal", "tls_name_mismatch",
                    "password_form", "money_copy", "urgent_scam_copy"},
        .alias_note = "That's PayPal - checked paypal.com.",
        .hops = {"a.example", "b.example"},
        .verdict = "caution"};
    const SiteBrief brief =
        build_brief("a.example", card, Looks{.date = aged(20), .blocked = "ad"}.sources());
    // The password_form and money_copy signals share one payment fact, which is why six signals,
    // the alias note, the hops and two looks come to eight. The assertion also guards front() and
    // back(), which are undefined on an empty vector.
    ASSERT_EQ(brief.facts.size(), MAX_BRIEF_FACTS);
    EXPECT_EQ(brief.facts.front().id, "alias");
    // Block list is last in the order, so it would be the first fact lost if another one were
    // placed ahead of it.
    EXPECT_EQ(brief.facts.back().id, "blocklist");
    EXPECT_EQ(brief.facts.back().detail, "This exact host appears on Kiv's ad list.");
    // This host is also listed and has several bad facts, so blocked and risky would both fit;
    // impersonator has to win over them.
    EXPECT_EQ(brief.verdict_id, "impersonator");
    // The JSON carries the story under the key summary, so renaming either side must keep the two
    // texts equal.
    EXPECT_EQ(string_member(brief.to_json(), "summary"), brief.about);
}

TEST(SiteBrief, TheDeviceGrid) {
    using Cells = std::vector<std::pair<std::string, std::string>>;  // id, state
    // Each sensor cell takes the strongest state that applies: live, then required, then asks,
    // then idle. The camera is both live and Required and shows live. The need is compared without
    // regard to case, so REQUIRED counts, while optional gives only asks. A need of none does not
    // cancel an ask.
    const struct Case {
        const char* name;
        std::optional<BriefDevices> devices;
        Cells cells;
        std::string camera_detail;
    } cases[] = {
        {"no device side",
         std::nullopt,
         {{"performance", "idle"},
          {"camera", "idle"},
          {"location", "idle"},
          {"microphone", "idle"}},
         "Camera is not required on this pass."},
        {"live beats required, heavy is performance's alone",
         BriefDevices{.camera = {.asks = true, .live = true, .need = "Required"},
                      .microphone = {.need = "optional"},
                      .location = {.need = "REQUIRED"},
                      .heavy = true},
         {{"performance", "heavy"},
          {"camera", "live"},
          {"location", "required"},
          {"microphone", "asks"}},
         "Camera is in use in a browser on this PC."},
        {"an ask without a need",
         BriefDevices{.camera = {.asks = true, .need = "none"}},
         {{"performance", "idle"},
          {"camera", "asks"},
          {"location", "idle"},
          {"microphone", "idle"}},
         "This page may ask for camera."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteBrief brief = build_brief(
            "shop.example.com", {.verdict = "unknown", .devices = c.devices}, Looks{}.sources());
        Cells cells;
        // Cells are compared as an ordered list, so the order performance, camera, location,
        // microphone is part of what is tested; the indexes 1 and 2 used for the details rely on
        // it.
        for (const DeviceCell& cell : brief.devices) cells.emplace_back(cell.id, cell.state);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(brief.devices[1].detail, c.camera_detail);
    }
    // Only the need is set here, not asks, so a required need is enough by itself to change the
    // location text.
    const SiteBrief location =
        build_brief("shop.example.com", {.devices = BriefDevices{.location = {.need = "required"}}},
                    Looks{}.sources());
    EXPECT_EQ(location.devices[2].detail, "This site needs location.");
}

// A sensor is live when a row uses it and some row, not necessarily the same one, names a browser.
// Zoom on the camera with Firefox on the screen therefore marks the camera live, while Zoom alone
// on both sensors marks neither.
TEST(SiteBrief, ALiveSensorNeedsABrowserAmongTheApps) {
    const auto row = [](std::string name, std::string label) {
        return tissue::SensorUseRow{.name = std::move(name), .in_use = true, .label = label};
    };
    const struct Case {
        const char* name;
        std::vector<tissue::SensorUseRow> rows;
        bool camera;
        bool microphone;
    } cases[] = {
        {"nothing in use", {}, false, false},
        {"a browser on the camera", {row("Google Chrome", "camera")}, true, false},
        {"an app on the camera, a browser on the screen",
         {row("Zoom", "camera"), row("Firefox", "screen")},
         true,
         false},
        {"an app alone", {row("Zoom", "camera"), row("Zoom", "microphone")}, false, false},
        {"a browser on the microphone", {row("Microsoft Edge", "microphone")}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BriefDevices devices = devices_in_use({.in_use = c.rows});
        EXPECT_EQ(devices.camera.live, c.camera);
        EXPECT_EQ(devices.microphone.live, c.microphone);
        // No row is labelled location, so neither a browser nor another sensor in use may switch
        // it on.
        EXPECT_FALSE(devices.location.live);
    }
}

TEST(SiteBrief, TheRunningListsGiveTheBlockFact) {
    // Kept as a named local because the sources hold its address and are used until the end of the
    // test.
    Looks looks;
    BriefSources sources = looks.sources();
    // Only the block lookup is the real one; the date, rating, blurb and logo remain fakes.
    sources.blocked = default_brief_sources().blocked;
    // Has to come before the binding below. With nothing bound, the lookup must report no listing
    // instead of failing.
    EXPECT_FALSE(has_fact(build_brief("ads.example.com", {}, sources), "blocklist"))
        << "no lists bound";
    // The lookup was copied into sources before this call and still sees the new function, so it
    // reads the binding each time it is asked. The three hosts cover a block, a pass and a throw.
    trackers::bind_running_verdict([](std::string_view host) {
        if (host == "ads.example.com") return trackers::BlockVerdict::block("ads");
        if (host == "boom.example.com") throw std::runtime_error("lists gone");
        return trackers::BlockVerdict::pass();
    });
    const SiteBrief listed = build_brief("ads.example.com", {.verdict = "unknown"}, sources);
    ASSERT_TRUE(has_fact(listed, "blocklist"));
    // The verdict's category ads is worded as "ad list" in the fact.
    EXPECT_EQ(listed.facts.back().detail, "This exact host appears on Kiv's ad list.");
    EXPECT_EQ(listed.verdict_id, "blocked");
    EXPECT_FALSE(has_fact(build_brief("shop.example.com", {}, sources), "blocklist"));
    // The exception must stay inside the lookup: a list failure costs the brief its block fact,
    // not the whole brief.
    EXPECT_FALSE(has_fact(build_brief("boom.example.com", {}, sources), "blocklist"));
}

}  // namespace
}  // namespace kiv::check
