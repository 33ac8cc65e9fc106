/*
 * Works out whether a link's start and landing hosts make a decoy or an escape, and builds the
 * matching explanation. Both hosts are first put into the site guard's form, so the comparison,
 * the wording and the returned fields use the same text. One of two wording functions fills the
 * lines that differ, and the shared lines are added afterwards from what it left.
 */
#include "core/moment/pause/decoy_trail.h"

#include <algorithm>

#include "common/text.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/clone_names.h"

namespace kiv::moment {
namespace {

constexpr std::string_view HEADLINE = "This link may not be what it looks like";
constexpr std::string_view DECOY_ROUTE =
    "Close this tab. Open the app or site yourself. Type the address or use a bookmark. Do not "
    "tap this link again.";
constexpr std::string_view ESCAPE_ROUTE =
    "Stop here. If you meant to pay or sign in, close this and open the site yourself.";
constexpr std::string_view ESCAPE_LIMIT =
    "Kiv followed the public redirect chain. Your browser tab may show something else.";
constexpr std::string_view NO_START_NAME = "a real site";
constexpr std::string_view NO_START_HOST = "where it started";

std::string start_name(std::string_view host) {
    if (host.empty()) return std::string(NO_START_NAME);
    const std::vector<std::string> labels = sense::clone_names::read_host(host).labels;
    // The outer loop runs over the brand table, so when two labels match different brands the
    // earlier table row wins, not the leftmost label. A label has to match whole, not in part.
    for (const sense::Brand& brand : sense::BRANDS) {
        if (std::find(labels.begin(), labels.end(), brand.label) != labels.end())
            return std::string(brand.display);
    }
    // With the labels pay, shop and example, index 3 - 2 = 1 gives "shop", shown as "Shop". A
    // single label has no second-to-last one and the unsigned subtraction would wrap, so the host
    // itself is returned.
    if (labels.size() < 2) return std::string(host);
    std::string name = to_lower_ascii(labels[labels.size() - 2]);
    name[0] = to_upper_ascii(name.substr(0, 1))[0];
    return name;
}

DecoyExplanation decoy_wording(const std::string& start, const std::string& land) {
    const std::string name = start_name(start);
    DecoyExplanation out;
    out.decoy = true;
    out.plain = "This link uses " + name + ", but it tries to send you to " + land +
                ". Scammers hide fake pages behind names you trust.";
    out.route_line = DECOY_ROUTE;
    out.limit_line = "Kiv read the link address, not your logged-in tab. " + name +
                     " did not vouch for " + land + ".";
    out.script_id = "decoy_from_legit";
    out.checklist.push_back({"decoy", "The real " + name + " link would not send you to " + land});
    return out;
}

DecoyExplanation escape_wording(const std::string& start, const std::string& land) {
    DecoyExplanation out;
    out.plain = "This link left " + (start.empty() ? std::string(NO_START_HOST) : start) +
                " and landed on " + land + ". That is a common fake-trail trick.";
    out.route_line = ESCAPE_ROUTE;
    out.limit_line = ESCAPE_LIMIT;
    out.script_id = "redirect_escape";
    return out;
}

}  // namespace

bool is_decoy_from_legit(std::string_view start_host, std::string_view land_host) {
    const std::string start = sense::guard_norm(start_host);
    const std::string land = sense::guard_norm(land_host);
    if (start.empty() || land.empty() || start == land) return false;
    return sense::brand_tail(start);
}

std::optional<DecoyExplanation> explain(std::string_view start_host, std::string_view land_host,
                                        std::string_view reason) {
    const std::string start = sense::guard_norm(start_host);
    const std::string land = sense::guard_norm(land_host);
    if (land.empty()) return std::nullopt;
    const bool decoy = is_decoy_from_legit(start, land);
    const bool escape = !decoy && !start.empty() && start != land;
    // Equal hosts, or no start host, make neither kind. Then only a reason such as "Redirect
    // chain", matched in any letter case, goes on, and the choice below gives it the escape
    // wording.
    if (!decoy && !escape && to_lower_ascii(reason).find("redirect") == std::string::npos)
        return std::nullopt;

    DecoyExplanation out = decoy ? decoy_wording(start, land) : escape_wording(start, land);
    // These copies must follow the wording call, which sets the script id and route line they
    // read.
    out.why_key = out.script_id;
    out.start_host = start;
    out.land_host = land;
    // Appended after the decoy's own item, which therefore stays first in the list.
    out.checklist.push_back({"self_open", "Open the real site yourself. Do not follow this link"});
    out.checklist.push_back({"no_pay", "Do not pay or sign in on this page"});
    out.education_line = out.route_line;
    out.headline = HEADLINE;
    return out;
}

}  // namespace kiv::moment
