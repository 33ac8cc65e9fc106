// The real `kiv` program's Ask Kiv asked from outside: the settings' explainer switch refuses it,
// a payment held by hand is explained from its own hold, and a site with no hold of its own is
// never answered from another's.
#include <csignal>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/kiv_program.h"

namespace kiv {
namespace {

constexpr std::string_view CLOSE = "This site is not trusted. Go on if you started this.";

TEST(AskRoutesProgram, TheExplainerSwitchRefusesAsk) {
    std::optional<test::StartedKiv> started = test::start_kiv("explainer:\n  enabled: false\n");
    ASSERT_TRUE(started);
    const test::ApiAnswer refused = started->api->post("/api/money-assist", "{}");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.json(), (Json{{"detail", "Explainer disabled"}}));
    started->program->signal(SIGTERM);
    EXPECT_EQ(started->program->exit_status(), 0) << started->program->output();
}

TEST(AskRoutesProgram, AHeldPaymentIsExplainedFromItsOwnHold) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    const test::ApiAnswer idle = api.post("/api/money-assist", "");
    ASSERT_EQ(idle.status, 200) << idle.body;
    EXPECT_EQ(idle.json()["source"], "idle");

    // A pause started by hand has no host: a question about no site in particular takes it.
    const test::ApiAnswer opened = api.post("/api/money-pause/manual", R"({"note": "rent"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string plain = opened.json()["hold"].value("plain", "");
    ASSERT_FALSE(plain.empty()) << opened.body;

    const test::ApiAnswer answer = api.post(
        "/api/money-assist", Json{{"message", "is it safe?"}, {"history", Json::array()}}.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json asked = answer.json();
    EXPECT_EQ(asked["source"], "ask_kiv");
    EXPECT_EQ(asked["domain"], "");
    const std::string reply = asked.value("reply", "");
    EXPECT_TRUE(reply.starts_with("Kiv hung on this moment. ")) << reply;
    EXPECT_NE(reply.find(plain), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with(CLOSE)) << reply;
    EXPECT_EQ(asked["facts"]["surface"], opened.json()["hold"]["check_surface"]);
    EXPECT_EQ(asked["messages"][0]["content"], reply);

    const test::ApiAnswer other =
        api.post("/api/money-assist", R"({"domain": "someone-else.example"})");
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_EQ(other.json()["source"], "idle");
    EXPECT_EQ(other.json()["domain"], "someone-else.example");

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
