/*
 * Checks how an address, an organisation name, ranges rows and listed prefixes become one answer
 * about a veil. Most tests go through classify_ip, which gives kinds, labels and a spoken line,
 * with range matches ahead of what the organisation or the listed prefixes add. The others call
 * the helpers for prefixes, loading, speech and VPN adapters directly. The expectations lean on
 * the ranges fixture, so a changed row there can break both the edge table and the row count.
 */
#include "core/sense/site/land_veil.h"

#include <gtest/gtest.h>

namespace kiv::sense::land_veil {
namespace {

const std::filesystem::path RANGES = std::filesystem::path(KIV_FIXTURES) / "land_veil/ranges.json";
// Cases with this path expect no range hit, so the organisation, the listed prefixes or the
// address itself must give the answer.
const std::filesystem::path NO_FILE = std::filesystem::path(KIV_FIXTURES) / "land_veil/absent.json";

// Neither constant ends in a full stop, because a line for two kinds joins them with a comma and
// closes once, as in the range-then-hint case.
const std::string VPN_LINE = "This land sits on a known VPN range";
const std::string DATACENTER_LINE = "This land sits on public datacenter space";

struct VeilCase {
    const char* what;
    const char* ip;
    const char* asn;
    std::filesystem::path path;
    // A readable public address with no match is ok and in fog at once, so ok alone doesn't mean
    // something was found. In each case of the table backed is the opposite of fog.
    bool ok, fog, backed;
    std::vector<std::string> kinds;
    std::vector<std::string> labels;
    // One entry per hit, in order. A hit from the organisation has no range and gives an empty
    // string; a range keeps its row's own text, even with host bits set.
    std::vector<std::string> hit_cidrs;
    std::string line;
};

// The /25 range covers last octets 0 to 127, so .5 is inside it and .200 is not. A range match
// decides the line even for a private address; the local network line appears when there is none.
// Blank and unreadable text both give ok false, but with different lines.
TEST(LandVeil, EdgeTable) {
    const std::vector<VeilCase> cases = {
        {"organisation hint alone",
         "8.8.8.8",
         "AS24940 Hetzner Online GmbH",
         NO_FILE,
         true,
         false,
         true,
         {"datacenter"},
         {"datacenter"},
         {""},
         DATACENTER_LINE + "."},
        {"range then hint",
         "198.51.100.200",
         "AS16509 Amazon.com",
         RANGES,
         true,
         false,
         true,
         {"vpn", "datacenter"},
         {"Example VPN exit", "datacenter"},
         {"198.51.100.7/24", ""},
         VPN_LINE + ", " + DATACENTER_LINE + "."},
        {"hint of a kind a range gave adds nothing",
         "198.51.100.1",
         "Mullvad VPN",
         RANGES,
         true,
         false,
         true,
         {"vpn"},
         {"Example VPN exit"},
         {"198.51.100.7/24"},
         VPN_LINE + "."},
        {"empty label is the kind",
         "203.0.113.5",
         "",
         RANGES,
         true,
         false,
         true,
         {"tor"},
         {"tor"},
         {"203.0.113.0/25"},
         "This land sits on a known Tor exit range."},
        {"cdn row skipped",
         "203.0.113.200",
         "",
         RANGES,
         true,
         true,
         false,
         {},
         {},
         {},
         "Kiv could not see a veil on this land."},
        {"private with no range",
         "192.168.1.20",
         "",
         RANGES,
         true,
         false,
         true,
         {},
         {},
         {},
         "This address stays on the local network."},
        {"loopback",
         "127.0.0.1",
         "",
         NO_FILE,
         true,
         false,
         true,
         {},
         {},
         {},
         "This address stays on the local network."},
        {"private inside a range",
         "10.20.3.4",
         "",
         RANGES,
         true,
         false,
         true,
         {"relay"},
         {"Office relay"},
         {"10.20.0.0/16"},
         "This land sits on a Private Relay-style range."},
        {"IPv6 range",
         "2001:db8:40::9",
         "",
         RANGES,
         true,
         false,
         true,
         {"proxy"},
         {"Example proxy v6"},
         {"2001:db8:40::/48"},
         "This land sits on a known proxy range."},
        {"a v4 range never holds a v6 address",
         "::ffff:1:2",
         "",
         RANGES,
         true,
         true,
         false,
         {},
         {},
         {},
         "Kiv could not see a veil on this land."},
        {"public, nothing known",
         "8.8.4.4",
         "",
         RANGES,
         true,
         true,
         false,
         {},
         {},
         {},
         "Kiv could not see a veil on this land."},
        {"empty address",
         "  ",
         "",
         RANGES,
         false,
         true,
         false,
         {},
         {},
         {},
         "Kiv could not see a veil on this land."},
        {"unreadable address",
         "300.1.1.1",
         "",
         RANGES,
         false,
         true,
         false,
         {},
         {},
         {},
         "Kiv couldn't read that address just now."},
    };
    for (const VeilCase& c : cases) {
        SCOPED_TRACE(c.what);
        const VeilLook look = classify_ip(c.ip, c.asn, nullptr, {}, c.path);
        EXPECT_EQ(look.ok, c.ok);
        EXPECT_EQ(look.fog, c.fog);
        EXPECT_EQ(look.backed, c.backed);
        EXPECT_EQ(look.kinds, c.kinds);
        EXPECT_EQ(look.labels, c.labels);
        std::vector<std::string> cidrs;
        for (const VeilHit& hit : look.hits) cidrs.push_back(hit.cidr);
        EXPECT_EQ(cidrs, c.hit_cidrs);
        EXPECT_EQ(look.line, c.line);
        // Veiled follows the kinds, not backed: a private address outside the ranges is backed,
        // yet has no kind and so is not veiled.
        EXPECT_EQ(is_veiled(look), !c.kinds.empty());
    }
}

// A scoped address is read only with a zone an interface can have; one read is also prefix text
// of itself, so a listed prefix is never skipped for it.
TEST(LandVeil, AScopedAddressIsReadOnlyWithAPlainZone) {
    const struct {
        const char* ip;
        bool readable;
    } cases[] = {
        {"fe80::1%eth0", true},    {"fe80::1%12", true},       {" fe80::1%br-lan.100 ", true},
        {"fe80::1%wl_p2s0", true}, {"::04%/!", false},         {"fe80::1%eth0/64", false},
        {"fe80::1%", false},       {"fe80::1%eth#0", false},   {"fe80::1%a b", false},
        {"fe80::1%eth0%1", false}, {"2001:db8::1%e+0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        // With no file, rows or organisation, the listed prefix is the one source left, so a kind
        // in the result proves that the zone did not keep the address from matching.
        const VeilLook look = classify_ip(c.ip, "", nullptr, {"fe80::/10"}, NO_FILE);
        EXPECT_EQ(look.ok, c.readable);
        EXPECT_EQ(in_prefixes(c.ip, {c.ip}), c.readable);
        if (c.readable) {
            EXPECT_EQ(look.kinds, std::vector<std::string>{"datacenter"});
            EXPECT_EQ(look.labels, std::vector<std::string>{"listed"});
        } else {
            EXPECT_EQ(look.line, "Kiv couldn't read that address just now.");
        }
    }
}

TEST(LandVeil, ExtraRowsAndPrefixesFollowTheFile) {
    // The row and the prefix both hold the address, so both must show, row first. The row has no
    // label, so it takes its kind, lowercased.
    const Json extra = Json::array({{{"cidr", "8.8.8.0/24"}, {"kind", "Proxy"}}});
    const VeilLook look = classify_ip("8.8.8.8", "", extra, {"8.8.0.0/16"}, RANGES);
    EXPECT_EQ(look.kinds, (std::vector<std::string>{"proxy", "datacenter"}));
    EXPECT_EQ(look.labels, (std::vector<std::string>{"proxy", "listed"}));
    // An unreadable prefix is passed over without ending the search, and host bits don't matter:
    // /8 compares the first octet alone.
    EXPECT_TRUE(in_prefixes("8.8.8.8", {"bad", "8.8.8.9/8"}));
    EXPECT_FALSE(in_prefixes("nope", {"8.8.8.8/8"}));
    // These four rows are the four ranges hit in the edge table.
    EXPECT_EQ(load_networks(RANGES).size(), 4u);
}

TEST(LandVeil, SpeechLineSaysEachKindOnce) {
    EXPECT_EQ(speech_line({}), "Kiv glanced the land route.");
    // The repeated kind is spoken once and the unknown one is left out.
    EXPECT_EQ(speech_line({"vpn", "vpn", "unknown"}), VPN_LINE + ".");
}

TEST(LandVeil, VpnAdaptersByNamePart) {
    // Short tunnel names such as wg0 don't count; a known product name inside the adapter's name
    // does, in either case.
    const VpnLook none = this_pc_vpn({"eth0", "wg0", "tun0"});
    EXPECT_FALSE(none.vpn);
    EXPECT_TRUE(none.adapters.empty());
    std::vector<std::string> names = {"eth0", "My WireGuard Tunnel", "tailscale0"};
    for (int i = 0; i < 10; ++i) names.push_back("WIREGUARD " + std::to_string(i));
    const VpnLook many = this_pc_vpn(names);
    EXPECT_TRUE(many.vpn);
    // Twelve names match, so the list must stop at its cap. The first matches are kept, in order
    // and as spelled. The size is asserted because the next lines index into the list.
    ASSERT_EQ(many.adapters.size(), MAX_VPN_ADAPTERS);
    EXPECT_EQ(many.adapters[0], "My WireGuard Tunnel");
    EXPECT_EQ(many.adapters[1], "tailscale0");
}

}  // namespace
}  // namespace kiv::sense::land_veil
