// The moment subsystem's reads of a link's route that the link routes ask for: the host a
// redirect parameter in a link's query leads to, the distinct sites a chain of hops crosses, and
// the redirect-chain record. Pure; any thread.
// Not built yet: the redirect-chain and open-redirect reads, brought by the moment subsystem.
// Meanwhile no query names a redirect target, no hop counts as a site and no chain is a hit.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::moment {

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

// The host of the first redirect parameter leading to another registrable name; empty when none.
std::string open_redirect_land(std::string_view link, std::string_view start_host = {});
std::vector<std::string> distinct_apexes(std::span<const std::string> hops);
RedirectChainResult chain_depth(std::span<const std::string> hops, std::string_view error = {});

}  // namespace kiv::moment
