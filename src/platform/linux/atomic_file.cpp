/*
 * Both writers go through write_temporary, which flushes the bytes to disk under a random sibling
 * name before anything appears at the target. write_file_atomic then renames that sibling over the
 * target, while create_file_atomic links it to the target and drops the temporary name. The
 * sibling shares the target's folder because rename and link do not cross file systems. The folder
 * is synced last, so that the new name is on disk as well as the bytes.
 */
#include "platform/atomic_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/crypto.h"
#include "platform/linux/posix_status.h"
#include "platform/private_folder.h"

namespace kiv {
namespace fs = std::filesystem;
namespace {

using platform::linux_backend::from_errno;

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // One write may take only part of the bytes; the loop goes round with what remains.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the target is already in place by now, so a folder that cannot be opened or
    // synced does not turn the write into a failure.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A fresh sibling of `path` holding `bytes`, flushed to disk; its name is in `temp`.
Status write_temporary(const fs::path& path, std::string_view bytes, mode_t mode, fs::path& temp) {
    const auto suffix = secure_random(6);
    if (!suffix)
        return Status::failure(ErrorCode::general_failure,
                               "no random source for the temporary name");
    temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + hex_encode(*suffix);

    // O_EXCL refuses a name that already exists, even a link, so this never writes into another
    // file. The process's umask may still narrow the mode.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return from_errno(errno, "open");
    Status written;
    if (!write_all(fd, bytes))
        written = from_errno(errno, "write");
    else if (::fsync(fd) != 0)
        written = from_errno(errno, "fsync");
    ::close(fd);
    // A failed write leaves no temporary behind, so callers clean up only after their own rename
    // or link step.
    if (!written.ok()) ::unlink(temp.c_str());
    return written;
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
    fs::path temp;
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    if (Status written = write_temporary(path, bytes, mode, temp); !written.ok()) return written;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Status failed = from_errno(errno, "rename");
        ::unlink(temp.c_str());
        return failed;
    }
    sync_folder(path.parent_path());
    return {};
}

Status create_file_atomic(const fs::path& path, std::string_view bytes) {
    fs::path temp;
    if (Status written = write_temporary(path, bytes, 0600, temp); !written.ok()) return written;
    // link() refuses to replace an existing file, which is what makes the first writer win.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    // Saved at once, because the unlink that follows may overwrite errno.
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (!linked) {
        Status failed = from_errno(link_errno, "link");
        if (link_errno == EEXIST) failed.code = ErrorCode::file_exists;
        return failed;
    }
    sync_folder(path.parent_path());
    return {};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only at the read, so it is turned away
    // first.
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

Result<std::string> read_file_start(const fs::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // ELOOP (a symbolic link) and any other refusal count as access_denied.
    if (fd < 0) return {from_errno(errno, "open", ErrorCode::access_denied)};
    Result<std::string> got;
    got.value.resize(limit);
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t n = ::read(fd, got.value.data() + total, limit - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) got.status = from_errno(errno, "read", ErrorCode::cant_read);
        // Zero means the end of the file. After an error, the bytes read so far stay in the value
        // beside the failed status.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A 10-byte file read with limit 64 ends with total 10, and this cuts off the 54 unused zero
    // bytes.
    got.value.resize(total);
    return got;
}

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    std::error_code ec;
    const fs::file_time_type at = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return at;
}

}  // namespace kiv

namespace kiv::platform {

bool make_private_folder(const std::filesystem::path& folder) {
    // A name that exists counts as success, so two callers racing to make one folder both carry
    // on; its kind and mode are left as they are.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace kiv::platform
