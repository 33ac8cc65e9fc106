// The Kiv Check over fake collaborators: the early cards, the short-link cases, the kit
// overlay's strength rules, the seal that irons a page Kiv did not see into the fog card unless
// a name fact stands, and the wording pickers.
#include "core/check/kiv_check.h"

#include <gtest/gtest.h>

#include "core/check/check_sources.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

// Pins the text form of each verdict in both directions, so a word stored or sent as text comes
// back as the same verdict. The rows go through the enum values by hand, and a new verdict needs a
// row here to be covered.
TEST(CheckVerdict, EachWordReadsBackAndIsServedOnTheCard) {
    const struct {
        CheckVerdict verdict;
        const char* word;
    } verdicts[] = {{CheckVerdict::likely_legit, "likely_legit"},
                    {CheckVerdict::likely_fake, "likely_fake"},
                    {CheckVerdict::caution, "caution"},
                    {CheckVerdict::unknown, "unknown"}};
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.word);
        EXPECT_EQ(to_text(v.verdict), v.word);
        EXPECT_EQ(check_verdict_from_text(v.word), v.verdict);
        // The served JSON must carry the same word as to_text, since a reader of the card parses
        // it with the same vocabulary.
        EXPECT_EQ(string_member(CheckCard{.verdict = v.verdict}.to_json(), "verdict"), v.word);
    }
    // Parsing is an exact match with no trimming or case folding. Empty text, a capital, a
    // trailing space and a shortened word each give no value, which callers can tell apart from a
    // real "unknown".
    for (const char* other : {"", "Caution", "likely_fake ", "fake"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(check_verdict_from_text(other).has_value());
    }
    // A card that nobody has filled in must make no claim about the site, so the default is
    // unknown rather than good or bad.
    EXPECT_EQ(CheckCard{}.verdict, CheckVerdict::unknown);
}

// Builds a successful fetch that went nowhere else: the asked and final addresses are equal and
// the host is the only hop. A test that needs a redirect has to replace the hops itself, as
// short_route does.
net::FetchResult page_of(std::string_view host, std::string body) {
    return {.ok = true,
            .url = "https://" + std::string(host) + "/",
            .final_url = "https://" + std::string(host) + "/",
            .final_host = std::string(host),
            .status = 200,
            .body = std::move(body),
            .hops = {std::string(host)}};
}

// Wraps a fetch in a reach record at public page depth, the state in which the Check may judge
// what the page said.
sense::ReachRecord seen(std::string_view host, const net::FetchResult& fetch) {
    return sense::record({.depth = sense::DEPTH_PUBLIC_PAGE,
                          .gate = sense::GATE_CHECK,
                          .allowed = true,
                          .fetch = fetch,
                          .host = host});
}

// The counterpart of seen: the gate allowed the look, yet nothing was seen. Keeping allowed true
// separates a failed look from one that was refused, and the error word says which failure it was.
sense::ReachRecord unseen(std::string_view host, std::string_view error = "fetch_failed") {
    return sense::record({.depth = sense::DEPTH_COULD_NOT_SEE,
                          .gate = sense::GATE_CHECK,
                          .allowed = true,
                          .url = "https://" + std::string(host) + "/",
                          .host = host,
                          .error = error});
}

// Collaborators that record what the Check asked and never reach the network.
struct Fakes {
    // Both counters go up before the fake answers, so a test can prove that a card was settled
    // without any expansion or page fetch by checking that their sum is 0.
    int expands = 0;
    int gets = 0;
    sense::ShortLinkExpansion route;
    // By default no page can be seen, so a test that wants a judged page must set this itself. The
    // address stands in for the host when the ask names none.
    std::function<sense::ReachRecord(std::string_view url, const sense::GateAsk&)> page =
        [](std::string_view url, const sense::GateAsk& ask) {
            return unseen(ask.hostname.empty() ? url : ask.hostname);
        };
    std::optional<LegitResult> base;  // else "unknown" over the reach the Check had
    std::optional<KitOverlay> kit;
    std::optional<CheckCard> wallet;
    std::optional<BriefSources> brief;  // none: no brief
    std::optional<BriefCard> briefed;

