/*
 * Cleans the addresses of this PC and of a site, looks the site's up when it is not known, and
 * words the reassuring line from the result. An empty string means "not known" throughout, so each
 * step can hand its result on without an error path. Only `resolve_site_ip` reaches the resolver,
 * and only after the known address has cleaned to nothing.
 */
#include "core/sense/trap/wire_pair.h"

#include <algorithm>
#include <array>

#include <boost/asio/ip/address.hpp>

#include "common/host_name.h"
#include "common/ip_address.h"
#include "common/text.h"

namespace kiv::sense {
namespace {

constexpr std::array<std::string_view, 2> EMPTY_WORDS = {"unknown", "localhost"};

std::string pair_host(std::string_view host) {
    std::string name = to_lower_ascii(trim_view(host));
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// An IPv4 address wrapped in IPv6 is unwrapped first, because the IPv6 loopback test knows only
// ::1 and would miss a wrapped IPv4 loopback.
bool says_nothing(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return says_nothing(
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()));
    }
    return address.is_unspecified() || address.is_loopback();
}

// Only a well-formed DNS name goes to the resolver: a NUL or a space in outside text would
// otherwise ask for a different name than the one shown.
bool resolvable_name(std::string_view name) {
    // A name without a dot is refused as well, so a bare machine name is not looked up. Upper case
    // fails the test below: names must arrive in lower case.
    constexpr std::size_t LONGEST_NAME = 253;
    if (name.size() > LONGEST_NAME || name.find('.') == std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

bool is_ipv4(std::string_view text) { return parse_ipv4(text).has_value(); }

}  // namespace

Json WirePair::to_json() const {
    return Json{{"you_ip", you_ip}, {"site_ip", site_ip}, {"host", host}, {"both", both}};
}

// Text that does not parse as an address is returned trimmed, not emptied, so a result with
// content is no proof of a valid address.
std::string clean_ip(std::string_view ip) {
    const std::string_view text = trim_view(ip);
    if (text.empty()) return {};
    for (std::string_view word : EMPTY_WORDS) {
        if (iequals_ascii(text, word)) return {};
    }
    const auto address = parse_ip(text);
    if (address && says_nothing(*address)) return {};
    return std::string(text);
}

std::string resolve_site_ip(std::string_view host, std::string_view known_ip,
                            platform::ReverseResolver& resolver) {
    if (std::string known = clean_ip(known_ip); !known.empty()) return known;
    const NormalHost name(host);
    if (!resolvable_name(name.view())) return {};
    // The first IPv4 address decides: if it is a loopback one the result is empty and later ones
    // are not tried. IPv6 addresses are passed over.
    for (const std::string& address : resolver.addresses_of(name.view())) {
        if (is_ipv4(address)) return clean_ip(address);
    }
    return {};
}

std::string resolve_site_ip(std::string_view host, std::string_view known_ip) {
    return resolve_site_ip(host, known_ip, *platform::system_reverse_resolver());
}

WirePair pair(const PairAsk& ask, platform::ReverseResolver& resolver) {
    WirePair wire;
    wire.you_ip = clean_ip(ask.you_ip);
    // A known address that says nothing ("unknown", loopback) does not hide the one seen.
    const std::string_view known =
        clean_ip(ask.known_site_ip).empty() ? ask.site_ip : ask.known_site_ip;
    // With `look_up` off the resolver is never asked, so this cannot block.
    wire.site_ip = ask.look_up ? resolve_site_ip(ask.host, known, resolver) : clean_ip(known);
    wire.host = pair_host(ask.host);
    wire.both = !wire.you_ip.empty() && !wire.site_ip.empty();
    return wire;
}

WirePair pair(const PairAsk& ask) { return pair(ask, *platform::system_reverse_resolver()); }

// No pair at all is treated like an empty one. The cases test the addresses themselves rather than
// `both`, so a pair filled by hand gets the right line even when that flag was not set.
std::string soft_line(const std::optional<WirePair>& wire) {
    const WirePair seen = wire.value_or(WirePair{});
    const std::string host = seen.host.empty() ? "that site" : seen.host;
    if (!seen.you_ip.empty() && !seen.site_ip.empty()) {
        return "You're not alone. Kiv sees this PC (" + seen.you_ip + ") and " + host + " (" +
               seen.site_ip + ").";
    }
    if (!seen.site_ip.empty())
        return "You're not alone. Kiv sees " + host + "'s side (" + seen.site_ip + ").";
    if (!seen.you_ip.empty()) return "You're not alone. Kiv is with this PC (" + seen.you_ip + ").";
    return "You're not alone. Kiv is with you on this PC.";
}

}  // namespace kiv::sense
