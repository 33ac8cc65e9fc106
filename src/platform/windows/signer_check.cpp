#include "platform/signer_check.h"

#include <string>

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/windows/wide_text.h"

namespace kiv::platform {
namespace {

constexpr std::size_t PUBLISHER_LIMIT = 120;
// Signatures over MD2 or MD4 digests count as unsigned; the mingw headers lack the name.
constexpr DWORD DISABLE_MD2_MD4 = 0x2000;

// The subject of the leaf certificate of the chain the check verified.
std::string signer_name(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
    if (provider == nullptr) return {};
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr) return {};
    CRYPT_PROVIDER_CERT* leaf = ::WTHelperGetProvCertFromChain(signer, 0);
    if (leaf == nullptr || leaf->pCert == nullptr) return {};
    wchar_t name[256] = {};
    const DWORD length = ::CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                              nullptr, name, static_cast<DWORD>(std::size(name)));
    if (length <= 1) return {};
    std::wstring text(name, length - 1);
    if (text.size() > PUBLISHER_LIMIT) text.resize(PUBLISHER_LIMIT);
    return windows_backend::to_utf8(text);
}

}  // namespace

SignerCheck check_signer(const std::filesystem::path& file) {
    SignerCheck result;
    if (file.empty()) {
        result.error = "no_path";
        return result;
    }
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // The whole chain, leaf included, is checked against revocation.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = DISABLE_MD2_MD4 | WTD_REVOCATION_CHECK_CHAIN;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    result.ok = true;
    if (status == 0) {
        result.trusted = true;
        // The name comes from the verified chain, never from the file's own version block.
        result.publisher = signer_name(data.hWVTStateData);
    } else {
        result.mismatch = true;
        result.error = "trust_" + std::to_string(static_cast<std::int32_t>(status));
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

}  // namespace kiv::platform