    // The lambdas hold a pointer to this object and read its fields when called. The Fakes must
    // therefore outlive the returned sources, and a field may be changed up to the moment the
    // Check runs.
    CheckSources sources() {
        return {.expand =
                    [this](std::string_view, bool) {
                        ++expands;
                        return route;
                    },
                .public_get =
                    [this](std::string_view url, const sense::GateAsk& ask) {
                        ++gets;
                        return page(url, ask);
                    },
                .payment_site =
                    [this](std::string_view host, const PaymentAsk& ask) {
                        // Works on a copy of base, so filling in the reach below leaves the test's
                        // own setting untouched.
                        LegitResult out = base.value_or(LegitResult{});
                        if (!base) {
                            out.verdict = "unknown";
                            out.domain = std::string(host);
                        }
                        // A base that brings its own reach keeps it. Otherwise the result carries
                        // the reach the Check already had, so a failed look is still on record
                        // when the seal decides.
                        if (!out.reach && ask.reach) out.reach = sense::reach_copy(*ask.reach);
                        return out;
                    },
                .kit_look = [this](std::string_view, std::string_view,
                                   std::string_view) { return kit; },
                .wallet_card = [this](std::string_view, std::string_view) { return wallet; }};
    }
};

// Runs one Check and returns its card. A missing card fails the test but still yields a default
// one, because an ASSERT cannot be used in a function that returns a value and reading an empty
// optional would be undefined behaviour.
CheckCard run(Fakes& fakes, std::string_view host, CheckRequest request = {}) {
    std::optional<CheckCard> card = check_with(host, request, fakes.sources());
    EXPECT_TRUE(card.has_value());
    return card.value_or(CheckCard{});
}

