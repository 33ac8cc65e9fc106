// A DNS-over-HTTPS resolver on loopback for tests: HTTPS with a test CA, POSTs on any path
// answered by the test's responder on the server's own threads. Records every request.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_tls.h"

namespace httplib {
class SSLServer;
}

namespace kiv::test {

struct DohReply {
    int status = 200;
    std::string body;
    bool hold = false;  // keep the request open until release() (or the server ends)
};

struct SeenRequest {
    std::string path;
    std::string body;
    std::string content_type;
    std::string accept;
};

class FakeDohServer {
public:
    using Responder = std::function<DohReply(const std::string& path, const std::string& body)>;

    FakeDohServer(const TestTls& tls, Responder responder, std::string_view host = "127.0.0.1");
    ~FakeDohServer();
    FakeDohServer(const FakeDohServer&) = delete;
    FakeDohServer& operator=(const FakeDohServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/dns-query") const;
    std::vector<SeenRequest> requests() const;
    std::size_t count(std::string_view path) const;
    // Lets every held request (and every later one) finish with its reply.
    void release();

private:
    Responder responder_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::vector<SeenRequest> seen_;
};

}  // namespace kiv::test
