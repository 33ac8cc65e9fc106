// A loopback HTTPS server of block lists under a throw-away CA (test_tls.h), reached as
// TEST_TLS_NAME through the feed gate's test widening. Each path answers what the test set for
// it (a 404 otherwise); it counts the requests of every path. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/json.h"
#include "support/test_tls.h"

namespace httplib {
class SSLServer;
}

namespace kiv::test {

struct FeedAnswer {
    int status = 200;
    std::string body;
    std::string location;  // for a redirect
};

class FeedServer {
public:
    explicit FeedServer(const TestTls& tls);
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    void serve(const std::string& path, FeedAnswer answer);
    void serve(const std::string& path, std::string body) { serve(path, {200, std::move(body)}); }
    int hits(const std::string& path) const;
    int total_hits() const;

    // https://feeds.kiv.test:PORT/path
    std::string url(std::string_view path) const;
    int port() const { return port_; }

    // The settings' `testing.feed_gate` map that lets a loader reach this server and trust its
    // CA, resolving only its name.
    Json gate_settings(const TestTls& tls) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, FeedAnswer> answers_;
    std::map<std::string, int> hits_;
};

}  // namespace kiv::test
