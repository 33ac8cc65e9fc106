#include "platform/file_access.h"

#include <string>
#include <system_error>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/fault_injection.h"
#include "platform/windows/owner_only_acl.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

using windows_backend::from_last_error;
using windows_backend::from_win32;
using windows_backend::UniqueHandle;

// Rights that let a holder change the file or put another in its place.
constexpr DWORD CHANGE_RIGHTS = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Rights on a folder above that let a holder move or remove what it holds, and so put another
// folder in the place of ours. Adding entries (what the root of a drive grants everyone) is not
// among them.
constexpr DWORD ABOVE_CHANGE_RIGHTS =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// The accounts besides this one that may change system files: they are the administrator here.
constexpr const wchar_t* TRUSTED_ACCOUNTS[] = {
    L"S-1-5-18",      // LocalSystem
    L"S-1-5-32-544",  // Administrators
    L"S-1-3-0",       // CREATOR OWNER: stands for the owner, checked on its own
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

bool is_trusted_account(PSID sid, const std::vector<BYTE>& self) {
    if (!self.empty() && ::EqualSid(sid, const_cast<BYTE*>(self.data()))) return true;
    for (const wchar_t* text : TRUSTED_ACCOUNTS) {
        PSID known = nullptr;
        if (!::ConvertStringSidToSidW(text, &known)) continue;
        const bool same = ::EqualSid(sid, known) != FALSE;
        ::LocalFree(known);
        if (same) return true;
    }
    return false;
}

// Why nobody else may change the object the handle names (`rights` are what counts as a
// change); empty when nobody can.
std::string untrusted_because(HANDLE object, const std::vector<BYTE>& self,
                              DWORD rights = CHANGE_RIGHTS) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(object, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return "with an access list that cannot be read";
    std::string why;
    if (owner == nullptr || !is_trusted_account(owner, self)) {
        why = "owned by another user";
    } else if (dacl == nullptr) {
        why = "writable by others";  // no access list at all grants everyone everything
    } else {
        for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
            void* entry = nullptr;
            if (!::GetAce(dacl, i, &entry)) continue;
            const auto* header = static_cast<const ACE_HEADER*>(entry);
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
                continue;
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            if ((allowed->Mask & rights) == 0) continue;
            if (!is_trusted_account(&allowed->SidStart, self)) why = "writable by others";
        }
    }
    ::LocalFree(descriptor);
    return why;
}

UniqueHandle open_for_reading_security(const std::filesystem::path& path) {
    return UniqueHandle(::CreateFileW(path.wstring().c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::filesystem::path final_path(HANDLE file) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            // The system answers in its long form; give back the form people write.
            if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
            if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
            return buffer;
        }
        buffer.assign(length, L'\0');
    }
    return {};
}

// Why someone else could put another file in the place of one that `folder` holds: the folder
// itself, as for the file, and every folder above it up to the root of its drive. Empty when
// nobody can.
std::string untrusted_folders(const std::filesystem::path& folder, const std::vector<BYTE>& self) {
    const UniqueHandle own = open_for_reading_security(folder);
    if (!own) return "folder that cannot be read";
    if (std::string why = untrusted_because(own.get(), self); !why.empty()) return "folder " + why;
    for (std::filesystem::path above = folder.parent_path();
         !above.empty() && above != folder.root_name(); above = above.parent_path()) {
        const UniqueHandle handle = open_for_reading_security(above);
        if (!handle)
            return "folder that cannot be read: " + windows_backend::to_utf8(above.wstring());
        if (std::string why = untrusted_because(handle.get(), self, ABOVE_CHANGE_RIGHTS);
            !why.empty())
            return "folder above it " + why + ": " + windows_backend::to_utf8(above.wstring());
        if (above == above.root_path()) break;
    }
    return {};
}

}  // namespace

Status restrict_to_owner(const std::filesystem::path& path) {
    if (auto fault = faults::check("file_access.restrict_to_owner")) return *fault;
    // The handle pins the very object that was looked at, and a link is opened as itself.
    UniqueHandle object(::CreateFileW(
        path.wstring().c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!object) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return from_win32(error, "open");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(object.get(), &info)) return from_last_error("stat");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Status::failure(ErrorCode::access_denied, "symbolic link");
    auto acl = windows_backend::OwnerOnlyAcl::make();
    if (!acl.ok()) return acl.status;
    const DWORD error =
        ::SetSecurityInfo(object.get(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, acl.value.acl(), nullptr);
    if (error != ERROR_SUCCESS) return from_win32(error, "set access list");
    return {};
}

Result<std::filesystem::path> trusted_file(const std::filesystem::path& path) {
    if (auto fault = faults::check("file_access.trusted_file")) return {*fault, {}};
    const UniqueHandle file = open_for_reading_security(path);
    if (!file) return {from_last_error("resolve", ErrorCode::access_denied), {}};
    const std::filesystem::path resolved = final_path(file.get());
    if (resolved.empty()) return {from_last_error("resolve", ErrorCode::access_denied), {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return {from_last_error("stat", ErrorCode::access_denied), {}};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {Status::failure(ErrorCode::access_denied, "not a regular file"), {}};
    const std::vector<BYTE> self = windows_backend::current_user_sid();
    if (std::string why = untrusted_because(file.get(), self); !why.empty())
        return {Status::failure(ErrorCode::access_denied, "file " + why), {}};
    if (std::string why = untrusted_folders(resolved.parent_path(), self); !why.empty())
        return {Status::failure(ErrorCode::access_denied, why), {}};
    // A link in a folder others may change could be turned to any file at all, one of the
    // system's own too, so the folders of the name as given count as well as the file's own.
    std::error_code ec;
    const std::filesystem::path given = std::filesystem::absolute(path, ec);
    if (ec) return {Status::failure(ErrorCode::access_denied, "resolve: " + ec.message()), {}};
    if (std::string why = untrusted_folders(given.parent_path(), self); !why.empty())
        return {Status::failure(ErrorCode::access_denied, why), {}};
    return {{}, resolved};
}

}  // namespace kiv::platform
