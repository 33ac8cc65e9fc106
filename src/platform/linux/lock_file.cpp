/*
 * Takes and drops an exclusive flock, with a negative fd_ meaning that nothing is held. lock()
 * opens the file and gives back its owner; move assignment lets go of the old lock through reset()
 * before it takes over the other descriptor.
 */
#include "platform/linux/lock_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/linux/posix_status.h"

namespace kiv::platform::linux_backend {

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void LockFile::reset() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

Result<LockFile> LockFile::lock(const std::filesystem::path& path, bool wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {from_errno(errno, "open lock file", ErrorCode::cant_write), {}};
    // Owned from here on, so the error returns below close the descriptor.
    LockFile file(fd);
    const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    while (::flock(fd, operation) != 0) {
        // A signal can interrupt a waiting flock; the wait then starts again.
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return {Status::failure(ErrorCode::wait_timeout, "held elsewhere"), {}};
        return {from_errno(errno, "flock"), {}};
    }
    return {Status::success(), std::move(file)};
}

}  // namespace kiv::platform::linux_backend
