// The gate layer in front of the guarded fetch, and the record of how far Kiv saw a site: only
// the name, the public page, or nothing it could trust. `public_get` is the one caller of
// `fetch`: a look opens a page only when one of the gates below lets it. Stateless; any thread.
// `public_get` blocks for the whole fetch (up to 20 s): call it from a worker, never from the
// engine loop. Everything else is pure.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/net/guarded_fetch.h"

namespace kiv::sense {

// ---- Depth words ----
inline constexpr std::string_view DEPTH_NAME = "name";
inline constexpr std::string_view DEPTH_PUBLIC_PAGE = "public_page";
inline constexpr std::string_view DEPTH_COULD_NOT_SEE = "could_not_see";
inline constexpr std::array<std::string_view, 3> DEPTHS = {DEPTH_NAME, DEPTH_PUBLIC_PAGE,
                                                           DEPTH_COULD_NOT_SEE};

// ---- Gate words: the first five are open; "denied" never is ----
inline constexpr std::string_view GATE_HOLD = "hold";
inline constexpr std::string_view GATE_CHECK = "kiv_check";
inline constexpr std::string_view GATE_CLIPBOARD_URL = "clipboard_url";
inline constexpr std::string_view GATE_SHORTENER = "shortener";
inline constexpr std::string_view GATE_TRAP_BACK = "trap_back";
inline constexpr std::string_view GATE_DENIED = "denied";
inline constexpr std::array<std::string_view, 5> GATES_OPEN = {
    GATE_HOLD, GATE_CHECK, GATE_CLIPBOARD_URL, GATE_SHORTENER, GATE_TRAP_BACK};

// How far Kiv saw a site.
struct ReachRecord {
    std::string depth{DEPTH_NAME};  // one of DEPTHS
    std::string gate{GATE_DENIED};  // the gate word that let the look open the page or refused it
    bool allowed = false;           // a gate let the look open the page
    std::string how;                // the line for the depth (how_line)
    std::string url;                // the URL looked at
    std::string host;               // reach_host form
    std::string error;              // an error word; empty when none
    std::optional<net::FetchResult> fetch;  // when a fetch ran and gave a result
};

// The copy of a reach record that a result carries: no line, no fetch.
struct ReachCopy {
    std::string depth{DEPTH_NAME};
    std::string gate{GATE_DENIED};
    bool allowed = false;
    std::string error;
    std::string host;
    std::string url;

    Json to_json() const;
    bool operator==(const ReachCopy&) const = default;
};
ReachCopy reach_copy(const ReachRecord& reach);

// What a caller tells the gates about a look.
struct GateAsk {
    std::string_view gate = GATE_DENIED;
    // What started the look; "proxy" and "dns" pass only the "trap_back" gate.
    std::string_view source;
    std::string_view hostname;         // the host the look is about, when the caller knows it
    bool look_spiked = false;          // the host spiked ("trap_back")
    bool shortener_with_path = false;  // the caller knows the short link has a path
    // Plain http on the first request, for short links only.
    bool allow_http_shortener_hop = false;
    std::optional<int> max_hops;  // the fetch's own limit when not given
};

// Whether the look may open the page. Gate and source words are compared trimmed, lower-case.
bool gate_allows(std::string_view url, const GateAsk& ask);

// Opens the page when a gate allows it. Never fails: a refused gate is a name-only record with
// the error "gate_denied", a practice host one with "demo_host" (nothing is fetched for either),
// and a fetch whose body broke off is "could_not_see" with the kind of the failure.
ReachRecord public_get(std::string_view url, const GateAsk& ask = {});

// The parts of a reach record; blanks are filled from the fetch when one is given.
struct ReachParts {
    std::string_view depth = DEPTH_NAME;  // another word reads "name"
    std::string_view gate = GATE_DENIED;  // another word reads "denied"
    bool allowed = false;
    std::optional<net::FetchResult> fetch;
    std::string_view url;    // else the fetch's final URL, else its URL
    std::string_view host;   // else the fetch's final host
    std::string_view error;  // else the fetch's error
};
ReachRecord record(ReachParts parts);
ReachRecord name_only(std::string_view gate = GATE_DENIED, std::string_view host = {},
                      std::string_view url = {}, std::string_view error = {});

// The depth a fetch (or none) reached: "public_page" for any page read (a 404 too), else
// "could_not_see".
std::string_view classify_fetch(const net::FetchResult* fetch);

// The depth says so, or the error word is one of the could-not-see words and the depth is not
// "public_page": a refused gate and a practice host count.
bool is_could_not_see(const ReachRecord& reach);
bool is_could_not_see(const ReachCopy& reach);
bool is_could_not_see_error(std::string_view error);

// Whether a text could name a public host at all: a dotted quad of 1 to 3 digit groups, or two
// or more labels whose last is at least two characters and not all digits.
bool looks_like_public_host(std::string_view text);

// The line shown for a depth word.
std::string how_line(std::string_view depth);

// The host form the reach records and the link looks compare: a URL's host when the text holds
// "://" (empty when the URL cannot be read), else the text in normal form; without one leading
// "www.".
std::string reach_host(std::string_view text);

}  // namespace kiv::sense
