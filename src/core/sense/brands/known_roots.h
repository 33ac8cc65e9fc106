// The known brand roots of the lookalike check: the registered label of each well-known site and
// each trusted brand domain, with the name the person reads and the brand's own hosts. Built once
// per process, on the first call from any thread, and only read afterwards.
#pragma once

#include <string>
#include <vector>

namespace kiv::sense {

struct KnownRoot {
    std::string root;                   // at least 3 characters: "paypal", "gov"
    std::string flat;                   // the root without dashes
    std::string display;                // "PayPal", or the root in capitals
    std::vector<std::string> official;  // the domains that are the brand's own
};

// The well-known sites in table order, then the trusted brand domains in table order; the
// first entry for a root wins.
const std::vector<KnownRoot>& known_roots();

}  // namespace kiv::sense
