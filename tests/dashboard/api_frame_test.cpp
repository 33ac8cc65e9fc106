// The API frame over real HTTP on loopback: the guard's refusals, the cross-origin rule and its
// preflights, the no-cache rule on refusals, 404 against 405, a failing handler, the logs, a
// taken port and a stop with a keep-alive connection open.
#include "dashboard/api_frame.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/persist/loopback.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/protection/https_stop.h"
#include "dashboard/api.h"
#include "support/log_capture.h"
#include "support/port_holder.h"
#include "support/running_api.h"
#include "support/test_data.h"

namespace kiv::test {
namespace {

// The full value expected on the UI paths. It differs from the plain "no-store" that the guard
// puts on other API answers.
constexpr const char* NO_CACHE = "no-store, no-cache, must-revalidate, max-age=0";

TEST(ApiFrameGuard, RefusesOverHttpWithTheGuardsShapes) {
    RunningApi api;
    const std::string port = std::to_string(api.port());
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        HeaderList headers;
        int status;
        const char* error;  // the guard's text; empty when the frame answered
    };
    const std::string token = api.token();
    // The two refused writes carry the right token, so their 403 can only be about the origin. The
    // right address with the wrong port is still a foreign host. The last case shows that the
    // token is also taken from an Authorization header, and that a read needs no Origin.
    const Case cases[] = {
        {"foreign host",
         "GET",
         "/api/ui-rev",
         {{"Host", "evil.example:" + port}},
         400,
         "Host not allowed"},
        {"host on another port", "GET", "/", {{"Host", "127.0.0.1:1"}}, 400, "Host not allowed"},
        {"dot segment", "GET", "/static/%2e%2e/secret", {}, 400, "Bad request"},
        {"no token", "GET", "/api/session-token", {}, 401, "Unauthorized"},
        {"wrong token",
         "GET",
         "/api/session-token",
         {{"X-Kiv-Token", "not-the-token"}},
         401,
         "Unauthorized"},
        // The open-suffix rule is for the static folder only.
        {"api path ending in .js", "GET", "/api/session-token.js", {}, 401, "Unauthorized"},
        {"api path ending in .png", "GET", "/api/rules/x.png", {}, 401, "Unauthorized"},
        {"write from a foreign origin",
         "POST",
         "/api/ui/session",
         {{"X-Kiv-Token", token}, {"Origin", "https://evil.example"}},
         403,
         "Origin not allowed"},
        {"write with no origin",
         "POST",
         "/api/ui/session",
         {{"X-Kiv-Token", token}},
         403,
         "Origin not allowed"},
        {"static file without token", "GET", "/static/missing.js", {}, 404, ""},
        {"token as bearer",
         "GET",
         "/api/session-token",
         {{"Authorization", "Bearer " + token}},
         200,
         ""},
    };
    auto client = api.client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes get an empty JSON object as their body and reads get none, so no case is refused
        // for a missing body.
        const ApiAnswer answer =
            client->send(c.method, c.target, c.headers, c.method == "POST" ? "{}" : "");
        EXPECT_EQ(answer.status, c.status);
        if (*c.error) {
            // Only a missing token has a hint: the other refusals are not the caller's to mend.
            Json expected{{"ok", false}, {"error", c.error}};
            if (c.status == 401) expected["hint"] = std::string(persist::MISSING_TOKEN_HINT);
            EXPECT_EQ(answer.json(), expected);
            // Checked on the guard's refusals, which are answered before a route could add headers
            // of its own.
            EXPECT_EQ(answer.header("X-Frame-Options"), "DENY");
        }
    }
}

TEST(ApiFrameGuard, CountsRateBucketsApartForCallersWithAndWithoutTheToken) {
    RunningApi api;
    auto stranger = api.client();
    auto person = api.client(true);
    // /api/alerts takes 40 a minute; a page without the token uses its own 40 up.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(stranger->get("/api/alerts").status, 401) << i;
    // This is the 41st call of the minute. The 40 refused calls were counted although they got
    // nothing, and the rate refusal now takes the place of the 401.
    EXPECT_EQ(stranger->get("/api/alerts").status, 429);
    EXPECT_EQ(stranger->get("/api/alerts").json()["error"], "Too many requests");
    // The person's own window still gets through to the route.
    EXPECT_EQ(person->get("/api/alerts").status, 200);
}

