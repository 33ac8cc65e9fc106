/*
 * Answers two read-only GET routes, each by taking a snapshot, turning it into JSON and passing it
 * through one shared helper that adds the ok flag.
 */
#include "dashboard/growth_routes.h"

#include "core/act/site_attack.h"
#include "core/sense/trap/pattern_watch.h"

namespace kiv::dashboard {
namespace {

ApiReply with_ok(Json view) {
    Json out{{"ok", true}};
    // update overwrites keys of the same name, so a view with an ok of its own would replace the
    // true.
    out.update(view);
    return json_reply(out);
}

ApiReply kiv_growth(const ApiRequest&) { return with_ok(act::growth_snapshot().to_json()); }

// A memory that cannot be read shows as an empty one.
ApiReply kiv_patterns(const ApiRequest&) {
    const Result<sense::PatternView> view = sense::snapshot();
    return with_ok(view.ok() ? view.value.to_json() : sense::PatternView{}.to_json());
}

}  // namespace

void add_growth_routes(RouteTable& table) {
    table.add("GET", "/api/kiv/growth", kiv_growth);
    table.add("GET", "/api/kiv/patterns", kiv_patterns);
}

}  // namespace kiv::dashboard
