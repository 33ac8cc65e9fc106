/*
 * Brings a path to a real directory of the effective user with mode 0700. A link in its place is
 * removed before the folder is made, and the result is then inspected afresh.
 */
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/posix_status.h"
#include "platform/private_folder.h"

namespace kiv::platform {

Status own_private_folder(const std::filesystem::path& folder) {
    using linux_backend::from_errno;
    struct stat info {};
    // lstat looks at the link and not its target. A missing path fails here and goes on to be
    // made.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::unlink(folder.c_str()) != 0)
        return from_errno(errno, "remove the link in place of " + folder.string());
    if (!make_private_folder(folder)) return from_errno(errno, "make " + folder.string());
    // Read again, since `info` may still describe the removed link.
    if (::lstat(folder.c_str(), &info) != 0) return from_errno(errno, folder.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Status::failure(ErrorCode::access_denied,
                               folder.string() + " is not a private folder");
    // A folder of ours with mode 0755, for example, is narrowed to 0700 and not refused.
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return from_errno(errno, folder.string());
    return {};
}

}  // namespace kiv::platform
