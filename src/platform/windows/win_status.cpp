#include "platform/windows/win_status.h"

#include <string>

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace kiv::platform::windows_backend {
namespace {

// WinINet's numbers (12001 to 12199) have their sentences in wininet.dll, not in the system.
constexpr DWORD INTERNET_ERRORS_FIRST = 12000;
constexpr DWORD INTERNET_ERRORS_END = 12200;

std::string system_sentence(DWORD error) {
    HMODULE wininet = error > INTERNET_ERRORS_FIRST && error < INTERNET_ERRORS_END
                          ? ::GetModuleHandleW(L"wininet.dll")
                          : nullptr;
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
            (wininet != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM),
        wininet, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string sentence = length > 0 ? to_utf8({text, length}) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!sentence.empty() &&
           (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == '.'))
        sentence.pop_back();
    return sentence;
}

ErrorCode code_of(DWORD error, ErrorCode fallback) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ErrorCode::file_not_found;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return ErrorCode::access_denied;
        case ERROR_INVALID_DATA:
            return ErrorCode::invalid_data;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ErrorCode::not_supported;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ErrorCode::file_exists;
        case ERROR_INVALID_PARAMETER:
            return ErrorCode::invalid_parameter;
        case WAIT_TIMEOUT:
            return ErrorCode::wait_timeout;
        case ERROR_CANTREAD:
            return ErrorCode::cant_read;
        case ERROR_CANTWRITE:
            return ErrorCode::cant_write;
        case ERROR_REGISTRY_CORRUPT:
            return ErrorCode::registry_corrupt;
        case ERROR_TIMEOUT:
            return ErrorCode::timeout;
        default:
            return fallback;
    }
}

}  // namespace

Status from_win32(std::uint32_t error, std::string_view what, ErrorCode fallback) {
    if (error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;  // a failed call must not read as ok
    return Status::failure(code_of(error, fallback),
                           std::string(what) + ": " + system_sentence(error));
}

Status from_last_error(std::string_view what, ErrorCode fallback) {
    return from_win32(::GetLastError(), what, fallback);
}

}  // namespace kiv::platform::windows_backend
