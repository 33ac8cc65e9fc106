// The page wall's look over fake fetches and a fake trap: each host is fetched once per window of
// its cache, a failed fetch is kept for 15 s, the fetch window really refuses its ninth fetch,
// hosts that are no page hosts are never fetched, the trap's own finding comes first, the
// see-through asks the site guard first, and copied text is read for its first addresses only.
#include "core/moment/face/page_look.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::moment::page_look {
namespace {

// Reads the whole page file as bytes. A file that cannot be opened gives an empty string, which
// FakeWeb would then serve as a failed fetch.
std::string fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(KIV_FIXTURES) / "wall" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every page the look opens is `page` (or a failure with `error` when it is empty); the trap
// answers `trapped`; what was asked is recorded.
struct FakeWeb {
    std::string page;
    std::string error = "connect";
    // No value here plays a trap that failed, while a default TrapResult plays one that ran and
    // found nothing.
    std::optional<sense::TrapResult> trapped;
    std::optional<sense::DeceptionHit> wall_hit;
    std::vector<std::string> fetched;  // the URLs
    std::vector<sense::TrapBlock> traps;
    std::vector<std::string> starved;  // the hosts whose hidden trackers were cut
    std::vector<std::string> walls;    // "host page" of each see-through ask

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the
    // PageLooks built from them; the tests declare the web before the looks for that reason.
    PageLookSources sources() {
        return {
            .fetch =
                [this](std::string_view url, const sense::GateAsk& ask) {
                    // These checks sit in the fake so that any test that fetches also proves that
                    // the look asks through the trap's gate with look_spiked set.
                    EXPECT_EQ(ask.gate, sense::GATE_TRAP_BACK);
                    EXPECT_TRUE(ask.look_spiked);
                    fetched.emplace_back(url);
                    sense::ReachRecord reach;
                    // The fake never redirects: the final address is the one asked for. An empty
                    // page becomes status 0 with the error text, any other page a 200.
                    reach.fetch = net::FetchResult{.ok = !page.empty(),
                                                   .url = std::string(url),
                                                   .final_url = std::string(url),
                                                   .final_host = std::string(ask.hostname),
                                                   .status = page.empty() ? 0 : 200,
                                                   .body = page,
                                                   .error = page.empty() ? error : ""};
                    return reach;
                },
            .trap =
                [this](const sense::TrapBlock& block) {
                    traps.push_back(block);
                    return trapped;
                },
            .starve_hidden = [this](std::string_view host,
                                    std::string_view) { starved.emplace_back(host); },
            .check_wall =
                [this](std::string_view host, std::string_view page_address) {
                    // The host and the page address are joined in one string so that a test can
                    // compare both, and the order of the asks, in one list.
                    walls.push_back(std::string(host) + " " + std::string(page_address));
                    return wall_hit;
                },
        };
    }
};

TEST(PageLook, EachHostIsFetchedOncePerCacheWindowAndTheTrapSeesThePage) {
    struct Case {
        const char* name;
        std::string page;
        bool hit;
        double kept;  // seconds the answer is kept
    };
    // HIT_SECONDS goes with a page that was read, even a clean one without a finding; the shorter
    // MISS_SECONDS is for a failed fetch, so a site that was briefly down is soon tried again.
    const std::vector<Case> cases = {
        {"a bank sign-in on another name", fixture("brand_mismatch.html"), true, HIT_SECONDS},
        {"a clean shop", fixture("clean_shop.html"), false, HIT_SECONDS},
        {"a packed kit", fixture("packed_landing.html"), true, HIT_SECONDS},
        {"a failed fetch", "", false, MISS_SECONDS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        FakeWeb web{.page = c.page};
        PageLooks looks(web.sources());
        // The capitals, the www label and the end dot are cleaned away before the fetch. The later
        // asks use the clean name and must find the same kept answer.
        const std::optional<PageHit> first = looks.look("WWW.Secure-Account-Check.example.");
        EXPECT_EQ(first.has_value(), c.hit);
        ASSERT_EQ(web.fetched, std::vector<std::string>{"https://secure-account-check.example/"});
        if (c.hit) {
            EXPECT_EQ(first->url, "https://secure-account-check.example/");
            ASSERT_TRUE(first->fetched);
            EXPECT_EQ(first->fetched->body, c.page);
            EXPECT_EQ(first->hit.signal, "W1");
            EXPECT_EQ(first->hit.domain, "secure-account-check.example");
        }
        // The trap and the cut of hidden trackers need a page body. They run for a clean page as
        // well as a bad one, but not after a failed fetch.
        if (!c.page.empty()) {
            ASSERT_EQ(web.traps.size(), 1u);
            EXPECT_EQ(web.traps[0].source, "visit");
            EXPECT_EQ(web.traps[0].host, "secure-account-check.example");
            EXPECT_EQ(web.traps[0].body, c.page);
            EXPECT_EQ(web.traps[0].final_host, "secure-account-check.example");
            EXPECT_TRUE(web.traps[0].fetch);
            EXPECT_EQ(web.starved, std::vector<std::string>{"secure-account-check.example"});
        } else {
            EXPECT_TRUE(web.traps.empty());
        }

        // Tests both sides of the limit. For a failed fetch kept 15 s, the answer still stands at
        // 14 s and is out at exactly 15 s.
        clock.advance(c.kept - 1);
        EXPECT_EQ(looks.look("secure-account-check.example").has_value(), c.hit);
        EXPECT_EQ(web.fetched.size(), 1u) << "a kept answer opens no page";
        clock.advance(1);
        looks.look("secure-account-check.example");
        EXPECT_EQ(web.fetched.size(), 2u) << "an expired answer is looked at again";
    }
}

TEST(PageLook, TheWindowRefusesTheNinthFetchInSixtySecondsButNotAKeptAnswer) {
    test::FakeClock clock;
    FakeWeb web{.page = fixture("brand_mismatch.html")};
    PageLooks looks(web.sources());
    // Different hosts are used so that the cache cannot answer: eight looks make eight real
    // fetches and fill the window.
    for (std::size_t i = 0; i < WINDOW_FETCHES; ++i) {
        EXPECT_TRUE(looks.look("site" + std::to_string(i) + ".example")) << i;
    }
    // A refused look returns the same empty result as a page without a finding, so the counts
    // below are what prove that no fetch was made.
    EXPECT_FALSE(looks.look("one-more.example"));
    EXPECT_EQ(web.fetched.size(), WINDOW_FETCHES);
    EXPECT_EQ(looks.fetches_in_window(), WINDOW_FETCHES);
    // A kept answer costs the window nothing.
    EXPECT_TRUE(looks.look("site0.example"));
    EXPECT_EQ(web.fetched.size(), WINDOW_FETCHES);
    // The refused host was not kept as nothing: once the window moves on it is looked at.
    clock.advance(WINDOW_SECONDS);
    // The last fetch was made at the same clock reading as the first, so moving on by the full
    // window frees all its places at once.
    EXPECT_TRUE(looks.look("one-more.example"));
    EXPECT_EQ(web.fetched.back(), "https://one-more.example/");
}

TEST(PageLook, HostsThatAreNoPageHostsAndLooksWithoutFetchOpenNothing) {
    test::FakeClock clock;
    FakeWeb web{.page = fixture("brand_mismatch.html")};
    PageLooks looks(web.sources());
    // The page behind every host is one that gives a hit, so an empty answer can only mean that
    // the host was turned away before the fetch.
    for (const char* host : {"", "localhost", "cdn.bank-check.example", "static.bank-check.example",
                             "pay-now.practice.invalid"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(looks.look(host));
    }
    // This host would be fetched normally, as other tests show; the last argument, false, forbids
    // it. With no kept answer there is then nothing to return.
    EXPECT_FALSE(looks.look("bank-check.example", {}, false));
    EXPECT_TRUE(web.fetched.empty());
    // A host turned away must not use up a place in the fetch window either.
    EXPECT_EQ(looks.fetches_in_window(), 0u);
}

TEST(PageLook, TheTrapsOwnFindingComesFirstThenTheFaceThenTheTrapsCheck) {
    // The trap's finding uses the kind lookalike, unlike the deception of the page's face, so the
    // kind in the result tells which of the two won.
    sense::DeceptionHit trap_found{.kind = "lookalike", .domain = "trap.example", .signal = "W1"};
    sense::TrapResult with_hit;
    with_hit.hit = sense::TrapHit{.found = trap_found};
    sense::TrapResult checks;
    // This trap has no hit of its own but decides on a check. When the page's face is clean, the
    // look turns that into a hit and carries the reason fresh_name over.
    checks.check = true;
    checks.decision = tissue::Decision::check;
    checks.reasons = {"fresh_name"};
    struct Case {
        const char* name;
        std::string page;
        std::optional<sense::TrapResult> trapped;
        std::string kind;  // of the hit; empty: none
        std::string why;
    };
    const std::vector<Case> cases = {
        {"the trap's hit on a clean page", fixture("clean_shop.html"), with_hit, "lookalike", ""},
        {"the face over a walking trap", fixture("brand_mismatch.html"), sense::TrapResult{},
         "deception", "brand_mismatch"},
        {"the face when the trap failed", fixture("brand_mismatch.html"), std::nullopt, "deception",
         "brand_mismatch"},
        {"the trap's check on a clean page", fixture("clean_shop.html"), checks, "deception",
         "fresh_name"},
        {"nothing on a clean page", fixture("clean_shop.html"), sense::TrapResult{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        FakeWeb web{.page = c.page, .trapped = c.trapped};
        PageLooks looks(web.sources());
        const std::optional<PageHit> found = looks.look("secure-account-check.example");
        // An empty kind in the table means that no hit is expected; the test must stop here on a
        // mismatch, because the lines below read the hit.
        ASSERT_EQ(found.has_value(), !c.kind.empty());
        if (!found) continue;
        EXPECT_EQ(found->hit.kind, c.kind);
        // Looks for the word inside the reason text, which may hold more. An empty expected word
        // is found in any text, so the first case checks the kind only.
        EXPECT_NE(found->hit.why.find(c.why), std::string::npos) << found->hit.why;
    }
}

TEST(PageLook, SeeThroughAsksTheSiteGuardBeforeAnyFetch) {
    test::FakeClock clock;
    FakeWeb web{.page = fixture("brand_mismatch.html"),
                .wall_hit = sense::DeceptionHit{.kind = "deception", .domain = "front.example"}};
    PageLooks looks(web.sources());
    // With no page address given, the root of the cleaned host stands in, both in the hit's
    // address and in what the guard is asked.
    const std::optional<PageHit> guarded = looks.see_through("www.Front.example", "");
    ASSERT_TRUE(guarded);
    EXPECT_EQ(guarded->hit.domain, "front.example");
    EXPECT_EQ(guarded->url, "https://front.example/");
    // The guard's finding comes without a page, so fetched stays empty and a reader of the hit
    // must test it first.
    EXPECT_FALSE(guarded->fetched);
    EXPECT_TRUE(web.fetched.empty());

    // The same PageLooks is asked again about the same host. The fetch that follows shows that the
    // guard's finding was not kept as the host's answer.
    web.wall_hit.reset();
    const std::optional<PageHit> looked =
        looks.see_through("front.example", " https://front.example/sign-in ");
    ASSERT_TRUE(looked);
    // A given page address is trimmed and opened as it is, unlike a look by host, which opens the
    // root.
    EXPECT_EQ(web.fetched, std::vector<std::string>{"https://front.example/sign-in"});
    EXPECT_EQ(looked->url, "https://front.example/sign-in");
    // The guard is asked on both calls, including the one where it finds nothing and the look goes
    // on to fetch.
    EXPECT_EQ(web.walls, (std::vector<std::string>{"front.example https://front.example/",
                                                   "front.example https://front.example/sign-in"}));
}

TEST(PageLook, CopiedTextIsReadForItsFirstThreeAddressesEachAtItsRoot) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> fetched;
        bool hit;
    };
    // Padding of exactly the read limit puts the address that follows just outside the text that
    // is read.
    const std::string padding(TEXT_CHARACTERS, 'x');
    // Skipped addresses still count towards the three: localhost, static and api use them up, so
    // bank-check.example in fourth place is never reached. A path or query is dropped before the
    // fetch, so the id=7 in the copied link is not sent to the site.
    const std::vector<Case> cases = {
        {"an infrastructure host is skipped for the next",
         "see https://cdn.bank-check.example/a.js then https://bank-check.example/login?id=7",
         {"https://bank-check.example/"},
         true},
        {"only the first three addresses",
         "http://localhost/ https://static.one.example/ https://api.two.example/ "
         "https://bank-check.example/",
         {},
         false},
        {"a user name and a port are not the host",
         "open https://me@bank-check.example:8443/x now",
         {"https://bank-check.example/"},
         true},
        {"past the first characters", padding + " https://bank-check.example/", {}, false},
        {"no address", "call me about the bank transfer", {}, false},
        {"blank", "  \n ", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        FakeWeb web{.page = fixture("brand_mismatch.html")};
        PageLooks looks(web.sources());
        EXPECT_EQ(looks.look_from_text(c.text).has_value(), c.hit);
        // The list of fetches is compared as well as the hit, since a look that opened a page it
        // should have skipped could still end without one.
        EXPECT_EQ(web.fetched, c.fetched);
    }
}

TEST(PageLook, TheTitleIsFoldedAndCut) {
    // The title is longer than the limit, so the result must be exactly TITLE_CHARACTERS letters.
    const std::string long_words(200, 'a');
    // The tag is found in any letter case and with attributes. Runs of spaces, tabs and line ends
    // become one space, the ends are trimmed, and the first title wins. A missing title and an
    // empty one both give an empty string.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<html><TITLE lang=en>\n  Sign in \t to\r\n your bank </title>", "Sign in to your bank"},
        {"<title></title>", ""},
        {"<p>no title</p>", ""},
        {"<title>" + long_words + "</title>", std::string(TITLE_CHARACTERS, 'a')},
        {"<title>first</title><title>second</title>", "first"},
    };
    for (const auto& [page, title] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(page_title(page), title);
    }
}

}  // namespace
}  // namespace kiv::moment::page_look
