#include <windows.h>

#include "platform/file_access.h"
#include "platform/private_folder.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {

Status own_private_folder(const std::filesystem::path& folder) {
    using windows_backend::from_last_error;
    const std::wstring name = folder.wstring();
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Either call removes the link itself, never what it points at.
        const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? ::RemoveDirectoryW(name.c_str())
                                 : ::DeleteFileW(name.c_str());
        if (!removed) return from_last_error("remove the link in place of " + folder.string());
    }
    if (!make_private_folder(folder)) return from_last_error("make " + folder.string());
    attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return from_last_error(folder.string());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Status::failure(ErrorCode::access_denied,
                               folder.string() + " is not a private folder");
    // As for the other owner-only files of the data folder, an access list that cannot be set
    // (a file system without them) leaves the folder usable.
    (void)restrict_to_owner(folder);
    return {};
}

}  // namespace kiv::platform
