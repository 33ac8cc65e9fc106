/*
 * Works out the program's folder and its data folder, each once at the first call and then kept
 * for the life of the process.
 */
#include "platform/program_folders.h"

#include <cstdlib>
#include <system_error>

#include "platform/windows/own_executable.h"

namespace kiv::platform {
namespace fs = std::filesystem;

const fs::path& program_folder() {
    static const fs::path root = [] {
        std::error_code ec;
        const fs::path exe = windows_backend::own_executable();
        if (exe.empty()) return fs::current_path(ec);
        // Links are followed, so a program started through one gets the folder of the real file.
        const fs::path resolved = fs::canonical(exe, ec);
        return (ec ? exe : resolved).parent_path();
    }();
    return root;
}

const fs::path& data_folder() {
    static const fs::path data = [] {
        // Read only at the first call, so a later change of KIV_DATA has no effect.
        const wchar_t* env = ::_wgetenv(L"KIV_DATA");
        if (env != nullptr && *env != L'\0') return fs::path(env);
        return program_folder() / "data";
    }();
    return data;
}

}  // namespace kiv::platform
