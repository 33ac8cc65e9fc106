#include "core/persist/search_fuzzy.h"

#include <gtest/gtest.h>

namespace kiv::persist {
namespace {

TEST(SearchFuzzy, TokensMapMisspellingsOnceAndKeepHostsWhole) {
    EXPECT_EQ(tokens("Blokced TRAKERS on ads.example.com!"),
              (std::vector<std::string>{"blocked", "tracker", "on", "ads.example.com"}));
    // knoks maps to knocks and stays so, although knocks itself maps to knock.
    EXPECT_EQ(tokens("knoks knocks"), (std::vector<std::string>{"knocks", "knock"}));
    EXPECT_TRUE(tokens("--- !!").empty());
}

TEST(SearchFuzzy, EditDistanceShortcuts) {
    EXPECT_EQ(edit_distance("camera", "camra"), 1);
    EXPECT_EQ(edit_distance("", "abc"), 3);
    EXPECT_EQ(edit_distance("ab", "abcdefg"), 99);
    EXPECT_EQ(max_edits("mic"), 1);
    EXPECT_EQ(max_edits("camera"), 2);
    EXPECT_EQ(max_edits("analytics"), 3);
}

TEST(SearchFuzzy, MatchesLooseQueries) {
    const struct {
        const char* text;
        const char* category;
        const char* query;
        bool expected;
    } cases[] = {
        {"dns_block x.example Stopped X.", "tracker", "trakers", true},  // plural of a misspelling
        {"dns_block x.example Stopped X.", "tracker", "blokced trakcer",
         true},  // both from category words
        {"device_use browser Camera: meet.example", "sensor", "camra",
         true},                                         // one edit, allowance 2
        {"dns_block ads.example", "ad", "road", true},  // "ad" lies inside "road"
        {"dns_block x.example", "malware", "malwre", true},
        {"dns_block google-analytics.com", "tracker", "analytcs",
         true},  // long token compared by its front
        {"dns_block x.example", "tracker", "zzzz", false},
        {"dns_block x.example", "tracker", "tracker zzzz", false},  // every query word must match
        {"note: 50% off!!", "general", "!!", true},                 // punctuation only: literal
        {"note: 50% off", "general", "??", false},
        {"anything at all", "general", "   ", true},  // empty query matches all
        {"anomaly_flag odd.example", "anomaly", "knoks", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " in " + c.text);
        EXPECT_EQ(matches(c.text, c.query, c.category), c.expected);
    }
}

}  // namespace
}  // namespace kiv::persist
