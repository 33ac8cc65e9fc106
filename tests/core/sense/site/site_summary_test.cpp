// The site brief's one line, over a fake reputation service.
#include "core/sense/site/site_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "core/sense/site/known_sites.h"

namespace kiv::sense {
namespace {

// Checks how the brief's single line is cleaned, judged and chosen. clean_summary_text() turns
// page text into plain text of bounded length, usable_title() rejects titles that say too little,
// and about() picks a line from the known sites, the page check and the reputation lookup. Each
// about() case also looks at the recorded requests, because a line settled by an earlier rule must
// not cost a network call. The lookup needs configure() before about(), except where the known
// sites alone should answer.
constexpr std::string_view LONG_REPUTATION_LINE = "A shop that sells garden tools online.";

// Unlike a fake with a ready answer, this one starts with an empty reply, which yields no rating.
// Its callback points back to the object, so the object must outlive the lookup.
struct FakeService {
    net::ServiceReply reply;
    std::vector<std::string> asked;

    net::ServiceGet get() {
        return [this](const net::ServiceRequest& request) {
            asked.push_back(request.url);
            return reply;
        };
    }
};

// The description is pasted into the JSON unescaped, so it must hold no quotes, backslashes or
// line breaks.
net::ServiceReply describing(std::string_view description) {
    return {
        .status = 200,
        .body = R"({"score": 80, "meta": {"description": ")" + std::string(description) + R"("}})"};
}

// The count is of words, not bytes: 200 times "é" is 200 characters but 400 bytes in UTF-8, which
// tells a character limit from a byte limit.
std::string repeat(std::string_view word, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += word;
    return out;
}

TEST(SiteSummary, PageTextIsMadePlainAndCutAtAWord) {
    const std::string word199 = repeat("abcd ", 39) + "abcd";  // 199 characters
    // The limit is 200 characters including the ellipsis, so 201 letters become 199 and "…". With
    // word199 + "ab" the cut falls inside the last word and goes back to the previous one;
    // punctuation left at the end is dropped before the ellipsis. Entities are decoded before tags
    // are removed, so an escaped script tag disappears too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Fresh <b>garden</b>&nbsp;tools &amp;\n\t seeds  ", "Fresh garden tools & seeds"},
        {"&lt;script&gt;x&lt;/script&gt; shop", "x shop"},
        {"<p>One</p><p>Two</p>", "One Two"},
        {"", ""},
        {repeat("a", 200), repeat("a", 200)},
        {repeat("é", 200), repeat("é", 200)},
        {repeat("a", 201), repeat("a", 199) + "…"},
        {word199, word199},
        {word199 + "ab", repeat("abcd ", 38) + "abcd…"},
        {repeat("abcd ", 38) + "abc, ab" + repeat("c", 60), repeat("abcd ", 38) + "abc…"},
        {repeat("abcd ", 38) + "ab.;: " + repeat("c", 60), repeat("abcd ", 38) + "ab…"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::string cleaned = clean_summary_text(text);
        EXPECT_EQ(cleaned, expected);
        // The length is taken in characters, and the ellipsis counts as one.
        EXPECT_LE(utf8_length(cleaned), LONGEST_SUMMARY);
    }
}

TEST(SiteSummary, AUsableTitleSaysEnoughAndIsNoHomePage) {
    // A title needs at least 14 characters. It is also refused when it ends in "Home", in any
    // case, after a spaced bar or dash; "|Home" without the space and "Homeware" do not count.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Garden tools", false},   // 12
        {"Garden tools!", false},  // 13
        {"Garden tools!!", true},  // 14
        {"Ünïcödé tïtlé!", true},  // 14 characters, more bytes
        {"Garden Tools Shop Ltd | Home", false},
        {"Garden Tools Shop Ltd - HOME", false},
        {"Garden Tools Shop Ltd |Home", true},
        {"Garden Tools Shop Ltd - Homeware", true},
    };
    for (const auto& [title, usable] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(usable_title(title), usable);
    }
}

TEST(SiteSummary, TheAboutLineTakesTheFirstRuleThatApplies) {
    // The two descriptions sit on either side of the limit: 24 characters are enough for the
    // page's own description, 23 send the search on to the reputation lookup.
    const std::string desc23 = "Tools for every garden.";         // 23 characters
    const std::string desc24 = "Tools for every garden!!";        // 24 characters
    // Long enough to pass on length, so only its ending makes it unusable.
    const std::string title30 = "Garden Tools Shop Ltd. | Home";  // not usable
    struct Case {
        std::string host;
        std::optional<CheckPage> check;
        net::ServiceReply reputation;
        std::string line;
        // True where the rules before the lookup found nothing and exactly one request is
        // expected.
        bool asks_reputation;
    };
    // The rows follow the order of the rules: known site, page description, reputation
    // description, title, site name, fixed line. The lookup is exact for meet.google.com, but
    // a.meet.google.com gets the Google line. A site name of four letters is enough and one of
    // three is not, and an empty host ends at the fixed line without a request.
    const std::vector<Case> cases = {
        {"https://www.YouTube.com/watch?v=1", CheckPage{.description = "x"}, describing("y"),
         "YouTube — video sharing and streaming.", false},
        {"m.youtube.com.", std::nullopt, {}, "YouTube — video sharing and streaming.", false},
        {"meet.google.com",
         std::nullopt,
         {},
         "Google Meet — video calls and meetings from Google.",
         false},
        {"a.meet.google.com",
         std::nullopt,
         {},
         "Google — search and related Google services.",
         false},
        {"shop.example", CheckPage{.description = " <em>" + desc24 + "</em> "},
         describing(LONG_REPUTATION_LINE), desc24, false},
        {"shop.example", CheckPage{.description = desc23, .title = "Garden Tools Shop Ltd"},
         describing(LONG_REPUTATION_LINE), std::string(LONG_REPUTATION_LINE), true},
        {"shop.example",
         CheckPage{.description = desc23, .title = "Garden Tools Shop Ltd"},
         {.status = 200, .body = "[]"},
         "Garden Tools Shop Ltd",
         true},
        {"shop.example",
         CheckPage{.title = "Garden Tools &amp; Seeds", .site_name = "GardenCo"},
         {.status = 500},
         "GardenCo — Garden Tools & Seeds.",
         true},
        {"shop.example",
         CheckPage{.title = title30, .site_name = "GardenCo"},
         {.status = 404},
         "GardenCo — official site at shop.example.",
         true},
        {"WWW.Shop.Example",
         CheckPage{.title = "Home", .site_name = "Gard"},
         {},
         "Gard — official site at shop.example.",
         true},
        {"shop.example",
         CheckPage{.title = title30, .site_name = "Gar"},
         {},
         std::string(NO_DESCRIPTION_LINE),
         true},
        {"shop.example", std::nullopt, {}, std::string(NO_DESCRIPTION_LINE), true},
        {"", std::nullopt, {}, std::string(NO_DESCRIPTION_LINE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " -> " + c.line);
        // A new service and lookup for each row keep a stored shop.example answer from hiding the
        // next row's request.
        FakeService service{.reply = c.reputation};
        SiteReputation reputation({.api = "https://rep.test"}, service.get());
        reputation.configure("k3y");
        EXPECT_EQ(about(c.host, c.check, reputation), c.line);
        EXPECT_EQ(service.asked.size(), c.asks_reputation ? 1u : 0u);
    }
}

TEST(SiteSummary, WithoutAReputationKeyNothingIsAskedAndThePageDecides) {
    // This answer would win over the title if it were fetched, so the title in the result shows it
    // was not used.
    FakeService service{.reply = describing(LONG_REPUTATION_LINE)};
    SiteReputation reputation({.api = "https://rep.test"}, service.get());
    // An empty key still counts as configured, so a key in the environment cannot let a request
    // through.
    reputation.configure("");
    EXPECT_EQ(about("shop.example", CheckPage{.title = "Garden Tools Shop Ltd"}, reputation),
              "Garden Tools Shop Ltd");
    EXPECT_TRUE(service.asked.empty());
}

TEST(SiteSummary, EveryKnownSiteLineNamesItsBrandBeforeTheDash) {
    FakeService service;
    SiteReputation reputation({}, service.get());
    for (const KnownSite& site : known_about()) {
        SCOPED_TRACE(site.host);
        // No page check is given and the service has no useful answer, so a proper line can come
        // only from the table of known sites.
        const std::string line = about(site.host, std::nullopt, reputation);
        EXPECT_NE(line.find(" — "), std::string::npos);
        EXPECT_TRUE(line.ends_with("."));
    }
    // One service is shared by the whole loop, so a single host that slipped past the table would
    // show here.
    EXPECT_TRUE(service.asked.empty());
}

}  // namespace
}  // namespace kiv::sense
