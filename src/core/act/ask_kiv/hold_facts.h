// Ask Kiv's facts of one held moment: what a pending money pause says about its host, read into
// the plain record the answer is composed from, plus the sentences enrichment adds. Plain values
// and functions that keep no state; any thread. gather_hold_facts only reads the pause store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/act/ask_kiv/route_glance.h"
#include "core/moment/pause/money_pause.h"
#include "core/sense/site/domain_look.h"
#include "core/sense/site/site_reach.h"

namespace kiv::act::ask_kiv {

using sense::DEPTH_COULD_NOT_SEE;
using sense::DEPTH_NAME;
using sense::DEPTH_PUBLIC_PAGE;

struct HoldFacts {
    std::string host;                         // normalised, at most 253
    std::string display_host;                 // at most 253
    std::string plain;                        // at most 200
    std::string check_surface;                // lower case, at most 40
    std::string check_line;                   // at most 200
    std::string reason;                       // at most 120
    std::string script_id;                    // at most 80
    std::vector<std::string> why_held;        // at most 12
    std::vector<std::string> rails;           // at most 12
    std::vector<std::string> moment_signals;  // at most 14
    std::string scam_why;                     // at most 200
    std::string clipboard_shape;              // at most 80
    bool remote = false;
    std::string reach_depth{DEPTH_NAME};  // name, public_page or could_not_see
    std::optional<moment::PageMarkers> public_markers;
    std::optional<moment::PageMarkers> screen_markers;
    std::optional<sense::NameDate> name_date;
    std::optional<RouteGlance> route;  // only with a hold
    bool has_hold = false;

    // Set by enrich_for_compose.
    std::vector<std::string> why_lines;  // at most 4
    std::optional<std::string> script_line;
    std::vector<std::string> now_lines;  // only without a hold
    std::vector<std::string> saw_lines;  // at most 3

    Json to_json() const;
};

// Trimmed, lower case, trailing dots dropped, the host of an address with a scheme, one leading
// "www" label dropped, at most 253 characters.
std::string normalize_host(std::string_view text);

// The pending pause on the asked host; with no host asked, the newest pending one. A host that
// has no pause of its own gets none: it never borrows another site's hold.
std::optional<moment::MoneyPause> pending_hold(std::string_view asked_host);

// The facts of `hold` (none: nothing is held), for the asked host and the caller's note.
HoldFacts gather_hold_facts(std::string_view asked_host, std::string_view note,
                            const std::optional<moment::MoneyPause>& hold);

}  // namespace kiv::act::ask_kiv
