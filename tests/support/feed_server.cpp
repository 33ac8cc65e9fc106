/*
 * Serves fixed answers by path over HTTPS on loopback and counts the requests for each path. A
 * test stores answers with serve(), passes gate_settings() to the code that downloads, and gives
 * it addresses built by url(). Answers and counts are shared with the server's threads under one
 * mutex, so an answer can be swapped between two requests.
 */
#include "support/feed_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include "support/httplib_warm_up.h"

namespace kiv::test {

FeedServer::FeedServer(const TestTls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.server_cert.string().c_str(),
                                                   tls.server_key.string().c_str())) {
    EXPECT_TRUE(server_->is_valid());
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& out) {
        FeedAnswer answer{404, "not here"};
        {
            std::lock_guard lock(mutex_);
            // Counted before the answer is looked up, so a path that gets the 404 shows up in
            // hits() and total_hits() too.
            ++hits_[request.path];
            if (const auto it = answers_.find(request.path); it != answers_.end())
                answer = it->second;
        }
        out.status = answer.status;
        if (!answer.location.empty()) out.set_header("Location", answer.location);
        out.set_content(answer.body, "text/plain");
    });
    // The library's 5 s wait for a request is shorter than a sanitizer build's TLS handshake
    // on a loaded machine: the server would close a connection the loader is still opening.
    server_->set_read_timeout(60, 0);
    server_->set_write_timeout(60, 0);
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    warm_up_httplib();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

FeedServer::~FeedServer() {
    server_->stop();
    thread_.join();
}

void FeedServer::serve(const std::string& path, FeedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

int FeedServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

int FeedServer::total_hits() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [path, n] : hits_) total += n;
    return total;
}

std::string FeedServer::url(std::string_view path) const {
    return "https://" + std::string(TEST_TLS_NAME) + ":" + std::to_string(port_) +
           std::string(path);
}

// Needs the same TestTls the server was built with: its CA file is what lets a client verify this
// server's certificate.
Json FeedServer::gate_settings(const TestTls& tls) const {
    return {{"hosts", Json::array({std::string(TEST_TLS_NAME)})},
            {"addresses", Json::array({"127.0.0.1"})},
            {"resolve", {{std::string(TEST_TLS_NAME), "127.0.0.1"}}},
            {"ca_file", tls.ca_cert.string()}};
}

}  // namespace kiv::test
