// Public web sites faked on loopback for the guarded page fetch. One HTTPS server (certificate
// from the test CA, valid for every name one label below TEST_TLS_ZONE) and one plain HTTP
// server answer whatever the test set for each path (404 otherwise) and record every request.
// While it lives it is the fetch's network: names resolve only through its table, and the
// connector sends the fake public addresses (FAKE_PUBLIC_ADDRESSES) on port 443 or 80 to these
// servers and refuses every other address, so nothing leaves the machine and the system
// resolver is never asked. One at a time; its members are safe from any thread.
#pragma once

#include <httplib.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "support/test_tls.h"

namespace kiv::test {

inline constexpr std::array<const char*, 3> FAKE_PUBLIC_ADDRESSES = {
    "93.184.216.34", "151.101.65.69", "2606:4700::6810:85e5"};

struct PageRequestSeen {
    bool tls = false;
    std::string host;  // the Host header
    std::string path;
    httplib::Headers headers;
};

class FakePublicWeb {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakePublicWeb(const TestTls& tls);
    ~FakePublicWeb();
    FakePublicWeb(const FakePublicWeb&) = delete;
    FakePublicWeb& operator=(const FakePublicWeb&) = delete;

    // What a path answers, on both servers.
    void on(const std::string& path, Handler handler);
    void page(const std::string& path, std::string body, int status = 200);
    void redirect(const std::string& path, std::string location, int status = 302);

    // Each look-up of `host` takes the next answer of `answers`, the last one for good.
    void resolve(const std::string& host, std::vector<std::vector<std::string>> answers);
    // `host` resolves to the first fake public address.
    void resolve(const std::string& host) { resolve(host, {{FAKE_PUBLIC_ADDRESSES[0]}}); }

    // The HTTPS server's loopback port, where a fake public address on port 443 lands.
    int https_port() const { return https_port_; }

    int lookups(const std::string& host) const;
    std::vector<PageRequestSeen> requests() const;
    // The addresses the fetch asked to connect to, in order, refused ones included.
    std::vector<std::string> connections() const;

private:
    void answer(bool tls, const httplib::Request& request, httplib::Response& out);

    httplib::SSLServer https_;
    httplib::Server http_;
    std::thread https_thread_;
    std::thread http_thread_;
    int https_port_ = 0;
    int http_port_ = 0;
    net::FetchNetwork network_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::vector<std::vector<std::string>>> names_;
    std::map<std::string, int> lookups_;
    std::vector<PageRequestSeen> requests_;
    std::vector<std::string> connections_;
};

}  // namespace kiv::test
