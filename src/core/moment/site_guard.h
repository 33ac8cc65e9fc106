// The site guard's findings about a host name, and the brand and money sites that count as safe,
// matched by dotted suffix. Any thread.
// Not built yet: the name checks, brought by the moment subsystem. Meanwhile no check finds
// anything.
#pragma once

#include <string>
#include <string_view>

namespace kiv::moment {

// One finding about a host name: what kind of deception it is and how strong it stands. The
// fields the Moment Score reads; the guard's sentences join when its checks are built.
struct DeceptionHit {
    std::string kind;      // ip_literal, punycode, lookalike, clone, email_site, shortener, ...
    std::string brand;     // display name of the imitated brand, or empty
    std::string domain;    // the host the hit is about
    std::string signal;    // W1 to W8
    std::string strength;  // strong, medium or weak; empty on hits that carry none
};

// The host (normal form) is one of the trusted brand domains of SAFE_TAILS or lies under one.
// Allocates nothing: the verdict asks it for nearly every name.
bool under_safe_tail(std::string_view host);

}  // namespace kiv::moment
