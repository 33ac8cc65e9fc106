// The address-range veil: whether the address a site lands on sits on space that hides who runs
// it (a VPN, a Tor exit, an open proxy, a private relay, a public datacenter), from an optional
// ranges file, extra rows and the organisation text of an address database; and whether this PC
// itself runs a VPN adapter. Any thread: the parsed ranges file is cached per path behind one
// lock, everything else keeps no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::sense::land_veil {

inline constexpr std::size_t MAX_LABELS = 8;
inline constexpr std::size_t MAX_HITS = 12;
inline constexpr std::size_t MAX_VPN_ADAPTERS = 8;
inline constexpr std::size_t MAX_LABEL_CHARS = 80;

struct VeilHit {
    std::string cidr;  // the range as written; "" for an organisation hint
    std::string kind;
    std::string label;
};

struct VeilLook {
    bool ok = false;
    bool fog = true;
    bool backed = false;
    std::vector<std::string> kinds;  // in the order found
    std::vector<std::string> labels;
    std::vector<VeilHit> hits;
    std::string line;
};

struct VpnLook {
    bool ok = true;
    bool vpn = false;
    std::vector<std::string> adapters;  // the matching names, unchanged
    bool fog = false;
};

struct VeilRange {
    std::string cidr;
    std::string kind;
    std::string label;
};

// The first ranges file that exists among the data folder's, then the program folder's data
// folder's; the data folder's path when none does.
std::filesystem::path ranges_path();

// The rows of a ranges file (an object with `networks`, or the list itself) that are usable,
// followed by the usable `extra` rows. A file that cannot be read or parsed gives no rows.
std::vector<VeilRange> load_networks(const std::filesystem::path& path,
                                     const Json& extra = nullptr);

// `asn` is free organisation text; `networks` extra rows in the file's form; `prefixes` extra
// datacenter prefixes. `path` is the ranges file (ranges_path() in the program).
VeilLook classify_ip(std::string_view ip, std::string_view asn = {}, const Json& networks = nullptr,
                     const std::vector<std::string>& prefixes = {},
                     const std::filesystem::path& path = ranges_path());

std::string speech_line(const std::vector<std::string>& kinds);
bool is_veiled(const VeilLook& look);
bool in_prefixes(std::string_view ip, const std::vector<std::string>& prefixes);

// Without names it reads the PC's adapter names; a failure gives none.
VpnLook this_pc_vpn(const std::vector<std::string>& adapter_names = {});

}  // namespace kiv::sense::land_veil
