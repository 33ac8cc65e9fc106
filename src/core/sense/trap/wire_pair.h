// This PC's address paired with the site's, for the "You're not alone" line on holds, attack
// cuts, trap results and the bank note. `pair` and `resolve_site_ip` may block on one name
// look-up through the resolver (seconds at worst): worker threads. The rest is pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/reverse_resolver.h"

namespace kiv::sense {

struct WirePair {
    std::string you_ip;   // this PC's address, or empty
    std::string site_ip;  // the site's address, or empty
    std::string host;     // trimmed, lower case, no trailing dots
    bool both = false;    // both addresses known

    bool operator==(const WirePair&) const = default;
    Json to_json() const;
};

// What a caller knows; every field may stay empty. `known_site_ip` is preferred over `site_ip`.
struct PairAsk {
    std::string you_ip;
    std::string site_ip;
    std::string host;
    std::string known_site_ip;
    bool look_up = true;  // false when the host is a program's label ("x.exe"), no DNS name
};

// The address, trimmed; empty for "unknown", "localhost", and unspecified or loopback
// addresses, which say nothing about where the PC or the site is.
std::string clean_ip(std::string_view ip);

// The known address when it cleans to something; else the first IPv4 address the resolver
// gives for the host (dotted names only), cleaned; empty when there is none.
std::string resolve_site_ip(std::string_view host, std::string_view known_ip,
                            platform::ReverseResolver& resolver);
std::string resolve_site_ip(std::string_view host, std::string_view known_ip = {});

WirePair pair(const PairAsk& ask, platform::ReverseResolver& resolver);
WirePair pair(const PairAsk& ask = {});

// The "You're not alone." line for what the pair knows; never empty.
std::string soft_line(const std::optional<WirePair>& wire);

}  // namespace kiv::sense
