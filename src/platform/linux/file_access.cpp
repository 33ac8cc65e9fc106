#include "platform/file_access.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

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
    // Whoever may write the folder may put another file in this one's place.
    if (::stat(file.parent_path().c_str(), &info) != 0)
        return {linux_backend::from_errno(errno, "stat"), {}};
    if (std::string why = untrusted_because(info); !why.empty())
        return {Status::failure(ErrorCode::access_denied, "folder " + why), {}};
    return {{}, file};
}

}  // namespace kiv::platform
