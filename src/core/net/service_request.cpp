/*
 * Turns a ServiceRequest into one blocking call of the fetch engine and folds the outcome into a
 * ServiceReply. The engine can report failure in the outer Result or in the FetchResult inside it;
 * either way only `failure` is filled and the status stays 0.
 */
#include "core/net/service_request.h"
#include "core/net/guarded_fetch.h"

namespace kiv::net {

// Holds the fetch engine's door for requests to the services Kiv names itself.
class ServiceFetch {
public:
    static ServiceReply get(const ServiceRequest& request) {
        std::vector<HeaderField> headers;
        // The fields are views into `request.headers`, not copies, so the request must stay alive
        // and unchanged until the fetch returns.
        for (const auto& [name, value] : request.headers) headers.push_back({name, value});
        const Result<FetchResult> fetched = fetch(request.url, FetchDoor(),
                                                  {.max_hops = SERVICE_HOPS,
                                                   .max_body = SERVICE_BODY,
                                                   .timeout_seconds = request.timeout_seconds,
                                                   .headers = std::move(headers),
                                                   .page_redirects = false,
                                                   .same_host = request.carries_secret});
        if (!fetched.ok()) return {.failure = fetched.status.detail};
        const FetchResult& result = fetched.value;
        if (!result.ok) return {.failure = result.error};
        return {.status = result.status, .body = result.body};
    }
};

ServiceReply service_get(const ServiceRequest& request) { return ServiceFetch::get(request); }

}  // namespace kiv::net
