#include "core/net/feed_download.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/public_fetch.h"
#include "platform/environment.h"
#include "support/httplib_warm_up.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::net {
namespace {

constexpr std::string_view LIST = "0.0.0.0 ads.example\n0.0.0.0 tracker.example\n";

// An HTTPS feed server on 127.0.0.1 under a throw-away CA, recording the path and User-Agent
// of every request it reads.
class FeedServer {
public:
    explicit FeedServer(const test::TestTls& tls)
        : server_(tls.server_cert.string().c_str(), tls.server_key.string().c_str()) {
        EXPECT_TRUE(server_.is_valid());
        server_.set_keep_alive_max_count(1);
        server_.Get("/list.txt", [this](const httplib::Request& request, httplib::Response& out) {
            seen(request);
            out.set_content(std::string(LIST), "text/plain");
        });
        server_.Get("/missing", [this](const httplib::Request& request, httplib::Response& out) {
            seen(request);
            out.status = 404;
            out.set_content("gone", "text/plain");
        });
        server_.Get("/big", [this](const httplib::Request& request, httplib::Response& out) {
            seen(request);
            out.set_content(std::string(4096, 'x'), "text/plain");
        });
        // No length up front: the cap has to hold while the body streams.
        server_.Get("/big-chunked",
                    [this](const httplib::Request& request, httplib::Response& out) {
                        seen(request);
                        out.set_chunked_content_provider(
                            "text/plain", [](std::size_t, httplib::DataSink& sink) {
                                const std::string chunk(1024, 'x');
                                for (int i = 0; i < 4; ++i) sink.write(chunk.data(), chunk.size());
                                sink.done();
                                return true;
                            });
                    });
        const auto redirect = [this](const char* path, std::string location) {
            server_.Get(path,
                        [this, location](const httplib::Request& request, httplib::Response& out) {
                            seen(request);
                            out.status = 302;
                            if (!location.empty()) out.set_header("Location", location);
                        });
        };
        redirect("/hop", "/list.txt");
        redirect("/away", "https://lists.elsewhere.example/list.txt");
        redirect("/to-plain", "http://127.0.0.1/list.txt");
        redirect("/loop", "/loop");
        redirect("/nowhere", "");
        port_ = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0);
        test::warm_up_httplib();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~FeedServer() {
        server_.stop();
        thread_.join();
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
        return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
    }
    int port() const { return port_; }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> agents() const {
        std::lock_guard lock(mutex_);
        return agents_;
    }
    std::vector<std::string> hosts() const {
        std::lock_guard lock(mutex_);
        return hosts_;
    }

private:
    void seen(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
        agents_.push_back(request.get_header_value("User-Agent"));
        hosts_.push_back(request.get_header_value("Host"));
    }

    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    std::vector<std::string> agents_;
    std::vector<std::string> hosts_;
};

// Answers every name with `addresses`, and counts the questions.
HostResolver resolving_to(std::vector<std::string> addresses, int* asked) {
    return [addresses = std::move(addresses), asked](const std::string&) {
        ++*asked;
        return Result<std::vector<std::string>>{Status::success(), addresses};
    };
}

class FeedDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        // A proxy in the environment would make every download below fail: none is taken.
        platform::set_environment_default("https_proxy", "http://127.0.0.1:9");
        platform::set_environment_default("HTTPS_PROXY", "http://127.0.0.1:9");
        tls_ = test::make_test_tls(test::scratch_dir() / "tls");
        server_ = std::make_unique<FeedServer>(tls_);
        options_.widening = {{"127.0.0.1"}, {"127.0.0.1"}};
        options_.extra_ca_file = tls_.ca_cert.string();
        options_.timeout_seconds = 30;
    }

    test::TestTls tls_;
    std::unique_ptr<FeedServer> server_;
    FeedFetchOptions options_;
};

TEST_F(FeedDownloadTest, FetchesAnAllowedFeedAsABrowser) {
    const FeedDownload download = fetch_feed(server_->url("/list.txt"), options_);
    ASSERT_TRUE(download.ok) << download.error << ": " << download.detail;
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, LIST);
    EXPECT_EQ(download.final_url, server_->url("/list.txt"));
    EXPECT_EQ(download.error, "");
    EXPECT_EQ(server_->agents(), std::vector<std::string>{std::string(BROWSER_UA)});
}

