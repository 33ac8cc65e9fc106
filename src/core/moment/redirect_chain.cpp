/*
 * Both arguments go unread, so a chain record comes back with its member defaults: no hit, depth
 * 0.
 */
#include "core/moment/redirect_chain.h"

namespace kiv::moment {

std::string open_redirect_land(std::string_view, std::string_view) { return {}; }

std::vector<std::string> distinct_apexes(std::span<const std::string>) { return {}; }

RedirectChainResult chain_depth(std::span<const std::string>, std::string_view) { return {}; }

}  // namespace kiv::moment
