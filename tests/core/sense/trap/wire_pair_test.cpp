// The address pair and its "You're not alone" line, over a resolver that answers from a table.
#include "core/sense/trap/wire_pair.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace kiv::sense {
namespace {

// Stands in for the system's resolver so that no test here depends on a network. A host without an
// entry gives an empty list, which is how the tests play a name that does not resolve.
class TableResolver final : public platform::ReverseResolver {
public:
    std::map<std::string, std::vector<std::string>> answers;
    // Hosts in the order they were looked up, misses included, because the name is stored before
    // the table is searched. The spelling is the one the code under test passed on, so a check of
    // this list also shows how the host was normalised.
    std::vector<std::string> asked;

    std::string name_of(std::string_view) override { return {}; }
    std::vector<std::string> addresses_of(std::string_view host) override {
        asked.emplace_back(host);
        const auto found = answers.find(std::string(host));
        return found == answers.end() ? std::vector<std::string>{} : found->second;
    }
};

TEST(WirePair, AddressesThatSayNothingAreDropped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"  ", ""},
        {"unknown", ""},
        {"Unknown", ""},
        {"localhost", ""},
        {"0.0.0.0", ""},
        {"::", ""},
        {"::1", ""},
        {"127.0.0.1", ""},
        {"127.1.2.3", ""},
        {"::ffff:127.0.0.1", ""},
        {"0:0:0:0:0:0:0:1", ""},
        {" 93.184.216.34 ", "93.184.216.34"},
        {"192.168.1.20", "192.168.1.20"},
        {"2001:db8::5", "2001:db8::5"},
    };
    for (const auto& [ip, expected] : cases) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(clean_ip(ip), expected);
    }
}

// The calls share one resolver and the final check compares its whole list of look-ups, so adding
// or reordering a call here changes that expected list too.
TEST(WirePair, TheSiteAddressIsTheKnownOneElseTheFirstIPv4OfTheName) {
    TableResolver resolver;
    resolver.answers["shop.example"] = {"2001:db8::7", "203.0.113.9", "203.0.113.10"};
    // Looked-up addresses pass the same filter as given ones, so a name that leads to loopback
    // ends as an empty address.
    resolver.answers["loop.example"] = {"127.0.0.1"};

    EXPECT_EQ(resolve_site_ip("shop.example", "198.51.100.4", resolver), "198.51.100.4");
    EXPECT_TRUE(resolver.asked.empty()) << "a known address needs no look-up";

    // "unknown" counts as no address and leads to a look-up. The table holds only "shop.example",
    // so the name is found only after trimming, lower-casing and dropping the final dot.
    EXPECT_EQ(resolve_site_ip(" Shop.Example. ", "unknown", resolver), "203.0.113.9");
    EXPECT_EQ(resolve_site_ip("loop.example", "", resolver), "");
    EXPECT_EQ(resolve_site_ip("gone.example", "", resolver), "");
    EXPECT_EQ(resolve_site_ip("intranet", "", resolver), "");
    EXPECT_EQ(resolve_site_ip("", "", resolver), "");
    // The length is given because the text holds a NUL: 12 characters, the NUL, then 13 more make
    // 26. Without it the string would end at "shop.example", which does resolve, and the case
    // would test nothing.
    EXPECT_EQ(resolve_site_ip(std::string("shop.example\0.bank.example", 26), "", resolver), "");
    EXPECT_EQ(resolve_site_ip("shop example.test", "", resolver), "");
    // The result is empty only because the table has no entry for this name; the proof that it was
    // converted and asked for is the last item of the list below.
    EXPECT_EQ(resolve_site_ip("bücher.example", "", resolver), "");
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"shop.example", "loop.example",
                                                        "gone.example", "xn--bcher-kva.example"}))
        << "only dotted, well-formed names are looked up, non-ASCII ones as their A-label";
}

