// The page wall: what a public page's text loads and what it is built to do. Pure; any thread.
// Not built yet: the page wall, brought by the moment subsystem; it finds nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::moment {

// The tracker hosts the page text loads (the page's own host left out), at most `limit`.
std::vector<std::string> hidden_trackers(std::string_view host, std::string_view text,
                                         std::size_t limit = 8);

}  // namespace kiv::moment
