#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/crypto.h"

namespace kiv {
namespace fs = std::filesystem;
namespace {

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

FileWrite write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
    const auto suffix = secure_random(6);
    if (!suffix) return {false, "no random source for the temporary name"};
    fs::path temp = path;
    temp += ".tmp." + std::to_string(::getpid()) + "." + hex_encode(*suffix);

    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return {false, os_error("open")};
    if (!write_all(fd, bytes)) {
        FileWrite failed{false, os_error("write")};
        ::close(fd);
        ::unlink(temp.c_str());
        return failed;
    }
    if (::fsync(fd) != 0) {
        FileWrite failed{false, os_error("fsync")};
        ::close(fd);
        ::unlink(temp.c_str());
        return failed;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        FileWrite failed{false, os_error("rename")};
        ::unlink(temp.c_str());
        return failed;
    }
    sync_folder(path.parent_path());
    return {true, {}};
}

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

bool make_private_dirs(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (!folder.parent_path().empty() && folder.parent_path() != folder) {
        if (!make_private_dirs(folder.parent_path())) return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return fs::is_directory(folder, ec);
}

}  // namespace kiv
