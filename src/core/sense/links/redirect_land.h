// Where a link's own query says it goes: the host of a redirect parameter ("url", "next",
// "redirect_uri", ...) on another site than the link's. Nothing is opened. Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kiv::sense {

// Query parameter names (compared in lower case) that carry a redirect target: the short
// generic names and the long names that sign-in, checkout and tracking links use.
inline constexpr std::array<std::string_view, 21> REDIRECT_KEYS = {
    "q",           "r",         "u",           "out",         "url",
    "dest",        "goto",      "link",        "next",        "redir",
    "return",      "target",    "forward",     "continue",    "redirect",
    "return_to",   "returnurl", "destination", "redirecturl", "checkout_url",
    "redirect_uri"};

// The host of the first redirect target of the link whose registrable name differs from the
// start host's (the link's own host when `start_host` is empty); empty when there is none.
// Parameters are read in the order their names first occur, each name's values in order; a
// value is percent-decoded a second time, since redirect targets are often encoded twice.
std::string open_redirect_land(std::string_view link, std::string_view start_host = {});

}  // namespace kiv::sense
