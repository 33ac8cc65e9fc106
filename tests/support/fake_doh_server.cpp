#include "support/fake_doh_server.h"

#include <httplib.h>

#include <ctime>

#include <gtest/gtest.h>

#include "support/httplib_warm_up.h"

namespace kiv::test {
namespace {

constexpr time_t REQUEST_WAIT_SECONDS = 60;

}  // namespace

FakeDohServer::FakeDohServer(const TestTls& tls, Responder responder, std::string_view host)
    : responder_(std::move(responder)),
      server_(std::make_unique<httplib::SSLServer>(tls.server_cert.string().c_str(),
                                                   tls.server_key.string().c_str())),
      host_(host) {
    EXPECT_TRUE(server_->is_valid());
    // One request per connection: the reply closes it, so stopping never waits out an idle
    // keep-alive. The keep-alive time-out also bounds the wait for a fresh connection's first
    // request, so it stays generous: a client that was slow to write it is still answered.
    server_->set_keep_alive_max_count(1);
    server_->set_keep_alive_timeout(REQUEST_WAIT_SECONDS);
    server_->Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({request.path, request.body, request.get_header_value("Content-Type"),
                             request.get_header_value("Accept")});
        }
        DohReply reply = responder_(request.path, request.body);
        if (reply.hold) {
            std::unique_lock lock(mutex_);
            released_cv_.wait(lock, [this] { return released_; });
        }
        response.status = reply.status;
        response.set_content(reply.body, "application/dns-message");
    });
    port_ = server_->bind_to_any_port(host_);
    EXPECT_GT(port_, 0);
    warm_up_httplib();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already accepting.
    while (!server_->is_running()) std::this_thread::yield();
}

FakeDohServer::~FakeDohServer() {
    release();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeDohServer::url(std::string_view path) const {
    const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    return "https://" + host + ":" + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> FakeDohServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t FakeDohServer::count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const SeenRequest& r : seen_) n += r.path == path ? 1 : 0;
    return n;
}

void FakeDohServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

}  // namespace kiv::test
