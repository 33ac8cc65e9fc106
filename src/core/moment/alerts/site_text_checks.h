// The site guard's checks of copied text: a scam e-mail that pushes a hurried sign-in, and the
// links in a copied text (a bare host name, a short link followed to where it lands, or the
// riskiest of the first links). Any thread; they keep no state. Outside text is read through
// RE2 and only its first characters are looked at.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/brands/deception_hit.h"
#include "core/sense/links/link_route.h"

namespace kiv::moment {

// How the link check follows the first short link of a text; the sense side's expansion unless
// a caller brings its own.
using ShortLinkExpander = std::function<std::optional<sense::FollowedShortLink>(std::string_view)>;

// The host part of every "http://" or "https://" link in the text, in order: the run after the
// scheme up to white space, "/", "?" or "#" (user name and port included). Linear in the text;
// callers cap outside text before they ask.
std::vector<std::string> link_host_parts(std::string_view text);

// "email_scam", W8: the first 800 characters read like a hurried verify-your-account message.
// None when its first link's host is a safe tail.
std::optional<sense::DeceptionHit> check_email_text(std::string_view text);

// The best hit of the first 1200 characters: a bare host name checked as a host; else the
// landing host of the first short link; else the highest-ranked hit of the first five link
// hosts (lookalike, punycode, ip_literal, email_site, deception, shortener, then the rest).
std::optional<sense::DeceptionHit> check_clipboard_url(
    std::string_view text, const moment::ShortLinkExpander& expand = sense::expand_short_link);

}  // namespace kiv::moment
