#include "core/net/system_roots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <vector>

#include "common/logging.h"
#include "platform/trusted_roots.h"

namespace kiv::net {
namespace {

auto log() { return kiv::log::get("tls"); }

// Parsed once. Never freed: curl threads may still shake hands while statics are torn down.
const std::vector<X509*>& parsed_roots() {
    static const std::vector<X509*>* roots = [] {
        auto* parsed = new std::vector<X509*>();
        const auto read = platform::trusted_root_certificates();
        if (!read.ok()) {
            log()->warn("The system's root certificates could not be read: {}", read.status.text());
            return parsed;
        }
        std::size_t unreadable = 0;
        for (const std::string& der : read.value) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
            X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
            if (certificate == nullptr) {
                ++unreadable;
                continue;
            }
            parsed->push_back(certificate);
        }
        ERR_clear_error();
        if (unreadable > 0)
            log()->warn("Skipped {} of the system's root certificates that do not parse",
                        unreadable);
        return parsed;
    }();
    return *roots;
}

}  // namespace

void add_system_roots(X509_STORE* store) {
    for (X509* root : parsed_roots()) X509_STORE_add_cert(store, root);
    // A root already there leaves an error on the queue that curl would take for its own.
    ERR_clear_error();
}

CURLcode trust_system_roots(CURL*, void* ssl_context, void*) {
    add_system_roots(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context)));
    return CURLE_OK;
}

}  // namespace kiv::net