TEST_F(FeedDownloadTest, ConnectsANameOnlyToTheAddressItWasVettedAt) {
    const std::string name(test::TEST_TLS_NAME);
    int asked = 0;
    options_.widening.hosts = {name};
    // The machine's resolver knows nothing of the name: only the pin can reach the server.
    options_.widening.resolve = resolving_to({"127.0.0.1"}, &asked);
    const FeedDownload download = fetch_feed(server_->url("/hop", name), options_);
    ASSERT_TRUE(download.ok) << download.error << ": " << download.detail;
    EXPECT_EQ(download.body, LIST);
    EXPECT_EQ(download.final_url, server_->url("/list.txt", name));
    const std::string host_header = name + ":" + std::to_string(server_->port());
    EXPECT_EQ(server_->hosts(), (std::vector<std::string>{host_header, host_header}));
    EXPECT_EQ(asked, 2);  // vetted again on the redirect's hop
}

TEST_F(FeedDownloadTest, RefusesANameThatResolvesToALocalAddress) {
    const std::string name(test::TEST_TLS_NAME);
    int asked = 0;
    options_.widening.hosts = {name};
    for (const char* address : {"127.0.0.1", "10.0.0.5", "::1", "fd00::5"}) {
        SCOPED_TRACE(address);
        // Admitting the server's own address does not admit a name that points elsewhere.
        options_.widening.resolve = resolving_to({"127.0.0.1", address}, &asked);
        options_.widening.addresses = std::string_view(address) == "127.0.0.1"
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{"127.0.0.1"};
        EXPECT_EQ(fetch_feed(server_->url("/list.txt", name), options_).error,
                  "private_or_local_ip");
    }
    EXPECT_TRUE(server_->paths().empty());
}

TEST_F(FeedDownloadTest, FollowsARedirectOnlyAfterGatingItsTarget) {
    const FeedDownload hop = fetch_feed(server_->url("/hop"), options_);
    ASSERT_TRUE(hop.ok) << hop.error << ": " << hop.detail;
    EXPECT_EQ(hop.body, LIST);
    EXPECT_EQ(hop.final_url, server_->url("/list.txt"));

    const FeedDownload away = fetch_feed(server_->url("/away"), options_);
    EXPECT_FALSE(away.ok);
    EXPECT_EQ(away.error, "feed_host_not_allowed");
    EXPECT_EQ(away.final_url, "https://lists.elsewhere.example/list.txt");
    EXPECT_EQ(away.body, "");

    EXPECT_EQ(fetch_feed(server_->url("/to-plain"), options_).error, "https_only");
    EXPECT_EQ(fetch_feed(server_->url("/nowhere"), options_).error, "redirect_missing");

    options_.max_hops = 3;
    EXPECT_EQ(fetch_feed(server_->url("/loop"), options_).error, "too_many_hops");
    const std::vector<std::string> looped(3, "/loop");
    const auto paths = server_->paths();
    EXPECT_EQ(std::vector<std::string>(paths.end() - 3, paths.end()), looped);
}

TEST_F(FeedDownloadTest, RefusesHostsTheGateRefusesBeforeSendingAnything) {
    FeedFetchOptions not_listed = options_;
    not_listed.widening.hosts.clear();
    EXPECT_EQ(fetch_feed(server_->url("/list.txt"), not_listed).error, "feed_host_not_allowed");

    FeedFetchOptions loopback_not_admitted = options_;
    loopback_not_admitted.widening.addresses.clear();
    EXPECT_EQ(fetch_feed(server_->url("/list.txt"), loopback_not_admitted).error,
              "private_or_local_ip");

    EXPECT_TRUE(server_->paths().empty());
}

TEST_F(FeedDownloadTest, RefusesABodyOverTheCapInsteadOfCuttingIt) {
    options_.max_body = 4000;
    for (const char* path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        const FeedDownload download = fetch_feed(server_->url(path), options_);
        EXPECT_FALSE(download.ok);
        EXPECT_EQ(download.error, "body_too_large");
        EXPECT_EQ(download.body, "");
    }
    options_.max_body = 4096;
    EXPECT_TRUE(fetch_feed(server_->url("/big"), options_).ok);
}

TEST_F(FeedDownloadTest, CountsAnErrorStatusAsAFailure) {
    const FeedDownload download = fetch_feed(server_->url("/missing"), options_);
    EXPECT_FALSE(download.ok);
    EXPECT_EQ(download.status, 404);
    EXPECT_EQ(download.error, "http_error");
    EXPECT_EQ(download.body, "");
}

TEST_F(FeedDownloadTest, VerifiesTheServerAgainstTrustedRootsOnly) {
    options_.extra_ca_file.clear();
    const FeedDownload download = fetch_feed(server_->url("/list.txt"), options_);
    EXPECT_FALSE(download.ok);
    EXPECT_EQ(download.error, "SSLError");
    EXPECT_FALSE(download.detail.empty());
}

}  // namespace
}  // namespace kiv::net
