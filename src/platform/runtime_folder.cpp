#include "platform/runtime_folder.h"

#include "platform/atomic_file.h"
#include "platform/private_folder.h"
#include "platform/program_folders.h"

namespace kiv::platform {

Result<std::filesystem::path> runtime_folder() {
    const std::filesystem::path folder = data_folder() / "runtime";
    if (!make_private_dirs(data_folder()))
        return {Status::failure(ErrorCode::cant_write, "cannot make " + data_folder().string()),
                {}};
    if (Status owned = own_private_folder(folder); !owned.ok()) return {owned, {}};
    return {Status::success(), folder};
}

Result<std::filesystem::path> present_runtime_folder() {
    const std::filesystem::path folder = data_folder() / "runtime";
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (error || !std::filesystem::exists(status))
        return {Status::failure(ErrorCode::file_not_found, folder.string()), {}};
    if (!std::filesystem::is_directory(status))
        return {Status::failure(ErrorCode::access_denied, "not a folder: " + folder.string()), {}};
    return {Status::success(), folder};
}

}  // namespace kiv::platform
