/*
 * Appends bytes to a file, created with owner-only access if absent, and succeeds only once fsync
 * has confirmed them; a failure midway can leave part of the bytes in the file.
 */
#include "platform/durable_append.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fault_injection.h"
#include "platform/linux/posix_status.h"

namespace kiv::platform {

Status append_durably(const std::filesystem::path& path, std::string_view bytes) {
    if (auto fault = faults::check("durable_append")) return *fault;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return linux_backend::from_errno(errno, "open", ErrorCode::cant_write);
    Status result;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result = linux_backend::from_errno(errno, "write", ErrorCode::cant_write);
            break;
        }
        // A write may take fewer bytes than asked: after 4 of 10, the loop goes on with the last
        // 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (result.ok() && ::fsync(fd) != 0)
        result = linux_backend::from_errno(errno, "fsync", ErrorCode::cant_write);
    ::close(fd);
    return result;
}

}  // namespace kiv::platform
