#include "platform/file_access.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/linux/posix_status.h"

namespace kiv::platform {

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

}  // namespace kiv::platform
