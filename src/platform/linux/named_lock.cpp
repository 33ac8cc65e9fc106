#include "platform/named_lock.h"

#include <cerrno>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/crypto.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/linux/lock_file.h"
#include "platform/linux/named_lock_files.h"
#include "platform/linux/posix_status.h"
#include "platform/program_folders.h"

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

// The folder must be a real folder of ours, never a link someone planted.
Status prepare_folder(const fs::path& folder) {
    if (!make_private_dirs(folder)) return linux_backend::from_errno(errno, "lock folder");
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return linux_backend::from_errno(errno, "lock folder");
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return Status::failure(ErrorCode::access_denied, "lock folder is not a private folder");
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return linux_backend::from_errno(errno, "lock folder");
    }
    return {};
}

}  // namespace

void NamedLock::release() {
    if (fd_ < 0) return;
    // Unlock first: a forked child that still shares the descriptor must not keep the lock.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

fs::path lock_folder() { return data_folder() / "runtime" / "locks"; }

fs::path lock_file_for(std::string_view name) {
    std::string readable;
    for (char c : name.substr(0, 48)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        readable += plain ? c : '_';
    }
    return lock_folder() / (readable + "." + sha256_hex(name).substr(0, 16) + ".lock");
}

std::string lock_failure_line(std::string_view name) {
    return "Could not lock " + lock_file_for(name).string() + " for " + std::string(name);
}

Result<NamedLock> try_acquire(std::string_view name) {
    if (auto fault = faults::check("named_lock.acquire")) return {*fault, {}};
    if (name.empty()) return {Status::failure(ErrorCode::invalid_parameter, "empty lock name"), {}};
    if (Status ready = prepare_folder(lock_folder()); !ready.ok()) return {ready, {}};
    auto file = linux_backend::LockFile::lock(lock_file_for(name), false);
    if (!file.ok()) return {file.status, {}};
    return {{}, NamedLock(std::string(name), file.value.release_fd())};
}

}  // namespace kiv::platform