TEST(WirePair, TheSystemResolverAnswersForAnAddressWrittenAsAName) {
    // A numeric name resolves without asking any server.
    EXPECT_EQ(resolve_site_ip("203.0.113.9"), "203.0.113.9");
    EXPECT_EQ(resolve_site_ip("127.0.0.1"), "");
    // The final dot is dropped before the look-up, and the address found through the host becomes
    // the site's side of the pair.
    EXPECT_EQ(pair({.host = "198.51.100.7."}).site_ip, "198.51.100.7");
}

TEST(WirePair, ThePairTakesTheKnownSiteAddressFirst) {
    TableResolver resolver;
    resolver.answers["shop.example"] = {"203.0.113.9"};

    // Both site addresses are usable here, so the result shows which one wins. The both flag is
    // true because each side ended with an address.
    EXPECT_EQ(pair({.you_ip = " 10.0.0.5 ",
                    .site_ip = "198.51.100.1",
                    .host = "Shop.Example.",
                    .known_site_ip = "198.51.100.2"},
                   resolver),
              (WirePair{.you_ip = "10.0.0.5",
                        .site_ip = "198.51.100.2",
                        .host = "shop.example",
                        .both = true}));
    EXPECT_EQ(
        pair({.site_ip = "198.51.100.1", .host = "shop.example", .known_site_ip = "::"}, resolver)
            .site_ip,
        "198.51.100.1")
        << "a known address that says nothing does not hide the one seen";
    EXPECT_TRUE(resolver.asked.empty());

    // The loopback address is cleaned to empty, so the flag stays false although the look-up found
    // the site.
    const WirePair looked_up = pair({.you_ip = "127.0.0.1", .host = "shop.example"}, resolver);
    EXPECT_EQ(looked_up, (WirePair{.site_ip = "203.0.113.9", .host = "shop.example"}));
    EXPECT_EQ(looked_up.to_json().dump(),
              R"({"you_ip":"","site_ip":"203.0.113.9","host":"shop.example","both":false})");
    EXPECT_EQ(pair({}, resolver), WirePair{});

    // The look-up of shop.example above was recorded, so the list must be emptied before it can
    // show that the next call asks nothing.
    resolver.asked.clear();
    // The label has a dot and is well formed, so it would pass as a host name; only the look_up
    // flag keeps it from being asked.
    EXPECT_EQ(pair({.host = "anydesk.exe", .look_up = false}, resolver).site_ip, "");
    EXPECT_TRUE(resolver.asked.empty()) << "a program's label is never looked up";
}

// The table is left empty, so a host without a given address stays unresolved. The sentence then
// leaves that host out, as the gone.example rows show, and speaks only of the side that is known.
TEST(WirePair, TheSoftLineSaysWhichSidesAreKnown) {
    TableResolver resolver;
    struct Case {
        PairAsk ask;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{.you_ip = "10.0.0.5", .host = "shop.example", .known_site_ip = "203.0.113.9"},
         "You're not alone. Kiv sees this PC (10.0.0.5) and shop.example (203.0.113.9)."},
        {{.you_ip = "127.0.0.1", .host = "shop.example", .known_site_ip = "203.0.113.9"},
         "You're not alone. Kiv sees shop.example's side (203.0.113.9)."},
        {{.you_ip = "10.0.0.5", .known_site_ip = "203.0.113.9"},
         "You're not alone. Kiv sees this PC (10.0.0.5) and that site (203.0.113.9)."},
        {{.known_site_ip = "203.0.113.9"},
         "You're not alone. Kiv sees that site's side (203.0.113.9)."},
        {{.you_ip = "10.0.0.5", .host = "gone.example"},
         "You're not alone. Kiv is with this PC (10.0.0.5)."},
        {{.you_ip = "unknown", .site_ip = "unknown", .host = "gone.example"},
         "You're not alone. Kiv is with you on this PC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(soft_line(pair(c.ask, resolver)), c.line);
    }
    // Having no pair at all reads the same as a pair with neither side known.
    EXPECT_EQ(soft_line(std::nullopt), "You're not alone. Kiv is with you on this PC.");
}

}  // namespace
}  // namespace kiv::sense
