// What the hops of a followed link say: a chain when they cross three or more separate sites,
// an escape when the link starts on one site and lands on another that is not the brand it
// claimed. Both give a signal word, a score delta and a soft line for the card that merges them.
// Pure apart from the site guard's lookalike and trusted-tail tests; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::sense {

inline constexpr int CHAIN_DEPTH_THRESHOLD = 3;  // distinct sites that make a chain
inline constexpr int SCORE_DELTA = 12;
// The moment rail a chain of sites rides, in rail points.
inline constexpr int REDIRECT_CHAIN_RAIL_POINTS = 14;
inline constexpr std::string_view SOFT_LINE =
    "This link bounced across several sites before it landed.";
inline constexpr int ESCAPE_DELTA = 22;
inline constexpr std::string_view ESCAPE_SOFT =
    "This link left the site it claimed and landed somewhere else.";

// A chain hit reports the points of the "redirect_chain" rail, RAIL_REDIRECT_CHAIN of
// moment_rails.h.

struct RedirectChainResult {
    bool hits = false;                // the hops form a chain
    int depth = 0;                    // distinct countable sites
    std::vector<std::string> apexes;  // those sites, in the order first met
    bool too_many_hops = false;       // the fetch gave up on too many hops
    std::string signal;               // "redirect_chain:" + depth on a hit
    int score_delta = 0;
    int rail_points = 0;
    std::string soft_line;
    std::string plain;
};

struct RedirectEscapeResult {
    bool hits = false;   // the link escaped
    std::string signal;  // "redirect_escape:" + start + "->" + final on a hit
    int score_delta = 0;
    std::string soft_line;
    std::string plain;
    std::string start;  // registrable names of the start and final hosts
    std::string final;
};

// The site a hop counts as: its registrable name, or empty for a name without a dot, a service
// host (a first label such as "cdn" or "telemetry", the clone look's infrastructure labels) or
// a host the host-knowledge package calls a content network or tracker.
std::string countable_site(std::string_view host);

// The distinct countable sites of the hops, in the order first met.
std::vector<std::string> distinct_apexes(std::span<const std::string> hops);

// `error` "too_many_hops" counts as `too_many_hops`; a fetch that gave up is a chain of at
// least CHAIN_DEPTH_THRESHOLD whatever the hops show.
RedirectChainResult chain_depth(std::span<const std::string> hops, std::string_view error = {},
                                bool too_many_hops = false);

// `claimed_brand` is the brand the link's page claimed to be (any case, blanks ignored).
RedirectEscapeResult redirect_escape(std::string_view start_host, std::string_view final_host,
                                     std::string_view claimed_brand = {},
                                     std::span<const std::string> hops = {});

}  // namespace kiv::sense
