// Named locks in place of Windows named mutexes ("Local\Kiv", "Global\Kiv-compile").
// On this backend a name is an exclusive flock(2) on a lock file in DATA/runtime/locks (0700),
// so it spans every process of this user and data folder. Any thread; a NamedLock is owned by
// whoever holds the object and is released when it is destroyed.
//
// The kernel drops the lock when its owner dies: the next try_acquire then simply succeeds,
// which is the abandoned-mutex case of Windows (it counts as owned). Two acquisitions of one
// name conflict even inside one process. Lock files are never deleted, held or not.
//
// Fault name: named_lock.acquire.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::platform {

class NamedLock {
public:
    NamedLock() = default;  // holds nothing
    ~NamedLock() { release(); }
    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool held() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    // Gives the lock up; nothing when it is not held.
    void release();

private:
    friend Result<NamedLock> try_acquire(std::string_view name);
    NamedLock(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}

    std::string name_;
    int fd_ = -1;
};

// Takes the lock without waiting. ok: held. wait_timeout: another owner holds it. Anything
// else: the lock could not be made (invalid_parameter for an empty name).
Result<NamedLock> try_acquire(std::string_view name);

// The log line for a lock that could not be made, naming what this backend tried to make:
// "CreateMutex failed for Local\Kiv" on Windows, the lock file here.
std::string lock_failure_line(std::string_view name);

}  // namespace kiv::platform
