/*
 * Judges whether an IP address belongs to an anonymising or hosting network, and whether this PC
 * has a VPN adapter. An address is tested against ranges from a JSON file, ranges given by the
 * caller and plain prefixes; then the text naming its network's owner is searched for known words.
 * The matches are gathered as kinds, labels and hits, from which one spoken line is built. The PC
 * check is separate and goes by adapter names alone. The one state kept between calls is a locked
 * cache of the range files.
 */
#include "core/sense/site/land_veil.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "common/address_class.h"
#include "common/guarded.h"
#include "common/ip_address.h"
#include "common/text.h"
#include "platform/network_adapters.h"
#include "platform/program_folders.h"

namespace kiv::sense::land_veil {
namespace {

namespace ip = boost::asio::ip;

// The kinds a range row may carry; usable_row refuses others. Each one has a sentence in
// KIND_LINES, and a kind added here needs one there, or speech_line has nothing to say for it.
constexpr std::array<std::string_view, 5> KINDS = {"tor", "vpn", "proxy", "relay", "datacenter"};

// Lower case, because they are searched for inside the lower-cased adapter name.
constexpr std::array<std::string_view, 16> VPN_NAME_BITS = {
    "tap-windows", "tap-win32", "wintun",           "wireguard",    "nordlynx",  "openvpn",
    "protonvpn",   "mullvad",   "cloudflare warp",  "warp",         "tailscale", "zerotier",
    "softether",   "fortissl",  "cisco anyconnect", "globalprotect"};

struct OrgHint {
    std::string_view kind;
    std::string_view needle;
};

// Needles are lower case and may match anywhere in the owner's text. Row order sets the order in
// which kinds are added: VPN before Tor, proxy, relay and datacenter.
constexpr std::array<OrgHint, 31> ORG_HINTS = {{
    {"vpn", "mullvad"},
    {"vpn", "nordvpn"},
    {"vpn", "protonvpn"},
    {"vpn", "expressvpn"},
    {"vpn", "surfshark"},
    {"vpn", "private internet access"},
    {"vpn", "pia vpn"},
    {"vpn", "cyberghost"},
    {"vpn", "tunnelbear"},
    {"vpn", "windscribe"},
    {"vpn", "hide.me"},
    {"vpn", "ipvanish"},
    {"tor", "tor-exit"},
    {"tor", "tor exit"},
    {"tor", "torproject"},
    {"proxy", "socks proxy"},
    {"proxy", "open proxy"},
    {"relay", "apple icloud private relay"},
    {"relay", "private relay"},
    {"datacenter", "amazon"},
    {"datacenter", "aws"},
    {"datacenter", "google cloud"},
    {"datacenter", "microsoft azure"},
    {"datacenter", "digitalocean"},
    {"datacenter", "linode"},
    {"datacenter", "akamai"},
    {"datacenter", "ovh"},
    {"datacenter", "hetzner"},
    {"datacenter", "vultr"},
    {"datacenter", "cloudflare"},
    {"datacenter", "fastly"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> KIND_LINES = {{
    {"vpn", "This land sits on a known VPN range"},
    {"proxy", "This land sits on a known proxy range"},
    {"tor", "This land sits on a known Tor exit range"},
    {"relay", "This land sits on a Private Relay-style range"},
    {"datacenter", "This land sits on public datacenter space"},
}};

constexpr std::string_view NO_VEIL_LINE = "Kiv could not see a veil on this land.";
constexpr std::string_view UNREADABLE_LINE = "Kiv couldn't read that address just now.";
constexpr std::string_view LOCAL_LINE = "This address stays on the local network.";
// The fallback of speech_line, used when none of the kinds it got has a sentence.
constexpr std::string_view GLANCED_LINE = "Kiv glanced the land route.";

// An interface's zone is its name or number: letters, digits, '-', '_' and '.'. Anything else is
// refused, '/' above all, so every address read here is also prefix text of its own full length.
bool plain_zone(std::string_view text) {
    const std::size_t percent = text.find('%');
    if (percent == std::string_view::npos) return true;
    const std::string_view zone = text.substr(percent + 1);
    return std::all_of(zone.begin(), zone.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// Looked-up addresses and prefix networks both come through here, so both have passed through
// plain_address before holds compares their family and bytes.
std::optional<ip::address> parse_address(std::string_view text) {
    text = trim_view(text);
    if (!plain_zone(text)) return std::nullopt;
    const auto address = parse_ip(text);
    if (!address) return std::nullopt;
    return plain_address(*address);
}

// parse_prefix keeps bits within 0 to 32 for IPv4 and 0 to 128 for IPv6. same_leading_bits depends
// on that to stay inside the address bytes.
struct Prefix {
    ip::address network;
    int bits = 0;
};

// Host bits may be set; a bare address is a prefix of its full length.
std::optional<Prefix> parse_prefix(std::string_view text) {
    text = trim_view(text);
    const auto slash = text.find('/');
    const auto address = parse_address(text.substr(0, slash));
    if (!address) return std::nullopt;
    const int full = address->is_v4() ? 32 : 128;
    int bits = full;
    if (slash != std::string_view::npos) {
        const std::string_view count = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), bits);
        // The number must fill the whole rest of the text: "/24x", "/" and "/ 24" are refused, as
        // are "/-1" and an IPv4 "/33".
        if (error != std::errc() || end != count.data() + count.size() || bits < 0 || bits > full)
            return std::nullopt;
    }
    return Prefix{*address, bits};
}

template <std::size_t N>
bool same_leading_bits(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b,
                       int bits) {
    for (std::size_t i = 0; bits > 0; ++i, bits -= 8) {
        const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
        if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
}

bool holds(const Prefix& prefix, const ip::address& address) {
    if (prefix.network.is_v4() != address.is_v4()) return false;
    if (address.is_v4())
        return same_leading_bits(prefix.network.to_v4().to_bytes(), address.to_v4().to_bytes(),
                                 prefix.bits);
    return same_leading_bits(prefix.network.to_v6().to_bytes(), address.to_v6().to_bytes(),
                             prefix.bits);
}

// Checks one row from a file or a caller. A row with an unknown kind or an unreadable range is
// dropped by itself and does not spoil the rest of the list.
std::optional<VeilRange> usable_row(const Json& row) {
    if (!row.is_object()) return std::nullopt;
    const std::string kind = to_lower_ascii(trim(string_member(row, "kind")));
    const std::string cidr = trim(string_member(row, "cidr"));
    if (std::find(KINDS.begin(), KINDS.end(), kind) == KINDS.end() || cidr.empty() ||
        !parse_prefix(cidr))
        return std::nullopt;
    std::string label = utf8_prefix(string_member(row, "label"), MAX_LABEL_CHARS);
    // Every accepted range has a label to show, if only its kind.
    if (label.empty()) label = kind;
    return VeilRange{cidr, kind, label};
}

// Takes either a bare array of rows or an object with the array under "networks"; any other shape
// adds nothing.
void add_rows(const Json& rows, std::vector<VeilRange>& out) {
    const Json& list = rows.is_object() && rows.contains("networks") ? rows["networks"] : rows;
    if (!list.is_array()) return;
    for (const Json& row : list)
        if (auto usable = usable_row(row)) out.push_back(std::move(*usable));
}

// A missing file and one that is not JSON both give an empty list, with no error reported.
std::vector<VeilRange> read_rows(const std::filesystem::path& path) {
    std::vector<VeilRange> rows;
    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (const auto parsed = parse_json(text.str())) add_rows(*parsed, rows);
    }
    return rows;
}

// Each ranges file is read once per process; the read runs under the cache's lock so two first
// looks at once read it once.
std::vector<VeilRange> file_rows(const std::filesystem::path& path) {
    static Guarded<std::map<std::filesystem::path, std::vector<VeilRange>>> cache;
    return cache.with([&](auto& rows_by_path) {
        // Empty results are kept too, so a ranges file that is added or changed later takes effect
        // only in a new process. The caller gets a copy and may append to it without touching the
        // cache.
        if (const auto found = rows_by_path.find(path); found != rows_by_path.end())
            return found->second;
        return rows_by_path.emplace(path, read_rows(path)).first->second;
    });
}

// Loopback, link-local and private space (the ranges a home or office network uses).
bool on_local_network(const ip::address& address) {
    static const std::array<Prefix, 8> LOCAL = {{
        {ip::make_address("127.0.0.0"), 8},
        {ip::make_address("10.0.0.0"), 8},
        {ip::make_address("172.16.0.0"), 12},
        {ip::make_address("192.168.0.0"), 16},
        {ip::make_address("169.254.0.0"), 16},
        {ip::make_address("::1"), 128},
        {ip::make_address("fe80::"), 10},
        {ip::make_address("fc00::"), 7},
    }};
    return std::any_of(LOCAL.begin(), LOCAL.end(),
                       [&](const Prefix& prefix) { return holds(prefix, address); });
}

// Keeps the order of first appearance, which later decides the order of the spoken sentences and
// which labels survive the cap.
template <class T>
void add_once(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// The data folder's file wins over the one beside the program. The error-code form of exists does
// not throw; a path it cannot check counts as absent. When neither exists the first path is
// returned, and reading it gives no rows.
std::filesystem::path ranges_path() {
    const std::filesystem::path relative = std::filesystem::path("land_veil") / "ranges.json";
    const std::filesystem::path first = platform::data_folder() / relative;
    for (const auto& candidate : {first, platform::program_folder() / "data" / relative}) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return first;
}

std::vector<VeilRange> load_networks(const std::filesystem::path& path, const Json& extra) {
    std::vector<VeilRange> rows = file_rows(path);
    add_rows(extra, rows);
    return rows;
}

// Sentences follow the order of the kinds, joined by commas with one full stop: "vpn" and
// "datacenter" give "This land sits on a known VPN range, This land sits on public datacenter
// space."
std::string speech_line(const std::vector<std::string>& kinds) {
    std::vector<std::string_view> lines;
    for (const std::string& kind : kinds)
        for (const auto& [line_kind, line] : KIND_LINES)
            if (line_kind == kind) add_once(lines, line);
    if (lines.empty()) return std::string(GLANCED_LINE);
    std::string out;
    for (const std::string_view line : lines) {
        if (!out.empty()) out += ", ";
        out += line;
    }
    return out + ".";
}

// Both tests are needed: classify_ip also sets backed for a local address, which has no kinds.
bool is_veiled(const VeilLook& look) { return look.backed && !look.kinds.empty(); }

bool in_prefixes(std::string_view ip, const std::vector<std::string>& prefixes) {
    const auto address = parse_address(ip);
    if (!address) return false;
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& text) {
        const auto prefix = parse_prefix(text);
        return prefix && holds(*prefix, *address);
    });
}

// Gathers from the strongest source to the loosest: file ranges, caller's ranges, bare prefixes,
// then owner words. The caps at the end keep the earliest entries, so this order decides what is
// dropped. An empty address returns before ok is set, with the no-veil line; an unreadable one has
// a line of its own.
VeilLook classify_ip(std::string_view ip, std::string_view asn, const Json& networks,
                     const std::vector<std::string>& prefixes, const std::filesystem::path& path) {
    VeilLook look;
    look.line = NO_VEIL_LINE;
    if (trim_view(ip).empty()) return look;
    const auto address = parse_address(ip);
    if (!address) {
        look.line = UNREADABLE_LINE;
        return look;
    }
    std::vector<VeilRange> ranges = load_networks(path, networks);
    for (const std::string& prefix : prefixes) ranges.push_back({prefix, "datacenter", "listed"});
    for (const VeilRange& range : ranges) {
        const auto prefix = parse_prefix(range.cidr);
        // The bare prefixes have not gone through usable_row, so one that cannot be read is
        // skipped here.
        if (!prefix || !holds(*prefix, *address)) continue;
        add_once(look.kinds, range.kind);
        add_once(look.labels, range.label);
        look.hits.push_back({range.cidr, range.kind, range.label});
    }
    const std::string organisation = to_lower_ascii(asn);
    for (const OrgHint& hint : ORG_HINTS) {
        const std::string kind(hint.kind);
        // A word only adds a kind that nothing before it has given, so a VPN range together with
        // "mullvad" yields a single "vpn". Such a hit has an empty range, which tells it from an
        // address match.
        if (organisation.find(hint.needle) == std::string::npos ||
            std::find(look.kinds.begin(), look.kinds.end(), kind) != look.kinds.end())
            continue;
        look.kinds.push_back(kind);
        add_once(look.labels, kind);
        look.hits.push_back({"", kind, kind});
    }
    // Set once the address was readable, whether or not anything matched.
    look.ok = true;
    if (!look.kinds.empty()) {
        look.fog = false;
        look.backed = true;
        if (look.labels.size() > MAX_LABELS) look.labels.resize(MAX_LABELS);
        if (look.hits.size() > MAX_HITS) look.hits.resize(MAX_HITS);
        look.line = speech_line(look.kinds);
    } else if (on_local_network(*address)) {
        // Reached only without any kind, so a listed range that covers a private address takes
        // precedence over the local line.
        look.fog = false;
        look.backed = true;
        look.line = LOCAL_LINE;
    }
    return look;
}

VpnLook this_pc_vpn(const std::vector<std::string>& adapter_names) {
    std::vector<std::string> names = adapter_names;
    // An empty list means "ask this machine"; a caller cannot use it to say that there are no
    // adapters.
    if (names.empty()) names = platform::network_adapter_names().value;
    VpnLook look;
    for (const std::string& name : names) {
        const std::string lower = to_lower_ascii(name);
        const bool hit =
            std::any_of(VPN_NAME_BITS.begin(), VPN_NAME_BITS.end(),
                        [&](std::string_view bit) { return lower.find(bit) != std::string::npos; });
        if (hit && look.adapters.size() < MAX_VPN_ADAPTERS) look.adapters.push_back(name);
    }
    look.vpn = !look.adapters.empty();
    return look;
}

}  // namespace kiv::sense::land_veil
