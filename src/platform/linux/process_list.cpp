#include "platform/process_list.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

bool is_process_folder(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<std::string> running_program_names() {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return names;
        if (!is_process_folder(it->path().filename().string())) continue;
        // "PID (name) S ...": the name may hold spaces and parentheses, the state follows the
        // last ")". A process that ends between the listing and the read leaves nothing to read;
        // one that ended and waits to be reaped (Z) or is dying (X) is no longer running.
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open ||
            close + 2 >= line.size())
            continue;
        const char state = line[close + 2];
        if (state == 'Z' || state == 'X' || close == open + 1) continue;
        names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

}  // namespace kiv::platform
