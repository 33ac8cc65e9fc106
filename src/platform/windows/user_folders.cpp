#include "platform/user_folders.h"

#include <string>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path out;
    // KF_FLAG_DONT_VERIFY: the folder need not exist, as the contract allows.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)))
        out = fs::path(path);
    ::CoTaskMemFree(path);
    return out;
}

fs::path temporary_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return {};
    // The system ends the folder with a separator; the other folders have none.
    fs::path folder(std::wstring(buffer, length));
    return folder.has_relative_path() && folder.filename().empty() ? folder.parent_path() : folder;
}

}  // namespace

std::vector<fs::path> landing_folders() {
    std::vector<fs::path> folders;
    for (fs::path folder :
         {known_folder(FOLDERID_Downloads), known_folder(FOLDERID_Desktop), temporary_folder()}) {
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace kiv::platform
