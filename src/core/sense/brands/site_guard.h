// The site guard: judges a host name for deception from the name alone (a raw IP address, a
// punycode or non-ASCII name, a lookalike of a known brand, a fake mail sign-in name, a link
// shortener, a cheap fresh-looking name, a page the host-knowledge package calls a scam), and
// holds the trusted-tail tests most parts use to leave big-brand hosts alone. Copied text is
// judged in site_text_checks.h; the heads-up alerts live in site_alerts.h.
//
// Any thread. The checks keep no state of their own; they read the state file (hosts the person
// trusted, sites this PC uses) and the host-knowledge package. Every check takes a host in any
// form, brings it to the guard form (brand_tail.h) and gives none rather than failing on odd
// input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sense/brands/deception_hit.h"

namespace kiv::sense {

// brand_tail, unless the build turned trusted shortcuts off (trust_policy.h).
bool is_safe_tail(std::string_view host);

// The host of one host part of a link in text ("user@host:port" and the like): cut at the first
// "/", without what precedes the last "@", the inside of "[...]" for an IPv6 literal, else
// without a single ":port"; then in the guard form.
std::string host_from_url_match(std::string_view part);

// "ip_literal", W5: four dot-separated runs of 1 to 3 digits, or an IPv6 literal (a ":" and
// only hexadecimal digits and colons; brackets are already gone in the guard form).
std::optional<DeceptionHit> check_ip_literal(std::string_view host);

// "punycode", W2: an "xn--" label or a character above code point 127; never for a safe tail.
std::optional<DeceptionHit> check_punycode(std::string_view host);

// "lookalike" or "clone", W1: the name look of the sense side, unchanged.
std::optional<DeceptionHit> check_lookalike(std::string_view host);

// "email_site", W6: a fake mail sign-in name fragment, with the host's dots read as dashes or
// left out; never for a safe tail.
std::optional<DeceptionHit> check_email_host(std::string_view host);

// "shortener", W4: a redirect-shaped host (a link shortener or a go-link name).
std::optional<DeceptionHit> check_shortener(std::string_view host);

// "fresh", W4, weak: a messy or cheap-bait first label; never for a safe tail, a one-label host
// or an exempt top-level domain.
std::optional<DeceptionHit> check_fresh_host(std::string_view host);

// "deception", W1, strong: the host-knowledge package calls the page a scam. `page` defaults to
// "https://{host}/". None without a package and for safe tails.
std::optional<DeceptionHit> check_wall(std::string_view host, std::string_view page = {});

// The first hit of the IP-literal, punycode, lookalike, mail-name, shortener and wall checks.
std::optional<DeceptionHit> check_host(std::string_view host);

// Punycode and IP-literal hits, and strong lookalike, clone and deception hits, call for an
// immediate hold rather than a heads-up. False for no hit.
bool deception_is_hard(const DeceptionHit* hit);

}  // namespace kiv::sense