// Compares whole strings, so asking for "shortener" does not find
// "shortener:bit.ly->shop.example.com".
bool has(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The first three blocks must settle with neither an expansion nor a fetch. The last one is the
// contrast: it looks just as bare as the first, but its link supplies a real host, so the Check
// goes on and fetches once.
TEST(KivCheckEarlyCards, NeverReachTheNetwork) {
    {
        SCOPED_TRACE("a word that is no link");
        Fakes fakes;
        const CheckCard card = run(fakes, "paypal");
        EXPECT_EQ(card.verdict, CheckVerdict::unknown);
        EXPECT_TRUE(card.need_actual_link);
        EXPECT_EQ(card.score_delta, 0);
        EXPECT_EQ(card.label, voice::ACTUAL_LINKS_LINE);
        EXPECT_EQ(card.plain, voice::ACTUAL_LINKS_PLAIN);
        EXPECT_EQ(card.surface, "link");
        // An early card still carries a reach record, whose error tells why no look was made. The
        // ASSERT stops the block before the pointer is followed.
        ASSERT_TRUE(card.reach);
        EXPECT_EQ(card.reach->error, "need_actual_link");
        EXPECT_EQ(fakes.gets + fakes.expands, 0);
    }
    {
        SCOPED_TRACE("a practice host");
        Fakes fakes;
        // The .invalid ending is reserved and never resolves, so a practice link cannot lead to a
        // real site. The card is still a full one, with caution, 20 points and its own signals, so
        // that practice looks like the real thing.
        const CheckCard card = run(fakes, "pay-now.practice.invalid");
        EXPECT_EQ(card.verdict, CheckVerdict::caution);
        EXPECT_EQ(card.label, "Practice");
        EXPECT_EQ(card.score_delta, 20);
        EXPECT_EQ(card.signals, (std::vector<std::string>{"fire_drill", "practice"}));
        EXPECT_EQ(card.kicker, "ONLY PRACTICE");
        EXPECT_EQ(card.plain, "This is only practice. Kiv never opens a real page for this.");
        // The soft line must be the one for the surface the card itself names, and with no story
        // to add the card's plain text is that line alone.
        EXPECT_EQ(card.soft_line, soft_line(card.surface));
        EXPECT_EQ(card.card_plain, card.soft_line);
        EXPECT_EQ(card.feed_line, "Hang on. This didn't look right.");
        EXPECT_EQ(string_member(card.to_json(), "product"), "kiv_check");
        EXPECT_EQ(fakes.gets + fakes.expands, 0);
    }
    {
        SCOPED_TRACE("a wallet address");
        Fakes fakes;
        // The fake hands back this card whatever it is asked, so the case shows that a wallet card
        // is taken as the answer before any page is looked at.
        fakes.wallet = CheckCard{.verdict = CheckVerdict::likely_fake, .surface = "pay"};
        const CheckCard card = run(fakes, "bc1qexampleaddress");
        EXPECT_EQ(card.verdict, CheckVerdict::likely_fake);
        EXPECT_EQ(fakes.gets + fakes.expands, 0);
    }
    {
        SCOPED_TRACE("a host without a dot is judged by the link's host");
        Fakes fakes;
        // The host "pay" has no dot and would end as the need_actual_link card on its own. The
        // link has no scheme either, yet its host, shop.example.com, is still read from it and
        // becomes the asked host.
        const CheckCard card = run(fakes, "pay", {.url = "shop.example.com/checkout"});
        EXPECT_EQ(card.asked_host, "shop.example.com");
        EXPECT_FALSE(card.need_actual_link);
        EXPECT_EQ(fakes.gets, 1);
    }
}

// Makes the three outcomes of following bit.ly. A land without an error gives a fetched page and a
// seen reach. An error without a land gives only an unseen reach. Neither one gives an ok route
// that ends at bit.ly itself, with no fetch and no reach.
sense::ShortLinkExpansion short_route(std::string_view land, std::string_view error = {}) {
    sense::ShortLinkExpansion route;
    route.shortener = true;
    route.start_host = "bit.ly";
    route.start_url = "https://bit.ly/abc";
    route.error = std::string(error);
    route.ok = error.empty();
    route.final_host = land.empty() ? "bit.ly" : std::string(land);
    route.final_url = land.empty() ? route.start_url : "https://" + std::string(land) + "/";
    route.hops = {"bit.ly"};
    if (!land.empty()) route.hops.push_back(std::string(land));
    if (route.ok && !land.empty()) {
        route.fetch = page_of(land, "<html><title>Shop</title>hello</html>");
        // page_of knows only the land, so the whole route (bit.ly, then shop.example.com) is put
        // back. Without this the fetch would look like a direct visit and disagree with the
        // expansion. It comes before the reach record, which is built from this fetch.
        route.fetch->hops = route.hops;
        route.reach = sense::reach_copy(seen(land, *route.fetch));
    } else if (!error.empty()) {
        route.reach = sense::reach_copy(unseen("bit.ly", error));
    }
    return route;
}

// Covers the ways a short link can end. Landing elsewhere or staying home gives caution, since
// something was learnt. A hidden or failed land gives unknown with 0 points, since a page that was
// not seen must not count against the site.
TEST(KivCheckShortLinks, FollowTheLandOrSayWhatHidIt) {
    const struct Case {
        const char* name;
        sense::ShortLinkExpansion route;
        // Set apart from the route because short_route leaves it alone; the loop writes it in.
        // Comparing the first two rows shows that click ids add a signal and a sentence but no
        // points: both score 40.
        int click_ids;
        CheckVerdict verdict;
        std::string label;
        std::vector<std::string> first_signals;
        int delta;
        std::string domain;
    } cases[] = {
        // The land is another site than the link's: 18 for the land, 22 for the escape, which
        // the redirect merge puts first.
        {"lands elsewhere",
         short_route("shop.example.com"),
         0,
         CheckVerdict::caution,
         "Be careful",
         {"redirect_escape:bit.ly->example.com", "shortener:bit.ly->shop.example.com"},
         40,
         "shop.example.com"},
        {"lands with click ids",
         short_route("shop.example.com"),
         2,
         CheckVerdict::caution,
         "Be careful",
         {"redirect_escape:bit.ly->example.com", "shortener:bit.ly->shop.example.com", "click_ids"},
         40,
         "shop.example.com"},
        {"a check page hid the land",
         short_route("", "cloaked"),
         0,
         CheckVerdict::unknown,
         "Couldn't see",
         {"shortener", "shortener_cloaked", "could_not_see"},
         0,
         "bit.ly"},
        {"followed but stayed home",
         short_route(""),
         0,
         CheckVerdict::caution,
         "Short link hides the real site",
         {"shortener"},
         10,
         "bit.ly"},
        {"the look failed",
         short_route("", "fetch_failed"),
         0,
         CheckVerdict::unknown,
         "Couldn't see",
         {"shortener", "shortener_fetch_failed", "could_not_see"},
         0,
         "bit.ly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.route = c.route;
        fakes.route.click_ids = c.click_ids;
        // The base is a neutral "unknown" with no signals of its own, so the verdict, label and
        // score compared below come from the short link handling.
        fakes.base = LegitResult{};
        fakes.base->verdict = "unknown";
        fakes.base->plain = "base";
        const CheckCard card = run(fakes, "bit.ly", {.url = "https://bit.ly/abc"});
        EXPECT_EQ(card.verdict, c.verdict);
        EXPECT_EQ(card.label, c.label);
        EXPECT_EQ(card.score_delta, c.delta);
        EXPECT_EQ(card.domain, c.domain);
        EXPECT_EQ(card.asked_host, "bit.ly");
        // Only the leading signals are compared, in order, and more may follow. The size check
        // must stop the test first, or the loop would read past the end of a shorter list.
        ASSERT_GE(card.signals.size(), c.first_signals.size());
        for (std::size_t i = 0; i < c.first_signals.size(); ++i)
            EXPECT_EQ(card.signals[i], c.first_signals[i]) << i;
        EXPECT_EQ(fakes.expands, 1);
        // A followed link's page is the expansion's: nothing is fetched twice.
        EXPECT_EQ(fakes.gets, 0);
        // The sentence about click ids is appended to the plain text, so it must be the last thing
        // there, after a single space.
        if (c.click_ids > 0) {
            EXPECT_TRUE(card.plain.ends_with(" The land carried click IDs."));
        }
        // Both unknown rows must use the fog wording, so that a short link which could not be
        // followed reads the same as any other page Kiv could not see.
        if (c.verdict == CheckVerdict::unknown) {
            EXPECT_EQ(card.soft_line, voice::REACH_COULD_NOT_SEE);
            EXPECT_EQ(card.next_line, voice::FOG_NEXT_LINE);
        }
    }
}

// The kit's tags come as comma-separated text. Login and iframe are weak: over an unknown base
// they change nothing, while login over caution is enough. A wallet in a job also needs a cautious
// base. A job fee is strong alone, and so is a tag not on any list. Text such as " , " holds no
// tags and changes nothing, and a known brand's good page stays good.
TEST(KivCheckKitOverlay, TurnsFakeOnlyWhenStrongEnough) {
    const struct Case {
        const char* name;
        std::string base_verdict;
        std::vector<std::string> base_signals;
        std::string why;
        bool fake;
    } cases[] = {
        {"login and iframe over unknown", "unknown", {"page_reachable"}, "login,iframe", false},
        {"a job fee", "unknown", {"page_reachable"}, "job_fee", true},
        {"weak tags over caution", "caution", {"page_reachable"}, "login", true},
        {"a wallet in a job over unknown", "unknown", {"page_reachable"}, "wallet_in_job", false},
        {"a wallet in a job over caution", "caution", {"page_reachable"}, "wallet_in_job", true},
        {"a known brand's good page", "likely_legit", {"known_good_tail"}, "kit_face", false},
        {"an unlisted tag", "unknown", {"page_reachable"}, "odd_tag", true},
        {"no tags at all", "unknown", {"page_reachable"}, " , ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        const net::FetchResult page = page_of("shop.example.com", "<html>pay</html>");
        // The page is served as seen on purpose. With the default unseen page the fog rules would
        // come into play and hide what the overlay did. The lambda borrows the local page, which
        // lasts until run has returned.
        fakes.page = [&](std::string_view, const sense::GateAsk&) {
            return seen("shop.example.com", page);
        };
        fakes.base = LegitResult{};
        fakes.base->verdict = c.base_verdict;
        fakes.base->signals = c.base_signals;
        // A cautious base starts at 14 and an unknown one at 0. The turned card must reach at
        // least 28 from either start, so the overlay sets a floor under the score.
        fakes.base->score_delta = c.base_verdict == "caution" ? 14 : 0;
        fakes.kit = KitOverlay{.action = "warn", .why = c.why, .line = "Kit line."};
        // These are the moment's signals, passed in with the request rather than found on the
        // page. They show whether the overlay merged them into the card.
        const CheckCard card =
            run(fakes, "shop.example.com", {.signals = {"rush:1", "money_pattern"}});
        // The flag follows the card turning fake, not the mere presence of a kit: each row has an
        // overlay with action "warn", but only the strong ones set it.
        EXPECT_EQ(card.kit_warn, c.fake);
        if (c.fake) {
            EXPECT_EQ(card.verdict, CheckVerdict::likely_fake);
            EXPECT_EQ(card.label, "Looks fake or risky");
            EXPECT_GE(card.score_delta, 28);
            EXPECT_EQ(card.plain, "Kit line.");
            ASSERT_GE(card.signals.size(), 2u);
            EXPECT_EQ(card.signals[0], "rush:1");  // the moment's signals lead
        } else {
            EXPECT_NE(card.verdict, CheckVerdict::likely_fake);
            // When the overlay is too weak the moment's signals must stay out too, otherwise the
            // card would list reasons for a verdict it does not give.
            EXPECT_FALSE(has(card.signals, "rush:1"));
        }
    }
}

// The signal list is cut to 14. Filling it in plain order with 20 moment signals would keep
// moment_0 to moment_13 and drop the lookalike, the very fact that a later step relies on. A name
// fact must therefore keep a slot, while the moment still comes first.
TEST(KivCheckKitOverlay, KeepsNameFactsWhenTheMomentFillsTheSlots) {
    Fakes fakes;
    const net::FetchResult page = page_of("paypa1-login.com", "<html>pay</html>");
    fakes.page = [&](std::string_view, const sense::GateAsk&) {
        return seen("paypa1-login.com", page);
    };
    fakes.base = LegitResult{};
    fakes.base->verdict = "caution";
    fakes.base->signals = {"lookalike:PayPal", "page_reachable"};
    // A job fee is strong enough to turn the card, and turning it is what brings the moment's
    // signals into the list.
    fakes.kit = KitOverlay{.action = "warn", .why = "job_fee"};
    CheckRequest request;
    for (int i = 0; i < 20; ++i) request.signals.push_back("moment_" + std::to_string(i));
    const CheckCard card = run(fakes, "paypa1-login.com", request);
    EXPECT_EQ(card.signals.size(), 14u);
    EXPECT_TRUE(has(card.signals, "lookalike:PayPal"));
    EXPECT_EQ(card.signals[0], "moment_0");
}

// The page stays unseen here. Signs that could only come from page content, such as a password
// form, cannot hold a verdict then, so caution falls to unknown. A lookalike or punycode is read
// from the name itself and stays true without the page, so those verdicts stand.
TEST(KivCheckSeal, IronsAnUnseenPageUnlessANameFactStands) {
    const struct Case {
        const char* name;
        std::vector<std::string> signals;
        std::string verdict;
        CheckVerdict expected;
    } cases[] = {
        {"warning signs only",
         {"urgent_scam_copy", "password_form"},
         "caution",
         CheckVerdict::unknown},
        {"a lookalike name", {"lookalike:PayPal"}, "caution", CheckVerdict::caution},
        {"punycode", {"punycode"}, "likely_fake", CheckVerdict::likely_fake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.base = LegitResult{};
        fakes.base->verdict = c.verdict;
        fakes.base->signals = c.signals;
        fakes.base->score_delta = 14;
        const CheckCard card = run(fakes, "shop.example.com", {.hold_open = true});
        EXPECT_EQ(card.verdict, c.expected);
        // The failed look is told first in each case, even where the name fact keeps the verdict.
        EXPECT_EQ(card.signals.front(), "could_not_see");
        ASSERT_TRUE(card.reach);
        EXPECT_EQ(card.reach->depth, "could_not_see");
        // The fog card loses its points as well as its verdict: the base's 14 must become 0, or a
        // page nobody saw would still count against the site.
        if (c.expected == CheckVerdict::unknown) {
            EXPECT_EQ(card.label, "Couldn't see");
            EXPECT_EQ(card.score_delta, 0);
            EXPECT_EQ(card.soft_line, voice::REACH_COULD_NOT_SEE);
            EXPECT_FALSE(card.card_facts.empty());
        } else {
            // With a name fact the base's score passes through unchanged, neither cleared nor
            // raised.
            EXPECT_EQ(card.score_delta, 14);
        }
    }
}

// Checks the functions that choose wording, called directly without a run of the Check. The
// surface comes first, because the soft line and the feed line are then chosen by it.
TEST(KivCheckPickers, SurfaceVoiceAndFeedLines) {
    const struct {
        std::vector<std::string> signals;
        std::vector<std::string> moment;
        std::string host;
        std::string expected;
    } surfaces[] = {
        {{}, {"chain:pay"}, "shop.example.com", "chain"},
        {{"packed_landing"}, {}, "shop.example.com", "download"},
        {{}, {}, "get-anydesk.example.com", "download"},
        {{"redirect_escape:a->b"}, {}, "a.example.com", "link"},
        {{"lookalike:PayPal", "password_form"}, {}, "x.example.com", "pay"},
        {{"lookalike:PayPal"}, {}, "x.example.com", "link"},
        {{"known_good_tail"}, {}, "paypal.com", "link"},
        {{"brand_mismatch"}, {}, "x.example.com", "pay"},
        {{"brand_mismatch:PayPal"}, {}, "x.example.com", "link"},
        {{"wallet_reported"}, {}, "x.example.com", "pay"},
        {{}, {}, "x.example.com", "link"},
    };
    // Some rows differ by one detail. A lookalike alone is about a link, but with a password form
    // it is about paying. The bare brand_mismatch means pay, while brand_mismatch:PayPal, which
    // only names the brand in the address, means link. A download can be told from the host name
    // alone, as with get-anydesk.
    for (const auto& s : surfaces) {
        SCOPED_TRACE(s.expected + " " + s.host);
        EXPECT_EQ(
            pick_surface({.signals = s.signals, .hostname = s.host, .moment_signals = s.moment}),
            s.expected);
    }
    // A surface that is not listed still gets wording: the soft line falls back to the one for
    // pay, and the education line to the general companion text.
    EXPECT_EQ(soft_line("nowhere"), soft_line("pay"));
    EXPECT_EQ(education_line("nowhere"), voice::COMPANION);

    const std::vector<std::string> fog_signals = {"could_not_see"};
    const VoiceBlock fog = voice_card(CheckVerdict::unknown, "link", fog_signals);
    EXPECT_EQ(fog.soft_line, voice::REACH_COULD_NOT_SEE);
    EXPECT_EQ(fog.label, "Couldn't see");
    EXPECT_EQ(fog.next_line, voice::FOG_NEXT_LINE);
    // The story's outer spaces are trimmed and it joins the soft line with one space, so " Story.
    // " ends the text as " Story." with nothing after it.
    const VoiceBlock warn = voice_card(CheckVerdict::caution, "pay", {}, " Story. ");
    EXPECT_EQ(warn.soft_line, soft_line("pay"));
    EXPECT_EQ(warn.kicker, voice::KICKER_CHECK);
    EXPECT_EQ(warn.card_plain, soft_line("pay") + " Story.");
    // A good card does not use the surface's soft line, which is written as a warning; it has a
    // title and a companion text of its own.
    const VoiceBlock good = voice_card(CheckVerdict::likely_legit, "link", {});
    EXPECT_EQ(good.soft_line, voice::FREE_TITLE);
    EXPECT_EQ(good.card_plain, voice::COMPANION_GOOD);

    const struct {
        const char* surface;
        const char* verdict;
        const char* outcome;
        const char* line;
    } feeds[] = {
        {"pay", "likely_fake", "continued", "I held that for you. You're good."},
        {"link", "caution", "Keep me safe", "I held that for you. You're good."},
        {"link", "caution", "continued", "You're good. Go on."},
        {"chain", "caution", "held", "Hang on. That looked like a rushed path."},
        {"link", "caution", "held", "Hang on. This didn't look right."},
        {"link", "unknown", "held", "Couldn't see where that went. HTTPS stayed locked."},
        {"link", "likely_legit", "held", "I didn't see a rush on this PC."},
    };
    // What the person did can outweigh the verdict. Continuing past a likely fake, or choosing
    // "Keep me safe", reads as held, while continuing past a mere caution reads as going on. With
    // the plain outcome "held", the surface and the verdict choose the line.
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.line);
        EXPECT_EQ(feed_line(f.surface, f.verdict, f.outcome), f.line);
    }
}

// A likely fake is elevated by its verdict alone, even with no signals. Caution needs a strong
// one: a shortener with a known land counts, the bare word does not, and letter case is ignored.
// Unknown stays down even with a lookalike.
TEST(KivCheckElevation, NeedsAStrongSignalOnACautiousCard) {
    const struct {
        CheckVerdict verdict;
        std::vector<std::string> signals;
        bool elevated;
    } cases[] = {
        {CheckVerdict::likely_fake, {}, true},
        {CheckVerdict::caution, {"shortener:bit.ly->x.example.com"}, true},
        {CheckVerdict::caution, {"shortener"}, false},
        {CheckVerdict::caution, {"Brand_Mismatch:PayPal"}, true},
        {CheckVerdict::unknown, {"lookalike:PayPal"}, false},
    };
    for (const auto& c : cases) {
        const CheckCard card{.verdict = c.verdict, .signals = c.signals};
        EXPECT_EQ(should_elevate(&card), c.elevated);
    }
    // The card is passed by pointer, so a caller that has none may ask anyway and gets false.
    EXPECT_FALSE(should_elevate(nullptr));
}

}  // namespace
}  // namespace kiv::check
