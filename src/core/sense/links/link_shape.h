// What a link's text alone says about where it lands: known link shorteners, redirect-shaped
// hosts (go, l, t, ...), links whose shape hides their land, and the links in a copied text.
// Nothing here opens a link (short_links.h does). Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sense {

// Public link shorteners: general ones, the own shorteners of large social, professional and
// publishing platforms and of two search companies, and shorteners that pay with ads.
inline constexpr std::array<std::string_view, 26> SHORTENERS = {
    "bit.ly",  "j.mp",    "tinyurl.com", "is.gd",      "v.gd",    "ow.ly",    "buff.ly",
    "rb.gy",   "cutt.ly", "shorturl.at", "rebrand.ly", "tiny.cc", "t.ly",     "bl.ink",
    "s.id",    "t.co",    "fb.me",       "lnkd.in",    "wp.me",   "tmblr.co", "goo.gl",
    "clck.ru", "adf.ly",  "shorte.st",   "ouo.io",     "bc.vc",
};

// The host (normalised) is a known shortener or lies under one.
bool is_shortener(std::string_view host);
inline bool hint_shortener(std::string_view host) { return is_shortener(host); }

// A known shortener, or two or more labels whose first is a short go-link word.
bool redirect_shaped_host(std::string_view host);

// The link as a URL: a text holding "://" as it is; else, when its first "/"-separated segment
// (leading slashes dropped) holds a dot, "https://" and the text without leading slashes; else
// empty. Trimmed first.
std::string link_url(std::string_view text);

// The path of a URL's text (what follows its host, up to "?" or "#"), as written.
std::string_view link_path(std::string_view url);

// The link hides where it lands: a known shortener with a path, or a short token path on a
// short or redirect-shaped host.
bool hides_land(std::string_view link);
inline bool looks_short_url(std::string_view link) { return hides_land(link); }

inline constexpr std::size_t TEXT_SCAN_CHARACTERS = 1600;
inline constexpr std::size_t TEXT_LINKS = 6;

// At most TEXT_LINKS links in the first TEXT_SCAN_CHARACTERS characters, each once: full http(s)
// links first, then bare known-shortener links, then bare host-and-code links that hide their
// land ("https://" put in front of bare ones), trailing ".,);]" removed.
std::vector<std::string> urls_in_text(std::string_view text);

}  // namespace kiv::sense
