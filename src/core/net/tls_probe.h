// The TLS probe of the payment-site check: one handshake with a host on port 443, verifying its
// certificate and its name as a default TLS client does. The name is resolved once through the
// same public-address vetting as the guarded fetch (no private, loopback, link-local or
// unspecified address), and the connection goes to the vetted address, so a page cannot aim the
// probe at this PC's own network. Blocking, at most `step_seconds` for each of the connect and
// the handshake: for worker threads, never the engine loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "core/net/host_vetting.h"

namespace kiv::net {

struct TlsProbe {
    bool ok = false;     // the handshake and the certificate checks passed
    std::string issuer;  // the issuer's organisation, else its common name, at most 80 characters
    // "cert_name_mismatch" (issued for another name), "tls_untrusted" (any other certificate
    // failure: an unknown issuer, expired, self-signed), a vetting word (host_vetting.h),
    // "connect_failed", "timeout" or "handshake_failed"; empty when ok.
    std::string error;
    std::string detail;  // the failure's message, at most 120 characters
};

struct TlsProbeOptions {
    int port = 443;
    double step_seconds = 3.0;
    std::string extra_ca_file;          // PEM roots trusted beside the system store
    std::vector<std::string> admitted;  // local addresses let through (a test server)
    // Empty: those of the page fetch's installed network (guarded_fetch.h), else the system
    // resolver and direct connections.
    HostResolver resolve;
    FetchConnector connect;
};

TlsProbe tls_probe(std::string_view host, const TlsProbeOptions& options = {});

}  // namespace kiv::net
