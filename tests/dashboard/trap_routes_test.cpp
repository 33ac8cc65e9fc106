// The trap's settings through a route table on the real state file.
#include "dashboard/trap_routes.h"

#include <string>

#include <gtest/gtest.h>

#include "core/moment/decide/miss_learn.h"
#include "core/persist/app_state.h"

namespace kiv::dashboard {
namespace {

// What a route answered. A reply body that does not parse is kept as a null Json, so a comparison
// on it fails instead of throwing.
struct Answer {
    int status = 0;
    Json body;
};

// Builds a fresh route table for each call, so only the saved state carries over from one post to
// the next.
Answer post(const std::string& path, const std::string& body) {
    RouteTable table;
    add_trap_routes(table);
    const RouteTable::Match match = table.find("POST", path);
    EXPECT_EQ(match.found, RouteTable::Found::route);
    ApiRequest request;
    request.method = "POST";
    request.path = path;
    request.with_token = true;
    request.body = body;
    const ApiReply reply = (*match.handler)(request);
    return {reply.status, parse_json(reply.body).value_or(Json())};
}

// The order of the cases matters, since they share one stored value. "LOOK" stores "look", the
// empty object then brings it back to "full", and the three refused bodies must leave "full" in
// place. An unknown word gives 400, a wrong JSON type 422.
TEST(TrapRoutes, TheLookDepthIsLookOrFull) {
    const struct {
        const char* body;
        int status;
        const char* stored;
    } cases[] = {{R"({"depth": "LOOK"})", 200, "look"},
                 {R"({})", 200, "full"},
                 {R"({"depth": "deep"})", 400, "full"},
                 {R"({"depth": 3})", 422, "full"},
                 {R"([])", 422, "full"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Answer answer = post("/api/trap/glance-depth", c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body.dump();
        // Reads the saved state instead of the reply, which also shows that a refused body wrote
        // nothing.
        EXPECT_EQ(persist::get(persist::state::TRAP_LOOK_DEPTH), c.stored);
    }
}

TEST(TrapRoutes, ForgettingASiteCountsItFamiliar) {
    // Blanks pass as a non-empty string and are refused with 400 once trimmed, while an empty
    // string is already refused with 422.
    EXPECT_EQ(post("/api/trap/forget", R"({"domain": "   "})").status, 400);
    EXPECT_EQ(post("/api/trap/forget", R"({"domain": ""})").status, 422);
    // The name is trimmed, lowercased and loses its final dot before use, so the familiar count
    // below is found under "shop.example".
    const Answer forgot = post("/api/trap/forget", R"({"domain": " Shop.Example. "})");
    ASSERT_EQ(forgot.status, 200);
    EXPECT_EQ(forgot.body, (Json{{"ok", true}, {"domain", "shop.example"}, {"learned", true}}));
    EXPECT_GT(moment::familiar_count("shop.example"), 0);
}

}  // namespace
}  // namespace kiv::dashboard
