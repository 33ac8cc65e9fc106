#include "platform/trusted_roots.h"

#include <windows.h>

#include <wincrypt.h>

#include "platform/windows/win_status.h"

namespace kiv::platform {

Result<std::vector<std::string>> trusted_root_certificates() {
    using windows_backend::from_last_error;
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr)
        return {from_last_error("CertOpenSystemStoreW", ErrorCode::cant_read), {}};
    Result<std::vector<std::string>> out;
    // Each call frees the context it was given and returns the next; null ends the walk.
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = ::CertEnumCertificatesInStore(store, certificate)) != nullptr) {
        if ((certificate->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
        out.value.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                               certificate->cbCertEncoded);
    }
    ::CertCloseStore(store, 0);
    return out;
}

}  // namespace kiv::platform
