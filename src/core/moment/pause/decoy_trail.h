// The decoy trail of a money pause in plain words: a link that starts on a trusted brand's own
// site and tries to send the person elsewhere is a decoy from a legitimate site; any other change
// of site is a redirect escape. Pure apart from the site guard's trusted-tail test (which reads
// the person's trusted money hosts); any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/pause/comfort_help.h"

namespace kiv::moment {

struct DecoyExplanation {
    bool decoy = false;  // decoy from a legitimate site; else a redirect escape
    std::string plain;
    std::string route_line;  // how to reach the real site
    std::string limit_line;  // how far the look reached and what it did not see
    std::string script_id;   // decoy_from_legit or redirect_escape
    std::string why_key;     // the same word
    std::string start_host;  // both in the site guard's form
    std::string land_host;
    std::vector<ChecklistItem> checklist;  // three items for a decoy, two for an escape
    std::string education_line;            // the route line
    std::string headline;
};

// Different hosts (site guard form), neither empty, and the start is under a trusted brand
// domain or a host the person trusted for money.
bool is_decoy_from_legit(std::string_view start_host, std::string_view land_host);

// The wording names the start host as the person knows it: the first brand whose label is one
// of the host's labels, else its second-to-last label capitalised, else the host; "a real site"
// without a start host. None without a land host, and none when the hosts make neither a decoy nor
// an escape unless the reason speaks of a redirect: then the escape wording stands even for one
// host, or none at the start.
std::optional<DecoyExplanation> explain(std::string_view start_host = {},
                                        std::string_view land_host = {},
                                        std::string_view reason = {});

}  // namespace kiv::moment
