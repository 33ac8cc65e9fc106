// A fixture for the page looks that ride on the guarded fetch: public sites faked on loopback
// (fake_public_web.h), a proxy in the environment that no look may take, and a clock that each
// test starts far past the last one's, so that tests sharing a process never share the fetch
// window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/fake_clock.h"
#include "support/fake_public_web.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::sense {

class PageLookTest : public testing::Test {
protected:
    void SetUp() override {
        static double start = 2e9;
        start += 1e6;
        clock_.set(start);
        platform::set_environment_default("https_proxy", "http://127.0.0.1:9");
        platform::set_environment_default("HTTPS_PROXY", "http://127.0.0.1:9");
        platform::set_environment_default("http_proxy", "http://127.0.0.1:9");
        tls_ = test::make_test_tls(test::scratch_dir() / "tls");
        web_ = std::make_unique<test::FakePublicWeb>(tls_);
        web_->resolve("shop.kiv.test");
        web_->resolve("land.kiv.test", {{test::FAKE_PUBLIC_ADDRESSES[1]}});
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const test::PageRequestSeen& request : web_->requests()) out.push_back(request.path);
        return out;
    }

    test::FakeClock clock_;
    test::TestTls tls_;
    std::unique_ptr<test::FakePublicWeb> web_;
};

}  // namespace kiv::sense
