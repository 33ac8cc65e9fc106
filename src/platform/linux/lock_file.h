// Lock files held with flock(2): the one locking tool of this backend, shared by the hive and
// the named locks. A LockFile owns its descriptor; moving it moves the lock. Any thread, one
// owner at a time. The kernel drops the lock when the descriptor closes or its process dies.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace kiv::platform::linux_backend {

class LockFile {
public:
    LockFile() = default;
    ~LockFile() { reset(); }
    LockFile(LockFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool held() const { return fd_ >= 0; }
    // Unlocks and closes; the file itself stays.
    void reset();
    // Hands the locked descriptor over; closing it later drops the lock.
    int release_fd() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Opens (creating, 0600, never through a symbolic link) and locks exclusively. `wait`
    // false gives wait_timeout at once when another open file holds the lock, even one of
    // this process.
    static Result<LockFile> lock(const std::filesystem::path& path, bool wait);

private:
    explicit LockFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kiv::platform::linux_backend
