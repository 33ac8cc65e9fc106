/*
 * The set is built on the first call and holds views, so the text behind SAFE_TAILS must outlive
 * it.
 */
#include "core/moment/site_guard.h"

#include <unordered_set>

#include "common/host_name.h"
#include "core/moment/brand_tables.h"

namespace kiv::moment {

bool under_safe_tail(std::string_view host) {
    static const std::unordered_set<std::string_view> tails(SAFE_TAILS.begin(), SAFE_TAILS.end());
    return for_each_suffix(host, [](std::string_view suffix) { return tails.contains(suffix); });
}

}  // namespace kiv::moment
