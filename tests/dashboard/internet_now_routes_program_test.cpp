// The real `kiv` program's status board asked from outside: every section answers, the summary
// and the full board differ only in their cuts, and a pause opened by hand turns the board to
// "hang on" with that Check counted.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_keys.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {

const std::vector<std::string> SECTIONS = {
    "ok",    "at",   "overall", "check",      "today",   "quiet",        "surf",
    "games", "apps", "updates", "os_privacy", "privacy", "troubleshoot", "honest_limits"};

TEST(InternetNowRoutesProgram, TheBoardAnswersEverySectionAndCountsAHeldCheck) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    EXPECT_EQ(test::ApiClient(started->api_port).get("/api/internet-now").status, 401);
    for (const char* target : {"/api/internet-now", "/api/internet-now?detail=FULL"}) {
        SCOPED_TRACE(target);
        const test::ApiAnswer answer = api.get(target);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json board = answer.json();
        EXPECT_EQ(test::keys_of(board), SECTIONS);
        EXPECT_EQ(board["check"]["pending"], 0);
        EXPECT_EQ(board["today"]["backed_only"], true);
        EXPECT_EQ(board["honest_limits"].size(), 3u);
        EXPECT_EQ(board["privacy"]["headline"], "You can go. Kiv stays on this PC.");
    }

    const test::ApiAnswer opened = api.post("/api/money-pause/manual", R"({"note": "rent"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const Json board = api.get("/api/internet-now").json();
    EXPECT_EQ(board["check"]["pending"], 1);
    EXPECT_EQ(board["check"]["headline"], "Hang on. Kiv Check.");
    EXPECT_EQ(board["today"]["pending_checks"], 1);
    EXPECT_EQ(board["today"]["lines"][0], "Hang on. Kiv Check.");
    // Not pointed at Kiv under test, so the board asks for the fix first.
    EXPECT_EQ(board["overall"]["needs_you"], true);
    EXPECT_EQ(board["overall"]["pending_checks"], 1);

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
