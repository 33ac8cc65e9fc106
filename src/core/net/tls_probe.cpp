/*
 * Makes one TLS connection to a host and reports how the handshake and the certificate checks
 * went. The steps run in a fixed order: choose the network, vet the name, connect to the first
 * vetted address, shake hands, read the verdict. Connect and handshake are asynchronous operations
 * driven on a local io_context, each with its own time limit, and their handlers report through
 * local variables. The first failure ends the probe; no other address is tried.
 */
#include "core/net/tls_probe.h"

#include <chrono>
#include <optional>

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "common/asio.h"
#include "common/text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

namespace kiv::net {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;

constexpr std::size_t ISSUER_MAX = 80;
constexpr std::size_t DETAIL_MAX = 120;

TlsProbe failed(std::string error, std::string_view detail) {
    return {.error = std::move(error), .detail = utf8_prefix(detail, DETAIL_MAX)};
}

// Returns the first entry of the given kind as UTF-8, or empty text when the name has none or it
// cannot be converted.
std::string name_entry(X509_NAME* name, int nid) {
    if (name == nullptr) return {};
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* text = nullptr;
    // Allocates a new buffer that must be released with OPENSSL_free; a negative length means
    // there is no buffer to free.
    const int length = ASN1_STRING_to_UTF8(&text, data);
    if (length < 0) return {};
    std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    OPENSSL_free(text);
    return out;
}

std::string issuer_of(SSL* handle) {
    // The call hands over a reference that must be freed here. The issuer name belongs to the
    // certificate, so it has to be read before X509_free.
    X509* cert = SSL_get1_peer_certificate(handle);
    if (cert == nullptr) return {};
    X509_NAME* issuer = X509_get_issuer_name(cert);
    std::string name = name_entry(issuer, NID_organizationName);
    if (name.empty()) name = name_entry(issuer, NID_commonName);
    X509_free(cert);
    return utf8_prefix(trim_view(name), ISSUER_MAX);
}

// Runs the loop until `done` or the step's time is out; false on the time-out.
bool run_step(asio::io_context& io, double seconds, const bool& done) {
    // The loop stops once it runs out of work, as it does after the connect step; without a
    // restart the handshake step would return at once.
    io.restart();
    // Returns as soon as the handler has run and no work is left, so the full time is spent only
    // when the peer stalls.
    io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
    return done;
}

}  // namespace

TlsProbe tls_probe(std::string_view host, const TlsProbeOptions& options) {
    const std::string name = to_lower_ascii(trim_view(host));
    const FetchNetwork* installed = installed_fetch_network();
    // The resolver, the connector and the CA file are each chosen separately: the caller's option
    // wins, then the installed network's. These are references, so whichever source is picked must
    // outlive the probe.
    const HostResolver& resolve =
        options.resolve || installed == nullptr ? options.resolve : installed->resolve;
    const FetchConnector& connect =
        options.connect || installed == nullptr ? options.connect : installed->connect;
    const std::string& extra_ca_file = !options.extra_ca_file.empty() || installed == nullptr
                                           ? options.extra_ca_file
                                           : installed->extra_ca_file;
    const HostVetting vetted = host_resolves_public(name, options.admitted, resolve);
    // An empty address list counts as a failure even when the status is ok, because `front()`
    // below needs at least one address.
    if (!vetted.ok() || vetted.value.empty()) {
        return failed(
            vetted.status.word.empty() ? std::string("resolve_failed") : vetted.status.word,
            vetted.status.detail);
    }

    try {
        asio::io_context io;
        tcp::socket socket(io);
        boost::system::error_code connected = asio::error::would_block;
        bool connect_done = false;
        FetchTarget aim{.address = vetted.value.front(), .port = options.port};
        if (connect) {
            const std::optional<FetchTarget> sent = connect(aim.address, aim.port);
            if (!sent) return failed("connect_failed", "refused by the network");
            // Only the place the socket connects to changes; the server name sent and the
            // certificate check still use `name`.
            aim = *sent;
        }
        // `make_address` accepts only a literal IP address, so the host name is not looked up a
        // second time after the vetting.
        const tcp::endpoint target(asio::ip::make_address(aim.address),
                                   static_cast<unsigned short>(aim.port));
        socket.async_connect(target, [&](const boost::system::error_code& error) {
            connected = error;
            connect_done = true;
        });
        // On a time-out the function returns without running the loop again, so the pending
        // handler does not run after the locals it refers to are gone.
        if (!run_step(io, options.step_seconds, connect_done)) return failed("timeout", "connect");
        if (connected) return failed("connect_failed", connected.message());

        ssl::context context(ssl::context::tls_client);
        context.set_default_verify_paths();
        if (!extra_ca_file.empty()) context.load_verify_file(extra_ca_file);
        context.set_verify_mode(ssl::verify_peer);
        // The stream only refers to the socket, which must therefore be declared before it and
        // outlive it.
        ssl::stream<tcp::socket&> stream(socket, context);
        SSL* handle = stream.native_handle();
        // Names the host in the handshake, so that a server with several sites can choose the
        // matching certificate.
        SSL_set_tlsext_host_name(handle, name.c_str());
        // Makes the host name part of verification; `verify_peer` alone would accept a trusted
        // certificate issued for another name. The length 0 tells OpenSSL to measure the string
        // itself.
        X509_VERIFY_PARAM_set1_host(SSL_get0_param(handle), name.c_str(), 0);

        boost::system::error_code shaken = asio::error::would_block;
        bool handshake_done = false;
        stream.async_handshake(ssl::stream_base::client,
                               [&](const boost::system::error_code& error) {
                                   shaken = error;
                                   handshake_done = true;
                               });
        if (!run_step(io, options.step_seconds, handshake_done)) {
            return failed("timeout", "handshake");
        }
        // Read before `shaken`, because a rejected certificate also makes the handshake fail, and
        // the general error would hide the reason. The result is also X509_V_OK when no
        // certificate arrived, so a dropped connection falls through to the `shaken` check.
        const long verified = SSL_get_verify_result(handle);
        if (verified != X509_V_OK) {
            const std::string why = X509_verify_cert_error_string(verified);
            return failed(
                verified == X509_V_ERR_HOSTNAME_MISMATCH ? "cert_name_mismatch" : "tls_untrusted",
                why);
        }
        if (shaken) return failed("handshake_failed", shaken.message());
        return {.ok = true, .issuer = issuer_of(handle)};
    } catch (const std::exception& error) {
        // Also catches what is thrown before the handshake, such as an address that does not parse
        // or a CA file that cannot be loaded.
        return failed("handshake_failed", error.what());
    }
}

}  // namespace kiv::net
