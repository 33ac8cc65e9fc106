// The scope card from given flags: off, partly on and on, the proof's singular and plural, and
// the capability flags that follow watching, trackers and malware (the honest "no"s never move).
#include "core/check/kiv_scope.h"

#include <gtest/gtest.h>

namespace kiv::check {
namespace {

// Capabilities expected to equal the watching flag in each row of the first test, where malware
// blocking is left at its default. Two of them, malware_block and site_attack, also depend on that
// second flag, as the last test shows.
constexpr std::array<const char*, 10> WATCH_FLAGS = {
    "kiv_check",   "quiet_trackers",       "malware_block",         "slip_catch",
    "site_attack", "watches_new_patterns", "cuts_miner_phone_home", "wire_quiet",
    "wire_pair",   "pc_clear_path"};
// Things the card must never claim. They are checked in each row, the one with everything on
// included, so no flag can switch them to true.
constexpr std::array<const char*, 5> NEVER = {"antivirus", "https_mitm", "cancel_bank",
                                              "phone_scams", "erase_broker_lists"};

// Not watching outranks any other gap and gives "off". With watching on, one gap is enough for
// "partial". When there are two, the detail lists both, but the line names only the first, so the
// order of the gaps matters. The proof picks singular or plural by count: 1 tracker, 2 trackers.
TEST(ScopeCard, OffPartlyOnAndOn) {
    const struct Case {
        const char* name;
        ScopeFlags flags;
        std::string status;
        std::string line;
        std::string detail;
        std::string proof;
    } cases[] = {
        {"not watching, no counts",
         {.watching = false},
         "off",
         "Kiv isn't watching right now. Your browsing still works. Kiv can't step in until it's "
         "back on.",
         "Restart Kiv from the tray if this stays.",
         "Could not see trackers. Kiv is not watching yet."},
        {"not watching with counts",
         {.watching = false, .tracker_today = 2},
         "off",
         "Kiv isn't watching right now. Your browsing still works. Kiv can't step in until it's "
         "back on.",
         "Restart Kiv from the tray if this stays.",
         "2 trackers stopped today"},
        {"two gaps",
         {.lists_healthy = false, .browser_shield = false},
         "partial",
         "Kiv Check is on in Stay safe mode. Kiv's lists need a refresh. some trackers may still "
         "get through until that is fixed.",
         "Kiv's lists need a refresh, Browse with Kiv is off",
         "Nothing to show yet. Kiv is still watching."},
        {"only an Ease window",
         {.softened = true, .held_week = 3},
         "partial",
         "Kiv Check is on in Stay safe mode. This site can load for now. some trackers may still "
         "get through until that is fixed.",
         "This site can load for now",
         "3 Kiv Checks this week"},
        {"all on, strict",
         {.quiet_mode = "strict", .slip_blocked = 1, .tracker_today = 1},
         "on",
         "Kiv is watching names on this PC. Kiv Check is on in Hardcore mode. HTTPS stays "
         "locked. Kiv still catches the rush on this PC.",
         "Kiv's web watch and lists are on.",
         "1 tracker stopped today, 1 hidden tracker caught"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock value has a fraction on purpose: 1700000000.7 must be served as the whole
        // second 1700000000, cut and not rounded up.
        const Json card = build_scope(c.flags, ScopeMemory{}, 1700000000.7);
        const Json& e = card["effectiveness"];
        EXPECT_EQ(e["status"], c.status);
        EXPECT_EQ(e["line"], c.line);
        EXPECT_EQ(e["detail"], c.detail);
        EXPECT_EQ(e["proof"], c.proof);
        EXPECT_EQ(card["checked_at"], 1700000000);
        // The checks below name 17 of these 20 keys (10 watching, 5 never, 2 alone). The count
        // catches a key added or dropped that no list mentions.
        EXPECT_EQ(card["capabilities"].size(), 20u);
        for (const char* flag : WATCH_FLAGS)
            EXPECT_EQ(card["capabilities"][flag], c.flags.watching);
        for (const char* flag : NEVER) EXPECT_EQ(card["capabilities"][flag], false);
        // This capability follows its own flag and not watching, so it may stay true on a card
        // whose status is "off".
        EXPECT_EQ(card["capabilities"]["browser_shield"], c.flags.browser_shield);
        EXPECT_EQ(card["capabilities"]["device_glance"], true);
    }
}

// Turning malware blocking off is a choice and not a gap, so the status stays "on" and
// quiet_trackers stays true; only malware_block and site_attack go false. A mode word that is not
// listed is shown as "Stay safe" instead of being echoed.
TEST(ScopeCard, MalwareOffShapesOnlyItsFlagsAndAnUnlistedModeReadsStaySafe) {
    const Json card = build_scope({.quiet_mode = "odd", .malware_enabled = false},
                                  ScopeMemory{.growth = {{"hosts_known", 2}}}, 0);
    EXPECT_EQ(card["effectiveness"]["status"], "on");
    EXPECT_EQ(card["quiet_mode_label"], "Stay safe");
    EXPECT_EQ(card["capabilities"]["malware_block"], false);
    EXPECT_EQ(card["capabilities"]["site_attack"], false);
    EXPECT_EQ(card["capabilities"]["quiet_trackers"], true);
    // No counts are given for today or this week, so the proof falls back on the remembered
    // growth: hosts_known of 2 becomes "2 past attacks remembered".
    EXPECT_EQ(card["effectiveness"]["proof"], "2 past attacks remembered");
    EXPECT_EQ(card["headline"], "You can go. Kiv stays on this PC.");
    EXPECT_EQ(card["how_it_works"].size(), 3u);
    EXPECT_EQ(card["trust_rows"].size(), 3u);
}

}  // namespace
}  // namespace kiv::check
