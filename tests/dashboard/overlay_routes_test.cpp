// The overlay's routes through a route table on the process's own overlay: each toggle answers
// the state it made, and the action words change what they name and nothing else.
#include "dashboard/overlay_routes.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

Json call(const std::string& method, const std::string& path, const std::string& body = {}) {
    RouteTable table;
    add_overlay_routes(table);
    const RouteTable::Match match = table.find(method, path);
    EXPECT_EQ(match.found, RouteTable::Found::route) << path;
    if (match.found != RouteTable::Found::route) return nullptr;
    ApiRequest request;
    request.method = method;
    request.path = path;
    request.with_token = true;
    request.body = body;
    const ApiReply reply = (*match.handler)(request);
    EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
    return parse_json(reply.body).value_or(Json());
}

TEST(OverlayRoutes, EachCallMovesTheOverlayAndAnswersItsState) {
    struct Step {
        const char* method;
        const char* path;
        const char* body;
        const char* mode;    // the overlay's mode afterwards
        const char* action;  // the action route's answer; null for the others
    };
    // The edge bar is off in a fresh state file, so a dismissed menu still collapses to the bar
    // and nothing but the toggles brings the bar back.
    const Step steps[] = {
        {"GET", "/api/overlay/state", "", "hidden", nullptr},
        {"POST", "/api/overlay/toggle-bar", "", "bar", nullptr},
        {"POST", "/api/overlay/toggle-menu", "", "hidden", nullptr},
        {"POST", "/api/overlay/expand-menu", "", "menu", nullptr},
        {"POST", "/api/overlay/action", "", "menu", ""},
        {"POST", "/api/overlay/action", R"({"action": "unheard"})", "menu", "unheard"},
        {"POST", "/api/overlay/action", R"({"action": "  DISMISS "})", "bar", "dismiss"},
        {"POST", "/api/overlay/action", R"({"action": "dismiss"})", "bar", "dismiss"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.path) + " " + step.body);
        const Json answer = call(step.method, step.path, step.body);
        if (step.action != nullptr) {
            EXPECT_EQ(answer, (Json{{"ok", true}, {"action", step.action}}));
        } else {
            EXPECT_EQ(answer.value("ok", false), true);
            EXPECT_EQ(answer.value("line", ""), "You're good");
            EXPECT_TRUE(answer.contains("check") && answer.contains("sensors"));
        }
        EXPECT_EQ(call("GET", "/api/overlay/state").value("mode", ""), step.mode);
    }
}

}  // namespace
}  // namespace kiv::dashboard
