/*
 * Turns one address into a RouteGlance without contacting it. look_route checks for a VPN adapter
 * first, returns early for an empty, unreadable or local address, then reads the country database,
 * classifies the address and writes one sentence from the findings. The database step has to come
 * before the classification, which takes the network text as input. Nothing is kept between calls;
 * whatever can vary comes in through RouteSources.
 */
#include "core/act/ask_kiv/route_glance.h"

#include <algorithm>
#include <array>

#include "common/address_class.h"
#include "common/ip_address.h"
#include "common/text.h"
#include "core/sense/site/land_veil.h"
#include "core/settings/folders.h"

namespace kiv::act::ask_kiv {
namespace {

namespace veil = sense::land_veil;

constexpr std::array<std::string_view, 12> DC_HINTS = {
    "amazon", "aws", "google cloud", "gcp",   "microsoft azure", "digitalocean",
    "linode", "ovh", "hetzner",      "vultr", "cloudflare",      "fastly"};
constexpr std::array<std::string_view, 3> DATABASE_FILES = {
    "GeoLite2-Country.mmdb", "GeoLite2-City.mmdb", "GeoIP2-Country.mmdb"};

// The first name present wins, so the order of DATABASE_FILES is the order of preference.
std::optional<std::filesystem::path> database_file(const std::filesystem::path& folder) {
    for (std::string_view name : DATABASE_FILES) {
        std::error_code error;
        const std::filesystem::path file = folder / std::string(name);
        // The error_code overload reports an unreadable path as false instead of throwing, so the
        // search moves on to the next name.
        if (std::filesystem::is_regular_file(file, error)) return file;
    }
    return std::nullopt;
}

// Not globally reachable by the special-purpose registries, but for the shared address space
// 100.64.0.0/10, which carrier networks hand out as public addresses.
bool stays_local(const boost::asio::ip::address& address) {
    const boost::asio::ip::address plain = plain_address(address);
    if (plain.is_v4()) {
        const auto bytes = plain.to_v4().to_bytes();
        if (bytes[0] == 100 && (bytes[1] & 0xC0) == 64) return false;
    }
    return local_address(plain);
}

bool has(const std::vector<std::string>& kinds, std::string_view kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Number 64500 with organisation "Example Net" gives "AS64500 Example Net", cut at 120. Without a
// number the organisation stands alone, cut at 80, and with neither the text is empty, which
// look_route reads as nothing known.
std::string asn_text(const platform::CountryRecord& record) {
    const std::string organisation = trim(record.organisation);
    if (record.asn) {
        std::string text = "AS" + std::to_string(*record.asn);
        if (!organisation.empty()) text += " " + organisation;
        return utf8_prefix(text, 120);
    }
    return utf8_prefix(organisation, 80);
}

// Takes off one dot and the spaces on either side of it, so "Relay exit. " becomes "Relay exit"
// and can be joined with commas; look_route puts the final dot back. A second dot would stay.
std::string without_final_dot(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

RouteGlance look_route(std::string_view address, const RouteSources& sources) {
    RouteGlance glance;
    const veil::VpnLook vpn =
        veil::this_pc_vpn(sources.adapters.value_or(std::vector<std::string>{}));
    // Set before the address is looked at, so an empty address still returns a usable glance when
    // a VPN adapter is found.
    if (vpn.vpn) {
        glance.this_pc_vpn = true;
        glance.ok = true;
        glance.fog = false;
        glance.line = "A VPN adapter is on this PC.";
    }
    const std::string text = trim(address);
    if (text.empty()) return glance;
    const std::optional<boost::asio::ip::address> parsed = parse_ip(text);
    if (!parsed) {
        glance.line = std::string(ROUTE_FOG_LINE);
        return glance;
    }
    // A local address has no country or network to look up, so it returns before the database is
    // opened. Its line replaces the VPN one, but this_pc_vpn stays set.
    if (stays_local(*parsed)) {
        glance.ok = true;
        glance.fog = false;
        glance.line = "This address stays on the local network.";
        return glance;
    }
    const std::filesystem::path folder =
        sources.data_folder.empty() ? core::data_dir() : sources.data_folder;
    const std::optional<std::filesystem::path> file = database_file(folder);
    std::optional<platform::CountryRecord> record;
    if (file) {
        try {
            record = sources.country_record ? sources.country_record(*file, text)
                                            : platform::country_record(*file, text);
        } catch (const std::exception&) {
            // A reader that throws counts as no record: country and asn stay empty and the
            // classification still runs.
            record.reset();
        }
    }
    std::string country;
    std::string asn;
    if (record) {
        // The name is preferred; the ISO code stands in only when the name is empty.
        country = !record->country_name.empty() ? utf8_prefix(record->country_name, 80)
                                                : utf8_prefix(record->iso_code, 8);
        asn = asn_text(*record);
    }
    const veil::VeilLook look =
        veil::classify_ip(text, asn, sources.veil_networks, sources.dc_prefixes);
    glance.veil = RouteVeil{look.kinds, look.labels, look.backed, look.fog, look.line};
    glance.land_vpn = has(look.kinds, "vpn");
    glance.land_proxy = has(look.kinds, "proxy");
    glance.land_tor = has(look.kinds, "tor");
    glance.land_relay = has(look.kinds, "relay");
    glance.land_datacenter = has(look.kinds, "datacenter");
    // The hints are written in lower case, so the text is lowered first; a hint may match anywhere
    // inside it.
    const std::string lower_asn = to_lower_ascii(asn);
    const bool hinted = std::any_of(DC_HINTS.begin(), DC_HINTS.end(), [&](std::string_view hint) {
        return lower_asn.find(hint) != std::string::npos;
    });
    // The widest flag: a hint or an extra prefix is enough to set it, even when none of the land
    // flags is set.
    glance.dc_or_vpn = glance.land_vpn || glance.land_proxy || glance.land_tor ||
                       glance.land_relay || glance.land_datacenter || hinted ||
                       veil::in_prefixes(text, sources.dc_prefixes);
    glance.ok = true;
    glance.country = country;
    glance.asn = asn;

    // The parts run from this PC outwards to the country. With an adapter, a veil line "Relay
    // exit." and the country France, the result is "A VPN adapter is on this PC, Relay exit,
    // France." The hint wording is used only when the look isn't veiled, so the two never appear
    // together.
    std::vector<std::string> parts;
    if (glance.this_pc_vpn) parts.emplace_back("A VPN adapter is on this PC");
    if (veil::is_veiled(look))
        parts.push_back(without_final_dot(look.line));
    else if (hinted)
        parts.emplace_back("public datacenter or VPN range");
    if (!country.empty()) parts.push_back(country);
    // A VPN on this PC always adds a part, so the two branches below are reached only without one.
    if (!parts.empty()) {
        std::string line;
        for (const std::string& part : parts) line += (line.empty() ? "" : ", ") + part;
        if (line.back() != '.') line += '.';
        glance.fog = false;
        glance.line = line;
    } else if (!file || (country.empty() && asn.empty())) {
        glance.fog = true;
        glance.line = "Kiv could not see the country. Kiv does not guess.";
    } else {
        // Reached when the database gave a network but no country, and the network pointed to
        // nothing special.
        glance.fog = false;
        glance.line = "Kiv glanced the public address.";
    }
    return glance;
}

}  // namespace kiv::act::ask_kiv
