#include "core/trackers/dns/doh_transport.h"

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "support/fake_doh_server.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

// A request that gets no answer within this fails the test.
constexpr double GENEROUS_TIMEOUT_SECONDS = 60;

PostResult post_and_wait(HttpsPoster& poster, const std::string& url) {
    std::promise<PostResult> promise;
    auto future = promise.get_future();
    poster.post(url, "query", [&promise](PostResult r) { promise.set_value(std::move(r)); });
    return future.get();
}

// The fake server closes every connection after one reply, so each post below is a connection
// of its own.
TEST(DohTransport, TheTrustStoreIsReadOnceForAllConnections) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakeDohServer server(tls, [](const std::string&, const std::string&) {
        return test::DohReply{200, "answer"};
    });
    const fs::path roots = test::scratch_dir() / "roots.pem";
    fs::copy_file(tls.ca_cert, roots);
    HttpsPoster poster(
        {.timeout_seconds = GENEROUS_TIMEOUT_SECONDS, .extra_ca_file = roots.string()});
    const PostResult first = post_and_wait(poster, server.url());
    EXPECT_TRUE(first.ok()) << first.status.text();
    EXPECT_EQ(first.value.body, "answer");

    // Later connections never go back to the file.
    fs::remove(roots);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PostResult later = post_and_wait(poster, server.url());
        EXPECT_TRUE(later.ok()) << later.status.text();
        EXPECT_EQ(later.value.status, 200);
    }
    EXPECT_EQ(server.requests().size(), 4u);
    poster.shutdown();

    // A new poster reads its own file: one that is gone trusts nothing of it.
    HttpsPoster without(
        {.timeout_seconds = GENEROUS_TIMEOUT_SECONDS, .extra_ca_file = roots.string()});
    EXPECT_FALSE(post_and_wait(without, server.url()).ok());
    fs::copy_file(tls.ca_cert, roots);
    EXPECT_EQ(post_and_wait(without, server.url()).value.status, 200);
    EXPECT_EQ(server.requests().size(), 5u);
}

}  // namespace
}  // namespace kiv::trackers
