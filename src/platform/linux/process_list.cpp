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
        // A process that ends between the listing and the read leaves nothing to read.
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name) && !name.empty()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace kiv::platform
