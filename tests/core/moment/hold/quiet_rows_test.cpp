// The pulse's quiet rows: one row per host across the live feed, the stored blocks and the
// day's tracker hosts, in that order; the lines that give way to the standard cut line; the
// hosts that are skipped; and the cap of eight.
#include "core/moment/hold/quiet_rows.h"

#include <gtest/gtest.h>

#include "core/voice/kiv_voice.h"

namespace kiv::moment {
namespace {

// Passes hand-made live cuts, stored events and tracker hosts to named_quiet_rows and checks the
// merged rows. The function takes events first, but live cuts lead the result, so the argument
// order is not the row order. Cuts made here share the time 50, which differs from the stored
// rows' times and so tells which source a merged row came from.
trackers::LiveCutItem cut(std::string domain, std::string line = {}, int hits = 1) {
    return {.id = 1, .at = 50, .domain = std::move(domain), .line = std::move(line), .hits = hits};
}

// A rejected line costs the row only its wording: the row itself stays, with the standard line for
// its host.
TEST(QuietRows, AGivenLineStaysUnlessItIsEmptyOldOrNamesTheHost) {
    struct Case {
        const char* line;
        std::string expected;
    };
    // Taken from the voice function itself, so a change of wording there does not break this test.
    const std::string standard = voice::quiet_cut_line("ads.example");
    // A kept line is trimmed. The old phrase and the host are found whatever their case:
    // "ADS.example" matches the host "ads.example".
    const Case cases[] = {
        {"  Kept a tracker off this page  ", "Kept a tracker off this page"},
        {"", standard},
        {"   ", standard},
        {"That tracker DIDN'T FOLLOW you", standard},
        {"Stopped ADS.example on this page", standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const trackers::LiveCutItem live[] = {cut("ads.example", c.line)};
        const std::vector<QuietRow> rows = named_quiet_rows({}, live, {});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].line, c.expected);
    }
}

TEST(QuietRows, EachHostOnceInSourceOrderSkippingWhatNamesNoSite) {
    // The first host is cleaned to "live.example": spaces and the final dot go, and the letters
    // become lower case. The other three name no site and give no row.
    const trackers::LiveCutItem live[] = {cut(" Live.Example. ", "", 0), cut("this-pc"),
                                          cut("that site"), cut("")};
    // The first event repeats the live host once that is cleaned, so it adds no row. The malware
    // block and the user's own change are left out as well, which leaves stored.example.
    const persist::EventRow events[] = {
        {.id = 1,
         .timestamp = 40,
         .type = "dns_block",
         .domain = "live.example",
         .category = "tracker"},
        {.id = 2,
         .timestamp = 41,
         .type = "proxy_block",
         .domain = "stored.example",
         .category = "ad"},
        {.id = 3,
         .timestamp = 42,
         .type = "dns_block",
         .domain = "evil.example",
         .category = "malware"},
        {.id = 4,
         .timestamp = 43,
         .type = "user_change",
         .domain = "mine.example",
         .category = "tracker"},
    };
    // Hits prefer today's number: 3 of 9 for the first host. With none today the total of 4 is
    // used, and a host with no hits at all is dropped.
    const persist::TrackerHost hosts[] = {{.domain = "today.example", .count = 9, .today = 3},
                                          {.domain = "before.example", .count = 4, .today = 0},
                                          {.domain = "never.example", .count = 0, .today = 0}};
    const std::vector<QuietRow> rows = named_quiet_rows(events, live, hosts);
    std::vector<std::string> domains;
    for (const QuietRow& row : rows) domains.push_back(row.domain);
    EXPECT_EQ(domains, (std::vector<std::string>{"live.example", "stored.example", "today.example",
                                                 "before.example"}));
    // The live cut came with 0 hits, so a shown row counts at least one.
    EXPECT_EQ(rows[0].hits, 1);
    // 50 is the live cut's time and not the stored event's 40, so the first source to name a host
    // keeps the row.
    EXPECT_EQ(rows[0].at, 50);
    EXPECT_EQ(rows[1].at, 41);
    EXPECT_EQ(rows[2].hits, 3);
    EXPECT_EQ(rows[3].hits, 4);
    // A tracker host brings no time, so the field stays empty and is served as null, while the
    // category is filled in as "tracker".
    EXPECT_FALSE(rows[3].at);
    EXPECT_EQ(rows[3].to_json()["at"], nullptr);
    EXPECT_EQ(rows[3].to_json()["category"], "tracker");
}

TEST(QuietRows, KeepsTheFirstEightAndNamesKnownOwners) {
    std::vector<trackers::LiveCutItem> live;
    for (int i = 0; i < 12; ++i) live.push_back(cut("t" + std::to_string(i) + ".example"));
    // Put in front, this makes 13 hosts. The cap keeps it and t0 to t6, so index 7 holds t6 and
    // the rest are cut off.
    live.insert(live.begin(), cut("doubleclick.net"));
    const std::vector<QuietRow> rows = named_quiet_rows({}, live, {});
    ASSERT_EQ(rows.size(), QUIET_ROWS_MAX);
    EXPECT_EQ(rows[0].who, voice::quiet_who("doubleclick.net"));
    // Without this check the comparison above would also pass if both names were empty.
    EXPECT_FALSE(rows[0].who.empty());
    EXPECT_EQ(rows[7].domain, "t6.example");
    EXPECT_EQ(rows[7].who, "");
}

}  // namespace
}  // namespace kiv::moment
