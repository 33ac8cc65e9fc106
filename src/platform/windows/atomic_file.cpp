#include "platform/atomic_file.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <windows.h>

#include "common/crypto.h"
#include "platform/private_folder.h"
#include "platform/windows/file_io.h"
#include "platform/windows/owner_only_acl.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win_status.h"

namespace kiv {
namespace fs = std::filesystem;
namespace {

using platform::windows_backend::from_last_error;
using platform::windows_backend::from_win32;
using platform::windows_backend::OwnerOnlyAcl;
using platform::windows_backend::UniqueHandle;

// A reader that opened the target without delete sharing blocks the rename for a moment; a few
// more tries ride that out instead of failing a state write.
constexpr int RENAME_TRIES = 5;
constexpr DWORD RENAME_PAUSE_MS = 10;

// A fresh sibling of `path` holding `bytes`, flushed to disk; its name is in `temp`.
Status write_temporary(const fs::path& path, std::string_view bytes, FileAccess access,
                       fs::path& temp) {
    const auto suffix = secure_random(6);
    if (!suffix)
        return Status::failure(ErrorCode::general_failure,
                               "no random source for the temporary name");
    temp = path;
    temp += ".tmp." + std::to_string(::GetCurrentProcessId()) + "." + hex_encode(*suffix);

    std::optional<Result<OwnerOnlyAcl>> owner_only;
    SECURITY_ATTRIBUTES* security = nullptr;
    if (access == FileAccess::owner_only) {
        owner_only = OwnerOnlyAcl::make();
        if (!owner_only->ok()) return owner_only->status;
        security = owner_only->value.attributes();
    }
    UniqueHandle file(::CreateFileW(temp.wstring().c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return from_last_error("open");
    Status written;
    if (!platform::windows_backend::write_all(file.get(), bytes))
        written = from_last_error("write");
    else if (!::FlushFileBuffers(file.get()))
        written = from_last_error("flush");
    file.reset();
    if (!written.ok()) ::DeleteFileW(temp.wstring().c_str());
    return written;
}

// Moves the temporary file onto `path`; gives the system's error number, 0 on success.
DWORD move_into_place(const fs::path& temp, const fs::path& path, DWORD flags) {
    DWORD error = 0;
    for (int attempt = 0; attempt < RENAME_TRIES; ++attempt) {
        if (::MoveFileExW(temp.wstring().c_str(), path.wstring().c_str(), flags)) return 0;
        error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
        ::Sleep(RENAME_PAUSE_MS);
    }
    return error;
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
    fs::path temp;
    if (Status written = write_temporary(path, bytes, access, temp); !written.ok()) return written;
    const DWORD error =
        move_into_place(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (error != 0) {
        ::DeleteFileW(temp.wstring().c_str());
        return from_win32(error, "rename");
    }
    return {};
}

Status create_file_atomic(const fs::path& path, std::string_view bytes) {
    fs::path temp;
    if (Status written = write_temporary(path, bytes, FileAccess::owner_only, temp); !written.ok())
        return written;
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing target: the first writer wins.
    const DWORD error = move_into_place(temp, path, MOVEFILE_WRITE_THROUGH);
    if (error != 0) {
        ::DeleteFileW(temp.wstring().c_str());
        Status failed = from_win32(error, "rename");
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            failed.code = ErrorCode::file_exists;
        return failed;
    }
    return {};
}

// Opened sharing delete, as every reader here is, so that a writer's replace of the file by
// rename is never blocked by someone reading it.
std::optional<std::string> read_file(const fs::path& path) {
    UniqueHandle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string bytes;
    if (!platform::windows_backend::read_up_to(file.get(), bytes,
                                               std::numeric_limits<std::size_t>::max()))
        return std::nullopt;
    return bytes;
}

Result<std::string> read_file_start(const fs::path& path, std::size_t limit) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so it can be refused, never followed.
    UniqueHandle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return {from_last_error("open", ErrorCode::access_denied)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return {from_last_error("stat", ErrorCode::access_denied)};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {Status::failure(ErrorCode::access_denied, "open: symbolic link")};
    Result<std::string> got;
    if (!platform::windows_backend::read_up_to(file.get(), got.value, limit))
        got.status = from_last_error("read", ErrorCode::cant_read);
    return got;
}

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // FILETIME counts 100 ns steps from 1601-01-01; Unix time starts 11644473600 s later.
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const Ticks since_1601((static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime);
    const std::chrono::sys_time<Ticks> at(since_1601 - std::chrono::seconds(11'644'473'600));
    return std::chrono::file_clock::from_sys(
        std::chrono::time_point_cast<fs::file_time_type::duration>(at));
}

}  // namespace kiv

namespace kiv::platform {

bool make_private_folder(const std::filesystem::path& folder) {
    auto owner_only = windows_backend::OwnerOnlyAcl::make();
    if (!owner_only.ok()) return false;
    return ::CreateDirectoryW(folder.wstring().c_str(), owner_only.value.attributes()) ||
           ::GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace kiv::platform
