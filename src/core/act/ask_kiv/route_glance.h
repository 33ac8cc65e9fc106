// The route glance of a held site: what the address its name last answered with says about the
// way to it (a VPN on this PC, an address that stays on the local network, VPN, proxy, Tor,
// relay or datacenter space, the country when a country database is in the data folder). It
// opens no connection. Any thread; it keeps nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/country_db.h"

namespace kiv::act::ask_kiv {

inline constexpr std::string_view ROUTE_FOG_LINE = "Kiv could not see the route.";

struct RouteVeil {
    std::vector<std::string> kinds;
    std::vector<std::string> labels;
    bool backed = false;
    bool fog = true;
    std::string line;
};

struct RouteGlance {
    bool ok = false;
    bool fog = true;
    std::string country;  // at most 80
    std::string asn;      // at most 120
    bool dc_or_vpn = false;
    bool this_pc_vpn = false;
    bool land_vpn = false;
    bool land_proxy = false;
    bool land_tor = false;
    bool land_relay = false;
    bool land_datacenter = false;
    std::optional<RouteVeil> veil;  // set once the address was classified
    std::string line{ROUTE_FOG_LINE};
};

// What the glance reads besides the address; the defaults are the program's.
struct RouteSources {
    std::optional<std::vector<std::string>> adapters;  // none: the PC's adapter names
    std::vector<std::string> dc_prefixes;              // extra datacenter prefixes (CIDR)
    Json veil_networks;                                // extra rows of cidr, kind, label
    // The database files are looked for here; empty: the data folder.
    std::filesystem::path data_folder;
    std::function<std::optional<platform::CountryRecord>(const std::filesystem::path&,
                                                         std::string_view)>
        country_record;  // empty: the platform's reader
};

RouteGlance look_route(std::string_view address, const RouteSources& sources = {});

}  // namespace kiv::act::ask_kiv
