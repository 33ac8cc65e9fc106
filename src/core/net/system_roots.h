// The system's trusted roots (platform/trusted_roots.h) for the OpenSSL trust stores behind
// Kiv's curl handles, so that HTTPS verifies where curl has no root bundle of its own (Windows).
// The roots are read and parsed once, on first use, and kept for the process's life. Any thread.
#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

namespace kiv::net {

// Adds the system's roots to `store`; nothing where the platform gives none because curl reads
// the system's bundle itself.
void add_system_roots(X509_STORE* store);

// curl's SSL context hook (CURLOPT_SSL_CTX_FUNCTION) for a handle that trusts the system's
// roots and no others: adds them to the handshake's store. Its data pointer is unused.
CURLcode trust_system_roots(CURL* easy, void* ssl_context, void* unused);

}  // namespace kiv::net
