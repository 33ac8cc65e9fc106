// A test client for the local API on loopback (cpp-httplib's client): every request gives the
// status, the answer headers and the body, or status 0 when nothing answered. Targets go out as
// written (no re-encoding), so a test can send hostile paths and queries. Reads give up after
// 20 s. One client per thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"

namespace httplib {
class Client;
}

namespace kiv::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ApiAnswer {
    int status = 0;      // 0: no answer (refused, closed, timed out)
    HeaderList headers;  // names as the server wrote them
    std::string body;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
    // The body as JSON; null when it is not JSON.
    Json json() const;
};

class ApiClient {
public:
    explicit ApiClient(int port, std::string host = "127.0.0.1");
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Sent with every later request (the token, a cookie, an Origin); a header given to one
    // request replaces it there.
    void set_header(std::string name, std::string value);
    // Keeps the connection open between requests (off by default).
    void keep_alive(bool on);

    ApiAnswer send(std::string method, std::string target, HeaderList headers = {},
                   std::string body = {}, std::string content_type = "application/json");
    ApiAnswer get(std::string target, HeaderList headers = {});
    ApiAnswer post(std::string target, std::string body = "{}", HeaderList headers = {});
    ApiAnswer del(std::string target, std::string body = {}, HeaderList headers = {});
    ApiAnswer options(std::string target, HeaderList headers = {});

private:
    std::unique_ptr<httplib::Client> client_;
    HeaderList defaults_;
};

}  // namespace kiv::test
