/*
 * Encrypts and decrypts byte strings with DPAPI under the current user's account. Both directions
 * run alike: an injected fault or oversized input returns early, the inputs are wrapped as blobs,
 * and the system's output is copied out and released by take. Data opens again only with the
 * entropy it was protected with.
 */
#include "platform/data_protection.h"

#include <climits>

#include <windows.h>

#include <dpapi.h>

#include "platform/fault_injection.h"
#include "platform/windows/win_status.h"

namespace kiv::platform::data_protection {
namespace {

// Borrows the bytes without copying, so they must outlive the blob. The const_cast only suits the
// struct's pointer type: both system calls just read their inputs.
DATA_BLOB blob_of(std::string_view bytes) {
    return {static_cast<DWORD>(bytes.size()),
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system's output blob as bytes, freed here.
std::string take(DATA_BLOB& out) {
    // Copied before the wipe, which keeps decrypted bytes from lingering in freed memory.
    std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return bytes;
}

Status too_large() {
    return Status::failure(ErrorCode::invalid_parameter, "more bytes than a blob holds");
}

}  // namespace

bool available() { return true; }

Result<std::string> protect(std::string_view bytes, std::string_view entropy) {
    if (auto fault = faults::check("data_protection.protect")) return {*fault, {}};
    // A blob's length is 32 bits, so 4294967296 bytes would be passed on as 0.
    if (bytes.size() > UINT_MAX || entropy.size() > UINT_MAX) return {too_large(), {}};
    DATA_BLOB in = blob_of(bytes);
    DATA_BLOB salt = blob_of(entropy);
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {windows_backend::from_last_error("CryptProtectData"), {}};
    return {{}, take(out)};
}

Result<std::string> unprotect(std::string_view blob, std::string_view entropy) {
    if (auto fault = faults::check("data_protection.unprotect")) return {*fault, {}};
    if (blob.size() > UINT_MAX || entropy.size() > UINT_MAX) return {too_large(), {}};
    DATA_BLOB in = blob_of(blob);
    DATA_BLOB salt = blob_of(entropy);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out))
        return {windows_backend::from_last_error("CryptUnprotectData", ErrorCode::invalid_data),
                {}};
    return {{}, take(out)};
}

}  // namespace kiv::platform::data_protection
