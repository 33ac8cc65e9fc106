#include "platform/durable_append.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/windows/file_io.h"
#include "platform/windows/owner_only_acl.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {

using windows_backend::from_last_error;

Status append_durably(const std::filesystem::path& path, std::string_view bytes) {
    if (auto fault = faults::check("durable_append")) return *fault;
    auto owner_only = windows_backend::OwnerOnlyAcl::make();
    if (!owner_only.ok()) return owner_only.status;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end, as O_APPEND does.
    // The access list applies only when the call creates the file.
    windows_backend::UniqueHandle file(
        ::CreateFileW(path.wstring().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      owner_only.value.attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return from_last_error("open", ErrorCode::cant_write);
    if (!windows_backend::write_all(file.get(), bytes))
        return from_last_error("write", ErrorCode::cant_write);
    if (!::FlushFileBuffers(file.get())) return from_last_error("flush", ErrorCode::cant_write);
    return {};
}

}  // namespace kiv::platform
