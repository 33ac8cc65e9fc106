// The real `kiv` program's health answer, asked from outside with no token and no Origin: it
// says its parts are bound and its DNS server and proxy listen, and a caller polling it far past
// every rate bucket is never refused.
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "support/kiv_program.h"

namespace kiv {
namespace {

TEST(HealthRoutesProgram, AStrangerPollingTheHealthAnswerIsNeverRefused) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient stranger(started->api_port);
    stranger.keep_alive(true);

    const test::ApiAnswer first = stranger.get("/api/health");
    ASSERT_EQ(first.status, 200) << first.body;
    const Json health = first.json();
    for (const char* bound : {"event_store", "blocklist", "dns", "proxy"})
        EXPECT_EQ(health[bound], true) << bound;
    EXPECT_EQ(health["dns_listening"], true);
    EXPECT_EQ(health["proxy_listening"], true);
    EXPECT_EQ(health["pending_holds"], 0);
    // The same stranger is refused a route that needs the token.
    EXPECT_EQ(stranger.get("/api/stats").status, 401);
    // The smallest bucket takes 12 a minute and the largest 60.
    for (int i = 0; i < 80; ++i) ASSERT_EQ(stranger.get("/api/health").status, 200) << i;

    // A pause opened by hand is counted.
    ASSERT_EQ(started->api->post("/api/money-pause/manual", R"({"note": "rent"})").status, 200);
    EXPECT_EQ(stranger.get("/api/health").json()["pending_holds"], 1);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
