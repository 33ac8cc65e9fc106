// The device page's routes through a route table over the real state file and hive: the
// warning rule, the covers' errors as 400s, the answer read after each write, and the two
// switches.
#include "dashboard/device_privacy_routes.h"

#include <gtest/gtest.h>

#include "core/tissue/device_hide.h"
#include "core/tissue/watch_preference.h"

namespace kiv::dashboard {
namespace {

// The tests call the handlers straight from the route table, with no server or socket between. The
// fixture registers the routes, and its send finds the handler, runs it and parses the reply into
// this pair, where status 0 means no route was found and a null body means the reply was not JSON.
// Requests in one test share the saved state, so the rows of a step table depend on their order:
// what an accepted row stores is what later rows and the closing checks meet. Some checks bypass
// the routes and ask the tissue functions what was stored.
struct Answer {
    int status = 0;
    Json body;
};

// GoogleTest builds a new fixture for each test, so the route table is filled afresh in SetUp.
class DevicePrivacyRoutes : public testing::Test {
protected:
    void SetUp() override { add_device_privacy_routes(table_); }

    // Requests are marked as carrying the token, so refusal without one is not exercised here. A
    // null body leaves the request's body empty, which differs from sending {}.
    Answer send(const std::string& method, const std::string& path,
                const Json& body = nullptr) const {
        const RouteTable::Match match = table_.find(method, path);
        EXPECT_EQ(match.found, RouteTable::Found::route) << path;
        // The expectation above records a failure but does not return, and an ASSERT cannot be
        // used in a function that returns a value. This check keeps the handler from being
        // dereferenced when there is none.
        if (match.found != RouteTable::Found::route) return {};
        ApiRequest request{.method = method, .path = path, .with_token = true};
        if (!body.is_null()) request.body = body.dump();
        const ApiReply reply = (*match.handler)(request);
        return {reply.status, parse_json(reply.body).value_or(Json())};
    }

