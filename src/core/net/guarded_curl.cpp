/*
 * Prepares a curl handle whose rules hold for each request built on it, and gives callers two
 * helpers around it: the text that ties a host to vetted addresses, and a word for a failed
 * exchange. The settings rest on the handle, so the caller adds its URL, headers and callbacks
 * before performing. The roots callback runs later, inside the transfer, when TLS is set up.
 */
#include "core/net/guarded_curl.h"

#include <openssl/ssl.h>

#include "core/net/curl_global.h"
#include "core/net/system_roots.h"

namespace kiv::net {
namespace {

// Adds the system's roots where curl reads none itself, and the extra file's when there is one,
// to those curl already loaded.
CURLcode trust_roots(CURL* easy, void* ssl_context, void* user) {
    net::trust_system_roots(easy, ssl_context, nullptr);
    const auto* extra_ca_file = static_cast<const std::string*>(user);
    if (extra_ca_file == nullptr || extra_ca_file->empty()) return CURLE_OK;
    // OpenSSL answers 1 on success. Any other result makes the transfer end with the code returned
    // here, which exchange_failure_word reports as "SSLError".
    return SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_context), extra_ca_file->c_str(),
                                         nullptr) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

CurlEasy guarded_easy(const GuardedCurlSettings& settings) {
    net::init_curl_once();
    CurlEasy easy(curl_easy_init());
    if (!easy) return easy;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, settings.protocols);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // an empty proxy also shuts out the environment's
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    // Without this, curl may use signals for time-outs while resolving, which threads cannot share
    // safely.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host; the peer check alone would accept a
    // valid certificate for another site.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, settings.total_timeout_ms);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, trust_roots);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, settings.extra_ca_file);
    return easy;
}

// For port 443 and addresses A and B, B being IPv6, the text is "host:443:A,[B]". The brackets
// keep the colons of B apart from those that separate the fields.
std::string pinned_entry(std::string_view host, int port,
                         const std::vector<std::string>& addresses) {
    std::string entry = std::string(host) + ":" + std::to_string(port) + ":";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string& address = addresses[i];
        if (i > 0) entry += ",";
        entry += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    return entry;
}

std::string exchange_failure_word(CURLcode code, CURL* easy, bool head_received) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connected = 0;
            curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
            // The connect time stays 0 until a connection stands, so 0 means the time ran out
            // before that.
            if (connected == 0) return "ConnectTimeout";
            return head_received ? "Timeout" : "ReadTimeout";
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return "SSLError";
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return "ConnectionError";
        default:
            return "request_failed";
    }
}

}  // namespace kiv::net