TEST(ApiFrameCors, AnswersPreflightsFromTheTwoOriginsAndRefusesOthers) {
    RunningApi api;
    const std::string port = std::to_string(api.port());
    struct Case {
        std::string origin;
        bool allowed;
    };
    // The port is part of an origin, so the right address on port 1 is refused like a foreign
    // site. "null" is what browsers send for a page without an origin of its own, such as a
    // sandboxed frame, and it must not match.
    const Case cases[] = {
        {"http://127.0.0.1:" + port, true},
        {"http://localhost:" + port, true},
        {"https://evil.example", false},
        {"http://127.0.0.1:1", false},
        {"null", false},
    };
    auto client = api.client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        // No token: a preflight never reaches the guard.
        const ApiAnswer answer =
            client->options("/api/quit", {{"Origin", c.origin},
                                          {"Access-Control-Request-Method", "POST"},
                                          {"Access-Control-Request-Headers", "x-kiv-token"}});
        if (c.allowed) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), c.origin);
            EXPECT_TRUE(answer.header("Access-Control-Allow-Methods")->find("POST") !=
                        std::string::npos);
            // The answer names the header that was asked for. Without it a browser would not send
            // the token header in the real request that follows.
            EXPECT_EQ(answer.header("Access-Control-Allow-Headers"), "x-kiv-token");
        } else {
            EXPECT_EQ(answer.status, 400);
            // Besides the 400 status, a refused preflight carries no permission headers, and those
            // headers are what a browser goes by.
            EXPECT_FALSE(answer.header("Access-Control-Allow-Origin"));
            EXPECT_FALSE(answer.header("Access-Control-Allow-Methods"));
        }
        // Checked for allowed origins as well: without this header a browser does not let a page
        // on another origin read answers to requests sent with cookies.
        EXPECT_FALSE(answer.header("Access-Control-Allow-Credentials"));

        // Ordinary answers, refusals too, are readable by the allowed origins only.
        const ApiAnswer refused = client->get("/api/session-token", {{"Origin", c.origin}});
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.header("Access-Control-Allow-Origin").has_value(), c.allowed);
    }
}

TEST(ApiFrameNoCache, MarksUiPathsEvenWhenTheGuardRefuses) {
    RunningApi api;
    auto client = api.client();
    const std::string foreign_host = "evil.example:" + std::to_string(api.port());
    // Two pages, one API path and one static file. The foreign host makes the guard answer before
    // any route runs, so the no-cache headers cannot come from the routes.
    for (const char* target : {"/", "/verify", "/api/ui-rev", "/static/app.css"}) {
        SCOPED_TRACE(target);
        const ApiAnswer answer = client->get(target, {{"Host", foreign_host}});
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.header("Cache-Control"), NO_CACHE);
        // The guard sets a Cache-Control of its own, so the UI rule has to replace that header.
        // Adding a second one would leave two rules in the same answer.
        EXPECT_EQ(answer.header_count("Cache-Control"), 1u);
        EXPECT_EQ(answer.header("Pragma"), "no-cache");
        EXPECT_EQ(answer.header("Expires"), "0");
    }
    // Other API answers keep the guard's own rule.
    EXPECT_EQ(client->get("/api/session-token").header("Cache-Control"), "no-store");
}

TEST(ApiFrameRoutes, Answers404And405AndAFailingHandler500WithoutLoggingTheQuery) {
    // The real table is built first and two test routes are added to it. This has to happen before
    // the API starts, because the table is moved into it.
    dashboard::RouteTable routes = dashboard::build_route_table();
    routes.add("GET", "/api/broken", [](const dashboard::ApiRequest&) -> dashboard::ApiReply {
        throw std::runtime_error("broken on purpose");
    });
    // Echoes what the handler was given, so the test can see the request from the route's side.
    routes.add("DELETE", "/api/echo", [](const dashboard::ApiRequest& request) {
        return dashboard::json_reply(
            Json{{"body", request.body}, {"with_token", request.with_token}});
    });
    RunningApi api({.routes = std::move(routes)});
    LogCapture logs;
    auto client = api.client(true);
    // The path exists under another method, so the answer is 405. A path that is in the table
    // under no method gets 404.
    EXPECT_EQ(client->get("/api/quit").status, 405);
    EXPECT_EQ(client->get("/api/quit").json(), (Json{{"detail", "Method Not Allowed"}}));
    EXPECT_EQ(client->get("/api/nothing-here").status, 404);
    EXPECT_EQ(client->post("/static/app.css").status, 405);
    // The server reads DELETE bodies, and the guard's token verdict reaches the route.
    const ApiAnswer echoed = client->del("/api/echo", R"({"domain":"example.com"})");
    EXPECT_EQ(echoed.json(), (Json{{"body", R"({"domain":"example.com"})"}, {"with_token", true}}));
    // A method the server does not know never reaches the frame.
    EXPECT_EQ(client->send("BREW", "/api/quit").status, 400);

    // The query holds two marker words. The log line must name the method, the path and the
    // exception's text, and must stop before the question mark.
    const ApiAnswer broken = client->get("/api/broken?boot=secret-code&q=private");
    EXPECT_EQ(broken.status, 500);
    EXPECT_TRUE(logs.contains("Route failed: GET /api/broken: broken on purpose"));
    EXPECT_FALSE(logs.contains("secret-code"));
    EXPECT_FALSE(logs.contains("private"));
}

