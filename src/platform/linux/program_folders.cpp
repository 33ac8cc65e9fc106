#include "platform/program_folders.h"

#include <cstdlib>
#include <system_error>

namespace kiv::platform {
namespace fs = std::filesystem;

const fs::path& program_folder() {
    static const fs::path root = [] {
        std::error_code ec;
        fs::path exe = fs::canonical("/proc/self/exe", ec);
        if (ec) return fs::current_path(ec);
        return exe.parent_path();
    }();
    return root;
}

const fs::path& data_folder() {
    static const fs::path data = [] {
        const char* env = std::getenv("KIV_DATA");
        if (env != nullptr && *env != '\0') return fs::path(env);
        return program_folder() / "data";
    }();
    return data;
}

}  // namespace kiv::platform
