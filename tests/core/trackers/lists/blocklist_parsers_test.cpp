/*
 * Checks how text from several list formats is reduced to a HostList of normalised names or
 * addresses, with entries that cannot be used left out rather than reported. The first test pins
 * the name normaliser on single entries. Those after it give one parser a fixture file or inline
 * text and compare the complete result, so a surplus entry fails just as a missing one does. The
 * last goes through the dispatcher, which picks a parser from a word and then returns that
 * parser's result.
 */
#include "core/trackers/lists/blocklist_parsers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

// A missing fixture records a failure with its name and yields empty text, so the calling test
// carries on and fails at its own comparison too. EXPECT is needed here because the fatal ASSERT
// forms only compile in functions that return void.
std::string fixture(const std::string& name) {
    const auto text = read_file(std::string(KIV_FIXTURES) + "/trackers/" + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

// An empty result is how idna_host refuses an entry, so a caller has to treat "" as "no host".
TEST(IdnaHost, NormalFormAndRejections) {
    struct Case {
        const char* entry;
        const char* expected;
    };
    // Dots and blanks are forgiven at the ends only: "  ..ads.example..  " becomes "ads.example",
    // while the doubled dot inside "a..b.example" leaves an empty label and the entry is refused.
    // Names already in xn-- form must come through unchanged, so normalising twice gives the same
    // name.
    const Case cases[] = {
        {"Tracker.Shop.Example", "tracker.shop.example"},
        {"  ..ads.example..  ", "ads.example"},
        {"Bücher.Example", "xn--bcher-kva.example"},
        {"xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"faß.example", "fass.example"},  // IDNA 2003 mapping, not 2008
        {"bücher\xE3\x80\x82"
         "example",
         "xn--bcher-kva.example"},  // ideographic full stop
        {"a..b.example", ""},       // empty label
        {"exa mple.example", ""},
        {"path.example/x", ""},
        {"*.example", ""},
        {"under_score.example", ""},
        {"-dash.example", ""},
        {"nodot", ""},
        {"192.0.2.1", ""},  // no letter
        {"", ""},
        {"b\xFF"
         "cher.example",
         ""},  // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(idna_host(c.entry), c.expected);
    }
    // A DNS label holds at most 63 bytes. A first label of 63 letters passes unchanged, and one
    // more letter has the whole name refused rather than cut short.
    const std::string longest = std::string(63, 'a') + ".example";
    EXPECT_EQ(idna_host(longest), longest);
    EXPECT_EQ(idna_host(std::string(64, 'a') + ".example"), "");
}

TEST(ParseHostsFile, TakesListedNamesAndSkipsTheRest) {
    const HostList expected = {"leading.example",       "pixel.shop.example",
                               "single.shop.example",   "tracker.shop.example",
                               "tracker2.shop.example", "xn--bcher-kva.example"};
    EXPECT_EQ(parse_hosts_file(fixture("hosts.txt")), expected);
}

TEST(ParseAdblockList, TakesAnchorRulesAndHonoursBadfilter) {
    // cancelled.example: its one rule is cancelled. kept.example: the plain rule is cancelled,
    // the third-party one still holds it. onlybad.example: a cancel rule alone blocks nothing.
    // withopt.example: cancelled with its options. param.example only rewrites requests.
    const HostList expected = {"ads.shop.example", "ads2.shop.example", "caps.shop.example",
                               "kept.example", "xn--bcher-kva.example"};
    EXPECT_EQ(parse_adblock_list(fixture("adblock.txt")), expected);
}

TEST(ParseAdblockList, BadfilterCancelsWhereverItStands) {
    // The cancelling line comes first and in mixed case, so the parser cannot settle a rule until
    // it has read the whole text.
    EXPECT_EQ(parse_adblock_list("||late.example^$BadFilter\n||late.example^\n"), HostList{});
    // A cancel rule matches on its remaining options: with badfilter taken out, the first line
    // cancels only the $third-party form, and the plain rule still blocks opt.example.
    EXPECT_EQ(parse_adblock_list("||opt.example^$third-party,badfilter\n||opt.example^\n"),
              HostList{"opt.example"});
}

TEST(ParseDisconnectJson, ReadsTheFiveCategoriesInEveryHostShape) {
    const HostList expected = {
        "ads.ad.example",      "cdn.ad.example",        "count.example",        "fp.print.example",
        "stats.count.example", "widgets.share.example", "xn--bcher-kva.example"};
    EXPECT_EQ(parse_disconnect_json(fixture("disconnect.json")), expected);
}

TEST(ParseDisconnectJson, OtherTextGivesNothing) {
    // Each text breaks the expected shape at another level: no JSON at all, an array at the top,
    // categories as an array, a category holding an object instead of an array, and no categories
    // key. The parser has to answer with an empty list, since an exception would fail the test.
    const char* texts[] = {"not json", "[1,2]", R"({"categories": []})",
                           R"({"categories": {"Tracking": {"x": 1}}})", R"({"other": {}})"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse_disconnect_json(text).empty());
    }
}

TEST(ParseIpLines, KeepsOnlyAddressLiterals) {
    // "com" or "evil.example" taken as they stand would block whole name trees as malware.
    const HostList expected = {"192.0.2.10", "198.51.100.20", "2001:db8::1"};
    EXPECT_EQ(parse_ip_lines(fixture("feodo_ips.txt")), expected);
}

TEST(ParseIpLines, WritesEachAddressInItsShortestFormAndRefusesTheRest) {
    struct Case {
        const char* line;
        HostList expected;
    };
    const Case cases[] = {
        {"2001:DB8:0:0:0:0:0:1", {"2001:db8::1"}},
        {"::ffff:192.0.2.1", {"::ffff:192.0.2.1"}},
        {"0:0:0:0:0:ffff:c000:201", {"::ffff:192.0.2.1"}},
        {"fe80::1%eth0", {}},  // a zone belongs to one machine's interface
        {"fe80::1%1", {}},
        {"192.0.2", {}},
        {"192.0.2.256", {}},
        {"0x7f.0.0.1", {}},
        {"1111:2222:3333:4444:5555:6666:255.255.255.255",
         {"1111:2222:3333:4444:5555:6666:ffff:ffff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ip_lines(c.line), c.expected);
    }
}

TEST(ParseSourceContent, PicksTheParserByWord) {
    const std::string hosts = "0.0.0.0 h.example\n";
    const std::string adblock = "||a.example^\n";
    // The nesting is category, array of entities, entity name, site URL, then the array of hosts;
    // the host is taken from the innermost array and not from the URL key.
    const std::string disconnect =
        R"({"categories":{"Tracking":[{"E":{"http://e/":["d.example"]}}]}})";
    struct Case {
        const char* word;
        const std::string* text;
        HostList expected;
    };
    // Words match in either case, and an unknown or empty word falls back to the hosts parser.
    const Case cases[] = {
        {"adblock", &adblock, {"a.example"}},
        {"ADBLOCK", &adblock, {"a.example"}},
        {"EasyList", &adblock, {"a.example"}},
        {"disconnect", &disconnect, {"d.example"}},
        {"JSON", &disconnect, {"d.example"}},
        {"hosts", &hosts, {"h.example"}},
        {"whatever", &hosts, {"h.example"}},
        {"", &hosts, {"h.example"}},
        {"adblock", &hosts, {}},  // a hosts list read as adblock gives nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_source_content(c.word, *c.text), c.expected);
    }
}

}  // namespace
}  // namespace kiv::trackers
