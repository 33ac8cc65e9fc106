#include "platform/file_access.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/linux/posix_status.h"

namespace kiv::platform {
namespace {

// Why nobody else may change the object `info` describes; empty when nobody can.
std::string untrusted_because(const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return "owned by another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by others";
    return {};
}

// Why someone else could put another file in the place of the one `folder` holds: the folder
// itself, as for the file, and every folder above it up to the root, where a shared folder with
// the sticky bit (/tmp) is fine: others may add names to it but cannot move or remove ours.
// Empty when nobody can.
std::string untrusted_folders(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return "folder that cannot be read";
    if (std::string why = untrusted_because(info); !why.empty()) return "folder " + why;
    for (std::filesystem::path above = folder.parent_path(); !above.empty();
         above = above.parent_path()) {
        if (::stat(above.c_str(), &info) != 0)
            return "folder that cannot be read: " + above.string();
        std::string why = untrusted_because(info);
        if (!why.empty() && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 &&
                              why == "writable by others"))
            return "folder above it " + why + ": " + above.string();
        if (above == above.root_path()) break;
    }
    return {};
}

}  // namespace

Status restrict_to_owner(const std::filesystem::path& path) {
    if (auto fault = faults::check("file_access.restrict_to_owner")) return *fault;
    // An O_PATH descriptor pins the very object that was looked at; chmod through its
    // /proc/self/fd link then changes that object, even if the name is swapped meanwhile.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return linux_backend::from_errno(errno, "open");
    }
    struct stat info {};
    Status result;
    if (::fstat(fd, &info) != 0) {
        result = linux_backend::from_errno(errno, "stat");
    } else if (S_ISLNK(info.st_mode)) {
        result = Status::failure(ErrorCode::access_denied, "symbolic link");
    } else {
        const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
        const std::string pinned = "/proc/self/fd/" + std::to_string(fd);
        if (::chmod(pinned.c_str(), mode) != 0) result = linux_backend::from_errno(errno, "chmod");
    }
    ::close(fd);
    return result;
}

Result<std::filesystem::path> trusted_file(const std::filesystem::path& path) {
    if (auto fault = faults::check("file_access.trusted_file")) return {*fault, {}};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return {linux_backend::from_errno(errno, "resolve"), {}};
    const std::filesystem::path file(resolved);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {linux_backend::from_errno(errno, "stat"), {}};
    if (!S_ISREG(info.st_mode))
        return {Status::failure(ErrorCode::access_denied, "not a regular file"), {}};
    if (std::string why = untrusted_because(info); !why.empty())
        return {Status::failure(ErrorCode::access_denied, "file " + why), {}};
    if (std::string why = untrusted_folders(file.parent_path()); !why.empty())
        return {Status::failure(ErrorCode::access_denied, why), {}};
    // A link in a folder others may change could be turned to any file at all, one of the
    // system's own too, so the folders of the name as given count as well as the file's own.
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::absolute(path, ec);
    if (ec) return {Status::failure(ErrorCode::access_denied, "resolve: " + ec.message()), {}};
    if (std::string why = untrusted_folders(given.parent_path()); !why.empty())
        return {Status::failure(ErrorCode::access_denied, why), {}};
    return {{}, file};
}

}  // namespace kiv::platform