TEST(ApiFrameLogs, NeverCarryTheTokenABootCodeACookieOrAQuery) {
    // Capture begins before the API is built, so lines written while it starts are searched too.
    LogCapture logs;
    RunningApi api;
    auto client = api.client(true);
    // The code is minted in this process, which the API shares, so the request below is a real
    // sign-in and answers with a redirect and a session cookie.
    const std::string code = persist::mint_boot_code();
    const ApiAnswer boot = client->get("/?boot=" + code + "&tab=secret-tab");
    ASSERT_EQ(boot.status, 302);
    const std::string cookie = boot.header("Set-Cookie").value();
    // Keeps "name=value" and drops the attributes after the first semicolon. The search below then
    // takes the part after the first equals sign, so that the bare value is looked for.
    const std::string session = cookie.substr(0, cookie.find(';'));
    // Sends the session cookie back, so that its value has a chance to reach a log line. The calls
    // after it do the same for marker words in the queries of a page and of an unknown path.
    client->get("/api/session-token", {{"Cookie", session}});
    client->get("/blocked?host=example.com&category=secret-category");
    client->post("/api/ui/session/close");
    client->get("/api/nothing?q=secret-query");
    const std::string text = logs.text();
    // An empty secret would be found at position 0 and fail the check, so a cookie without a value
    // cannot slip through as not logged.
    for (const std::string& secret :
         {api.token(), code, session.substr(session.find('=') + 1), std::string("secret-tab"),
          std::string("secret-category"), std::string("secret-query")}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
}

TEST(ApiInit, BindsThePartsConfiguresTheGuardAndTheAdsFlag) {
    LogCapture logs;
    auto lists = std::make_shared<trackers::BlocklistManager>(Json::object());
    // The category is switched off while the flag is set on, so the two disagree. The flag can be
    // off at the end only if init_api carried the category over to it.
    ASSERT_TRUE(lists->toggle_category("ads_trackers", false));
    trackers::https_stop::set_ads_on(true);
    dashboard::init_api(
        {.config = std::make_shared<const core::EngineConfig>(Json{{"dashboard_port", 18765}}),
         .blocklist = lists});
    EXPECT_TRUE(logs.contains("[INFO] dashboard_api: Kiv API initialized with core components"));
    EXPECT_EQ(dashboard::bound_parts()->blocklist, lists);
    EXPECT_FALSE(persist::get_token().empty());
    EXPECT_EQ(persist::allowed_origins(),
              (std::vector<std::string>{"http://127.0.0.1:18765", "http://localhost:18765"}));
    EXPECT_FALSE(trackers::https_stop::status().ads_on);
    // The link a person opens uses the configured port too, and so matches the first allowed
    // origin.
    EXPECT_TRUE(dashboard::boot_url().starts_with("http://127.0.0.1:18765/?boot="));

    // No port in the settings: the dashboard's own default.
    dashboard::init_api({});
    EXPECT_EQ(persist::allowed_origins().front(), "http://127.0.0.1:8000");
}

TEST(ApiServer, ReportsATakenPortAndNeverStarts) {
    // Another program on the port, even one that shares ports, keeps the API off it.
    PortHolder holder("127.0.0.1", 0, {.tcp = true, .reuse_address = true, .reuse_port = true});
    ASSERT_TRUE(holder.ok());
    std::string failure;
    // The failure text is read as soon as start returns, with no wait, so the callback has to have
    // run by then. A server object comes back even when the port is taken, and it is asked whether
    // it started.
    auto server = dashboard::ApiServer::start(
        "127.0.0.1", holder.port(), [&](std::string text) { failure = std::move(text); },
        std::make_shared<const dashboard::ApiFrame>(scratch_dir() / "static"));
    EXPECT_FALSE(server->started());
    EXPECT_NE(failure.find("could not listen on 127.0.0.1:" + std::to_string(holder.port())),
              std::string::npos)
        << failure;
    // Joining a server that did not start must also finish, so callers can stop every server in
    // the same way.
    EXPECT_TRUE(server->join_for(1.5));
}

TEST(ApiServer, StopsWithinTheJoinWhileAKeepAliveConnectionIsOpen) {
    auto api = std::make_unique<RunningApi>();
    auto client = api->client();
    client->keep_alive(true);
    ASSERT_EQ(client->get("/api/ui-rev").status, 200);
    ASSERT_EQ(client->get("/api/ui-rev").status, 200);  // the same connection stays open
    // The client still holds its idle connection here. A stop that waited for the client to hang
    // up would overrun the 1.5 seconds, and join_for would return false.
    api->server().request_exit();
    EXPECT_TRUE(api->server().join_for(1.5));
    EXPECT_FALSE(api->server().started());
}

}  // namespace
}  // namespace kiv::test
