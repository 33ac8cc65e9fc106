/*
 * Serves one settable answer on loopback, whatever the path, and logs the requests it receives.
 * The server thread and the test meet only in the stored answer and the request log, both under
 * the mutex. The constructor returns once the server is accepting, so base_url() can be used at
 * once.
 */
#include "support/fake_rekor.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include "support/httplib_warm_up.h"

namespace kiv::test {

FakeRekor::FakeRekor(const std::optional<TestTls>& tls) {
    // SSLServer derives from Server, so one pointer holds either kind and the rest of the setup is
    // shared.
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>(tls->server_cert.string().c_str(),
                                                       tls->server_key.string().c_str());
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
        scheme_ = "http";
    }
    EXPECT_TRUE(server_->is_valid());
    const auto handle = [this](const httplib::Request& request, httplib::Response& out) {
        RekorAnswer answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({request.method, request.path,
                                 request.get_header_value("Content-Type"),
                                 request.get_header_value("Accept"), request.body});
            // Copied under the same lock that logs the request, so a later answer() call affects
            // only requests logged after it.
            answer = answer_;
        }
        out.status = answer.status;
        if (!answer.location.empty()) out.set_header("Location", answer.location);
        if (!answer.body.empty()) out.set_content(answer.body, "application/json");
    };
    server_->Post(".*", handle);
    server_->Get(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    warm_up_httplib();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

FakeRekor::~FakeRekor() {
    // Stopping makes the listen call return, which lets the join finish.
    server_->stop();
    thread_.join();
}

void FakeRekor::answer(RekorAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<RekorRequest> FakeRekor::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string FakeRekor::base_url() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kiv::test
