/*
 * Makes the data folder first, then has own_private_folder prepare the folder inside it, and hands
 * out the path only when both steps succeed.
 */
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

}  // namespace kiv::platform
