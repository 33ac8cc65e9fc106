// The one reading of a URL that the page fetch both vets and sends, on libcurl's URL API, so the
// host that was checked is the host that is connected to. Stricter than a browser: control
// characters, spaces, backslashes and unbracketed IPv6 are refused rather than repaired. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::net {

struct FetchUrl {
    // "no_host" (nothing after "scheme:" names a host), "bad_url" (text the strict reading
    // refuses, or a host that is neither a name nor an address); empty when read.
    std::string error;
    std::string scheme;  // lower-case
    // Lower-case, without trailing dots, a name as its IDNA A-label; an IPv4 address in dotted
    // form whatever form the URL wrote it in (decimal, octal, hex, short), an IPv4-mapped IPv6
    // address as the IPv4 address it carries, other IPv6 addresses without brackets.
    std::string host;
    int port = 0;              // the URL's, else the scheme's default (0 when it has none)
    bool credentials = false;  // a user name or password is there, even an empty one
    std::string url;           // the URL to send: the host as above, no fragment
};

// Reads a trimmed absolute URL.
FetchUrl read_fetch_url(std::string_view text);

// `reference` (a Location value, a page's redirect target) resolved against the absolute URL
// `base`; empty when either cannot be read. The answer may have any scheme.
std::string resolve_reference(std::string_view base, std::string_view reference);

}  // namespace kiv::net
