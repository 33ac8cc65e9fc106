// The voice library's words for someone else on this PC. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::check {

struct NoticeCopy {
    std::string title;
    std::string line;
};

// The soft notice for a remote tool or download: `name` is what landed or opened ("someone
// else" when empty), `reason` the sign's reason word.
NoticeCopy notify_remote_access(std::string_view name, std::string_view reason);

}  // namespace kiv::check
