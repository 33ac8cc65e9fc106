// The glances beside a held moment over real HTTP: the message look reads only the first 800
// characters of the body's text and never logs it, the local intents of a pending pause's own
// host, and the empty intents of a pause that is gone.
#include "dashboard/glance_routes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/pause/pause_opening.h"
#include "support/log_capture.h"
#include "support/pause_recorder.h"
#include "support/running_api.h"

namespace kiv::dashboard {
namespace {

// Both tests start a server in a local variable and call it with the token, running a small table
// of cases against it. The first posts texts that differ in where the telling phrase stands, then
// searches the captured log for what was sent. The second opens a pause before the server starts
// and asks for intents by its id, so the query strings can be built from it.
TEST(GlanceRoutes, TheMessageLookReadsTheFirst800CharactersAndLogsNoneOfThem) {
    test::RunningApi api;
    auto client = api.client(true);
    // Debug level lets even the most detailed lines reach the capture, so the searches at the end
    // cover them too.
    log::set_levels(log::Level::debug);
    test::LogCapture logs;
    const std::string filler(700, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool seen;
    };
    // The first ask ends at character 717, inside the sample of 800. The second starts after 820
    // characters and is missed. Its 120 spaces also show that the cut counts raw characters:
    // folded to one space first, the ask would begin near 701 and be seen.
    const std::vector<Case> cases = {
        {"a code ask inside the sample", filler + " send me the code", true},
        {"the same ask past the sample",
         filler + std::string(120, ' ') + "send me the code " + std::string(1200, 'y'), false},
        {"no text", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ApiAnswer answer =
            client->post("/api/message-glance", Json{{"text", c.text}}.dump());
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json look = answer.json();
        EXPECT_EQ(look["ok"], true);
        EXPECT_EQ(look["seen"], c.seen);
        EXPECT_EQ(look["cloud"], false);
    }
    EXPECT_EQ(client->post("/api/message-glance", R"({"text": 5})").status, 422);
    // Text in a query string is refused by method, and it must stay out of the log as well.
    EXPECT_EQ(client->get("/api/message-glance?text=secret").status, 405);
    EXPECT_FALSE(logs.contains("send me the code"));
    EXPECT_FALSE(logs.contains("secret"));
}

TEST(GlanceRoutes, LocalIntentsComeFromThePendingPausesOwnHost) {
    moment::pause_fakes::PauseRecorder rec;
    const std::optional<moment::MoneyPause> pause = moment::create_pause(
        {.source = "pause_check", .domain = "Shop.Example.", .reason = "gift_card"}, rec.with());
    ASSERT_TRUE(pause);
    test::RunningApi api;
    auto client = api.client(true);
    struct Case {
        std::string query;
        std::string host;
    };
    // Hosts come back in lower case without trailing dots, so Shop.Example. gives shop.example and
    // Other.Example.. gives other.example. A host in the query wins over the pause's own. An
    // unknown id or none at all still answers 200, with an empty host.
    const std::vector<Case> cases = {
        {"?hold_id=" + pause->id, "shop.example"},
        {"?hold_id=" + pause->id + "&host=Other.Example..", "other.example"},
        {"?hold_id=no-such-hold", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const test::ApiAnswer answer = client->get("/api/report/intents" + c.query);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json intents = answer.json();
        EXPECT_EQ(intents["ok"], true);
        EXPECT_EQ(intents["host"], c.host);
        EXPECT_EQ(intents["cloud"], false);
        EXPECT_EQ(intents["inbox"], false);
        if (c.host.empty()) {
            EXPECT_EQ(intents["intents"], Json::array());
        }
    }
}

}  // namespace
}  // namespace kiv::dashboard
