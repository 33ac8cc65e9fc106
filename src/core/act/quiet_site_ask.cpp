#include "core/act/quiet_site_ask.h"

namespace kiv::act {

// Asks nobody for now: every blocked host stays starved.
trackers::QuietSiteAnswer consider_quiet_site(std::string_view, std::string_view category) {
    return {"starve", category.empty() ? std::string("tracker") : std::string(category)};
}

}  // namespace kiv::act
