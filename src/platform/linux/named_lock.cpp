/*
 * Makes a named lock out of a locked file, one file for each name. try_acquire prepares the
 * folders, maps the name to its file and locks that without waiting; the descriptor then passes
 * from LockFile to NamedLock, whose release() drops it. The file stays on disk after release.
 */
#include "platform/named_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include "common/crypto.h"
#include "platform/fault_injection.h"
#include "platform/linux/lock_file.h"
#include "platform/linux/named_lock_files.h"
#include "platform/private_folder.h"
#include "platform/program_folders.h"
#include "platform/runtime_folder.h"

namespace kiv::platform {
namespace fs = std::filesystem;

void NamedLock::release() {
    if (fd_ < 0) return;
    // Unlock first: a forked child that still shares the descriptor must not keep the lock.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

fs::path lock_folder() { return data_folder() / "runtime" / "locks"; }

// Takes at most the first 48 bytes as the readable part. "a/b" and "a_b" both read "a_b" there,
// but the 16 hash digits come from the full name and keep their files apart.
fs::path lock_file_for(std::string_view name) {
    std::string readable;
    for (char c : name.substr(0, 48)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        readable += plain ? c : '_';
    }
    return lock_folder() / (readable + "." + sha256_hex(name).substr(0, 16) + ".lock");
}

Result<NamedLock> try_acquire(std::string_view name) {
    if (auto fault = faults::check("named_lock.acquire")) return {*fault, {}};
    if (name.empty()) return {Status::failure(ErrorCode::invalid_parameter, "empty lock name"), {}};
    // Both folders must be real folders of ours, never links someone planted.
    if (auto runtime = runtime_folder(); !runtime.ok()) return {runtime.status, {}};
    if (Status ready = own_private_folder(lock_folder()); !ready.ok()) return {ready, {}};
    auto file = linux_backend::LockFile::lock(lock_file_for(name), false);
    if (!file.ok()) return {file.status, {}};
    // release_fd() empties the LockFile, so its destructor does not drop the lock that was just
    // taken.
    return {{}, NamedLock(std::string(name), file.value.release_fd())};
}

}  // namespace kiv::platform
