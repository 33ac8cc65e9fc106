// A loopback stand-in for a transparency log's entries API: it answers every POST and GET with
// the answer the test set, and keeps each request it got. Plain http, or https under a
// throw-away CA when given one (test_tls.h). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_tls.h"

namespace httplib {
class Server;
}

namespace kiv::test {

struct RekorRequest {
    std::string method;
    std::string path;
    std::string content_type;
    std::string accept;
    std::string body;
};

struct RekorAnswer {
    int status = 201;
    std::string body;
    std::string location;  // sent as Location when not empty
};

class FakeRekor {
public:
    explicit FakeRekor(const std::optional<TestTls>& tls = std::nullopt);
    ~FakeRekor();
    FakeRekor(const FakeRekor&) = delete;
    FakeRekor& operator=(const FakeRekor&) = delete;

    void answer(RekorAnswer answer);
    std::vector<RekorRequest> requests() const;

    // http://127.0.0.1:PORT, or https://127.0.0.1:PORT with a CA.
    std::string base_url() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string scheme_;
    int port_ = 0;
    mutable std::mutex mutex_;
    RekorAnswer answer_;
    std::vector<RekorRequest> requests_;
};

}  // namespace kiv::test
