// One request Kiv makes to an outside service it names itself (a domain registry, the
// reputation service), as the looks that ask them hand it to the guarded fetch engine. The
// engine vets and pins every address, keeps to https, caps hops and sizes; tests fake it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::net {

struct ServiceRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    double timeout_seconds = 8.0;
    // The URL carries a secret: it never appears in a log or an error text, and redirects stay
    // on its host.
    bool carries_secret = false;
};

struct ServiceReply {
    long status = 0;      // 0 when the exchange failed
    std::string body;     // cut to the engine's size cap
    std::string failure;  // the kind of failure; never the URL
};

using ServiceGet = std::function<ServiceReply(const ServiceRequest&)>;

// Sends the request through the guarded fetch engine: https only, the deny list and pinned
// addresses on every hop, at most SERVICE_HOPS requests and SERVICE_BODY bytes, no page-level
// redirects, and a URL with a secret never redirected to another host. Blocking: workers only.
inline constexpr int SERVICE_HOPS = 3;
inline constexpr std::size_t SERVICE_BODY = 512 * 1024;
ServiceReply service_get(const ServiceRequest& request);

}  // namespace kiv::net