    RouteTable table_;
};

TEST_F(DevicePrivacyRoutes, WritesFollowTheWarningRuleAndTheListsErrors) {
    const std::string confirm =
        "Confirm first. Hiding camera or mic for this site can break calls on that site.";
    // The rows run in order on one list. Camera and mic are refused without the acknowledgement,
    // while location alone passes and creates the entry that the acknowledged camera row then
    // extends. The later refusals must leave that entry alone: pay.shop.example is a subdomain of
    // the listed site, yet it does not count as listed.
    const struct {
        const char* path;
        Json body;
        int status;
        std::string detail;  // empty: answered with the status
    } steps[] = {
        {"/api/device-privacy/hide", {{"host", "shop.example"}, {"camera", true}}, 400, confirm},
        {"/api/device-privacy/hide", {{"host", "shop.example"}, {"mic", true}}, 400, confirm},
        {"/api/device-privacy/hide", {{"host", "shop.example"}, {"location", true}}, 200, ""},
        {"/api/device-privacy/hide",
         {{"host", "shop.example"}, {"camera", true}, {"acknowledged_warning", true}},
         200,
         ""},
        {"/api/device-privacy/hide",
         {{"host", "shop.example"}},
         400,
         "Pick camera, mic, or location"},
        {"/api/device-privacy/hide",
         {{"host", "no such"}, {"location", true}},
         400,
         "Enter a site like example.com"},
        {"/api/device-privacy/unhide",
         {{"host", "pay.shop.example"}},
         400,
         "Site not on your hide list"},
        {"/api/device-privacy/unhide", {{"host", "%%"}}, 400, "Unknown site"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body.dump());
        const Answer answer = send("POST", step.path, step.body);
        EXPECT_EQ(answer.status, step.status) << answer.body.dump();
        if (!step.detail.empty()) {
            // The extra parentheses keep the commas inside the braces from being read as further
            // macro arguments.
            EXPECT_EQ(answer.body, (Json{{"detail", step.detail}}));
        }
    }
    // Two rows were accepted for the same host, so one entry holds both location and camera. Mic
    // stays false because its only request was refused.
    const std::vector<tissue::SiteHide> hides = tissue::list_hides();
    ASSERT_EQ(hides.size(), 1u);
    EXPECT_TRUE(hides[0].camera);
    EXPECT_TRUE(hides[0].location);
    EXPECT_FALSE(hides[0].mic);
}

TEST_F(DevicePrivacyRoutes, EveryAnswerCarriesTheStatusTheCoversAndTheCards) {
    const Answer hid = send("POST", "/api/device-privacy/hide",
                            {{"host", "https://www.shop.example/pay"}, {"location", true}});
    ASSERT_EQ(hid.status, 200) << hid.body.dump();
    // The scheme, the www prefix and the path are stripped, which is why the removal below can
    // name shop.example.
    EXPECT_EQ(hid.body["hides"][0]["host"], "shop.example");
    EXPECT_EQ(hid.body["hide_result"]["needs_browser_restart"], false);
    EXPECT_FALSE(hid.body["hide_result"]["message"].get<std::string>().empty());
    const Answer read = send("GET", "/api/device-privacy");
    ASSERT_EQ(read.status, 200);
    // Only the presence of these keys is checked, since many of the values depend on the machine.
    for (const char* key :
         {"ok", "platform", "camera", "microphone", "screen", "location", "in_use", "locks",
          "watch", "hides", "app_hides", "kiv", "body", "headline", "feeling"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(read.body.contains(key));
    }
    // The answer to the write already shows the list as a later read finds it, so a page can
    // redraw from it without asking again.
    EXPECT_EQ(read.body["hides"], hid.body["hides"]);
    EXPECT_TRUE(read.body["kiv"].contains("decision"));
    EXPECT_FALSE(read.body["headline"].get<std::string>().empty());

    const Answer gone = send("POST", "/api/device-privacy/unhide", {{"host", "shop.example"}});
    ASSERT_EQ(gone.status, 200);
    // With the last cover gone the list is an empty array, neither null nor absent.
    EXPECT_EQ(gone.body["hides"], Json::array());
    const Answer body = send("GET", "/api/body");
    EXPECT_EQ(body.body["ok"], true);
    EXPECT_TRUE(body.body.contains("limbs"));
}

TEST_F(DevicePrivacyRoutes, AnAppComesFromALocalProgramOnly) {
    const std::string confirm =
        "Confirm first. Hiding camera or mic for this app can break calls on that app.";
    const struct {
        Json body;
        int status;
        std::string detail;
    } steps[] = {
        {{{"exe", "rec.exe"}, {"camera", true}}, 400, confirm},
        {{{"exe", "rec.exe"}, {"path", "\\\\server\\share\\rec.exe"}, {"location", true}},
         400,
         "Unknown app"},
        {{{"exe", "rec.exe"}, {"path", "\\\\?\\C:\\Tools\\rec.exe"}, {"location", true}},
         400,
         "Unknown app"},
        {{{"exe", "rec.exe"}, {"path", "C:\\Tools\\..\\rec.exe"}, {"location", true}},
         400,
         "Unknown app"},
        {{{"app_id", "C:\\Tools\\rec.exe"}, {"location", true}}, 400, "Unknown app"},
        {{{"exe", "rec.exe"}}, 400, "Pick scams, trackers, don't block, or a sensor"},
        {{{"exe", "rec.exe"}, {"path", "C:\\Tools\\rec.exe"}, {"location", true}}, 200, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body.dump());
        const Answer answer = send("POST", "/api/device-privacy/app-hide", step.body);
        EXPECT_EQ(answer.status, step.status) << answer.body.dump();
        if (!step.detail.empty()) {
            EXPECT_EQ(answer.body, (Json{{"detail", step.detail}}));
        }
    }
    const Answer read = send("GET", "/api/device-privacy");
    // A single entry shows that none of the refused rows stored anything.
    ASSERT_EQ(read.body["app_hides"].size(), 1u);
    EXPECT_EQ(read.body["app_hides"][0]["path"], "C:\\Tools\\rec.exe");
    // The executable's name is enough to remove an app that was added with a path. Repeating the
    // request finds nothing left and is refused.
    EXPECT_EQ(send("POST", "/api/device-privacy/app-unhide", {{"exe", "rec.exe"}}).status, 200);
    EXPECT_EQ(send("POST", "/api/device-privacy/app-unhide", {{"exe", "rec.exe"}}).body,
              (Json{{"detail", "App not on your hide list"}}));
}

TEST_F(DevicePrivacyRoutes, LocksAskForTheWarningOnlyWhenLocking) {
    // One true flag without the acknowledgement refuses the whole request, even beside a false
    // one, as in the fourth row. False and null flags need no acknowledgement.
    const struct {
        const char* path;
        Json body;
        int status;
    } steps[] = {
        {"/api/device-privacy/chrome-lock", {{"camera_locked", true}}, 400},
        {"/api/device-privacy/chrome-lock", {{"location_locked", true}}, 400},
        {"/api/device-privacy/chrome-lock", {{"camera_locked", false}}, 200},
        {"/api/device-privacy/lock", {{"camera_locked", false}, {"microphone_locked", true}}, 400},
        {"/api/device-privacy/lock",
         {{"camera_locked", nullptr}, {"microphone_locked", nullptr}, {"location_locked", nullptr}},
         200},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body.dump());
        EXPECT_EQ(send("POST", step.path, step.body).status, step.status);
    }
    // Unlocking and null flags leave the watch as it was.
    EXPECT_FALSE(tissue::get_watch_preference().user_enabled_lock_once);
    const Answer locked = send("POST", "/api/device-privacy/chrome-lock",
                               {{"camera_locked", true}, {"acknowledged_warning", true}});
    ASSERT_EQ(locked.status, 200);
    EXPECT_EQ(locked.body["chrome_locks"]["camera_locked"], true);
    EXPECT_EQ(locked.body["chrome_lock_result"]["ok"], true);
    const Answer account = send("POST", "/api/device-privacy/lock",
                                {{"camera_locked", true}, {"acknowledged_warning", true}});
    ASSERT_EQ(account.status, 200);
    // A lock that could not be set is still answered with status 200, so callers must read ok and
    // changed to learn the outcome. Changed names camera alone, the one sensor that was asked for.
    EXPECT_EQ(account.body["ok"], false);  // no consent store here to lock
    EXPECT_EQ(account.body["changed"], (Json{{"camera", false}}));
    // The flag is set by now although the account lock reported no success.
    EXPECT_TRUE(tissue::get_watch_preference().user_enabled_lock_once);
}

TEST_F(DevicePrivacyRoutes, TheSwitchesSaveAndAnswerThePreference) {
    // The field is required here: an empty object is refused instead of falling back to a default.
    EXPECT_EQ(send("POST", "/api/device-privacy/watch", Json::object()).status, 422);
    const Answer off = send("POST", "/api/device-privacy/watch", {{"watch_enabled", false}});
    // The whole preference is compared, so this also shows that the other two fields keep their
    // values when the watch is turned off.
    EXPECT_EQ(off.body, (Json{{"ok", true},
                              {"watch_enabled", false},
                              {"user_enabled_lock_once", false},
                              {"hide_sensors_on_check", true}}));
    EXPECT_EQ(send("POST", "/api/device-privacy/hide-on-check", {{"hide_sensors_on_check", false}})
                  .body["hide_sensors_on_check"],
              false);
    const RouteTable::Match match = table_.find("POST", "/api/device-privacy/hide-on-check");
    ASSERT_EQ(match.found, RouteTable::Found::route);
    // A request with no body at all counts as true, unlike the watch route, which insists on its
    // field. The switch was saved as false just above, so true here is a real change.
    const ApiReply empty = (*match.handler)(ApiRequest{.method = "POST", .with_token = true});
    EXPECT_EQ(parse_json(empty.body).value_or(Json())["hide_sensors_on_check"], true);
}

}  // namespace
}  // namespace kiv::dashboard
