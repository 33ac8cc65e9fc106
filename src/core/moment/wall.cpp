/*
 * Returns an empty list whatever the host, text or limit.
 */
#include "core/moment/wall.h"

namespace kiv::moment {

std::vector<std::string> hidden_trackers(std::string_view, std::string_view, std::size_t) {
    return {};
}

}  // namespace kiv::moment
