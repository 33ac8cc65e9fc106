/*
 * Drives the guard in front of the local API request by request, mostly through check_request(),
 * which either passes a request on with its checked path and query or returns a finished refusal.
 * Most tests share a fixture with port 8000, one token and a fake clock, so that rate windows,
 * boot codes and sessions run out without waiting. The status tells which check decided: 400 for
 * the Host or the path, 401 for the token, 403 for the origin of a write and 429 for the rate. The
 * first test needs a guard that has not been configured yet.
 */
#include "core/persist/loopback.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/persist/browser_sessions.h"
#include "support/fake_clock.h"

namespace kiv::persist {
namespace {

const std::string TOKEN = "tok_0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 43 characters

// Puts a good Host first unless told otherwise, so that a test's outcome depends on the method,
// target and headers it adds.
GuardRequest request(std::string method, std::string target, Headers extra = {},
                     bool with_host = true) {
    GuardRequest r{std::move(method), std::move(target), {}};
    if (with_host) r.headers.emplace_back("Host", "127.0.0.1:8000");
    for (auto& header : extra) r.headers.push_back(std::move(header));
    return r;
}

Headers bearer() { return {{"Authorization", "Bearer " + TOKEN}}; }

// Folds the verdict into one number for the tables; 200 merely stands for a pass, as the guard
// writes no answer then.
int status_of(const GuardRequest& r) {
    const GuardVerdict verdict = check_request(r);
    return verdict.pass ? 200 : verdict.refusal.status;
}

// Configures the guard anew before each test, so a token that one test replaces does not carry
// over to the next. GoogleTest builds the fixture before calling SetUp(), which puts the fake
// clock in place ahead of configure().
class Loopback : public testing::Test {
protected:
    void SetUp() override { configure(8000, TOKEN); }
    test::FakeClock clock_;
};

TEST(LoopbackUnconfigured, EveryTokenRouteIsRefused) {
    EXPECT_EQ(get_token(), "");
    // With an empty token no header can match, so even a bearer header is refused.
    EXPECT_EQ(status_of(request("GET", "/api/hold", bearer())), 401);
    EXPECT_EQ(status_of(request("GET", "/api/health")), 200);
    EXPECT_FALSE(session_cookie().has_value());
}

TEST_F(Loopback, HostHeader) {
    const struct {
        Headers headers;
        int status;
    } cases[] = {
        {{}, 400},
        {{{"Host", "127.0.0.1:8000"}}, 200},
        {{{"host", " LOCALHOST:8000 "}}, 200},
        {{{"Host", "[::1]:8000"}}, 200},
        {{{"Host", "127.0.0.1"}}, 400},
        {{{"Host", "127.0.0.1:8001"}}, 400},
        {{{"Host", "evil.example:8000"}}, 400},
        {{{"Host", "evil.example"}, {"Host", "127.0.0.1:8000"}}, 400},  // two Host headers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "no host" : c.headers.back().second);
        EXPECT_EQ(status_of(request("GET", "/", c.headers, false)), c.status);
    }
    EXPECT_EQ(allowed_hosts(),
              (std::vector<std::string>{"127.0.0.1:8000", "localhost:8000", "[::1]:8000"}));
    // Three hosts but only two origins: [::1]:8000 is accepted as a Host and still refused as the
    // origin of a write, as OriginOfWrites expects.
    EXPECT_EQ(allowed_origins(),
              (std::vector<std::string>{"http://127.0.0.1:8000", "http://localhost:8000"}));
}

TEST_F(Loopback, RefusalsAreJsonWithTheGuardHeaders) {
    const GuardVerdict verdict = check_request(request("GET", "/api/hold"));
    ASSERT_FALSE(verdict.pass);
    EXPECT_EQ(verdict.refusal.status, 401);
    // `error` stays as callers read it; `hint` says what was missing.
    EXPECT_EQ(verdict.refusal.body,
              R"({"ok": false, "error": "Unauthorized", "hint": "send the X-Kiv-Token header )"
              R"x(or open the dashboard link (kiv link prints one)"})x");
    // The list is compared in order, so the sequence of the headers is fixed along with their
    // names and values.
    EXPECT_EQ(verdict.refusal.headers,
              (Headers{{"content-type", "application/json"},
                       {"content-length", std::to_string(verdict.refusal.body.size())},
                       {"x-frame-options", "DENY"},
                       {"content-security-policy", "frame-ancestors 'none'"},
                       {"x-content-type-options", "nosniff"},
                       {"referrer-policy", "no-referrer"},
                       {"cache-control", "no-store"}}));
}

// How the guard treats a path, which the API document is checked against.
TEST(LoopbackPathGuard, ReadsTheTokenAndRateTables) {
    // The paths are route templates, braces included, and no request is sent. A rate of 0 means no
    // limit, and the two columns are independent: /api/blocked/continue needs no token yet is
    // limited to 30.
    const struct {
        const char* path;
        bool token;
        std::size_t rate;
    } cases[] = {
        {"/", false, 0},
        {"/api/health", false, 0},
        {"/api/ui-rev", false, 0},
        {"/api/blocked/continue", false, 30},
        {"/api/rules", true, 0},
        {"/api/alerts/seen", true, 40},
        {"/api/check/{hold_id}", true, 60},
        {"/api/case/{hold_id}/act", true, 60},
        {"/api/trackers/now", true, 0},  // exempt from its family's rate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PathGuard guard = guard_for(c.path);
        EXPECT_EQ(guard.token, c.token);
        EXPECT_EQ(guard.rate_limit, c.rate);
    }
}

TEST_F(Loopback, TokenAndOpenPaths) {
    // Open API paths are compared whole and without the query, so /api/health?x=1 passes while
    // /api/healthz needs the token. The token header is trimmed before it is compared, but one
    // missing or changed character refuses it.
    const struct {
        const char* target;
        Headers headers;
        int status;
    } cases[] = {
        {"/", {}, 200},
        {"/?boot=abc", {}, 200},
        {"/static/app.js", {}, 200},
        {"/proxy.pac", {}, 200},
        {"/api/health", {}, 200},
        {"/api/health?x=1", {}, 200},
        {"/api/ui-rev", {}, 200},
        {"/api/witness/spec", {}, 200},
        {"/api/hold/bank-note/verify", {}, 200},
        {"/api/blocked/continue", {}, 200},
        {"/api/healthz", {}, 401},
        {"/api/trackers/app.js", {}, 401},  // an API path ending in .js still needs the token
        {"/api/logo.png", {}, 401},
        {"/api/hold", bearer(), 200},
        {"/api/hold", {{"authorization", "bearer " + TOKEN}}, 200},
        {"/api/hold", {{"X-Kiv-Token", " " + TOKEN + " "}}, 200},
        {"/api/hold", {{"X-Kiv-Token", TOKEN.substr(1)}}, 401},
        {"/api/hold", {{"X-Kiv-Token", "x" + TOKEN.substr(1)}}, 401},
        // A bearer header decides alone, even when wrong.
        {"/api/hold", {{"Authorization", "BEARER wrong"}, {"X-Kiv-Token", TOKEN}}, 401},
        {"/api/hold", {{"Authorization", "Bearer "}}, 401},
        {"/api/hold", {{"Cookie", "kiv_session=" + TOKEN}}, 401},  // the token itself is no session
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(status_of(request("GET", c.target, c.headers)), c.status);
    }
}

TEST_F(Loopback, OriginOfWrites) {
    const struct {
        const char* method;
        Headers headers;
        int status;
    } cases[] = {
        {"POST", {{"Origin", "http://127.0.0.1:8000"}}, 200},
        {"post", {{"Origin", "http://localhost:8000/"}}, 200},
        {"DELETE",
         {{"Origin", "http://[::1]:8000"}},
         403},  // a Host that passes, but no origin of ours
        {"PUT", {{"Origin", "https://evil.example"}}, 403},
        {"PATCH", {{"Referer", "http://localhost:8000/dashboard?x=1"}}, 200},
        {"POST", {{"Referer", "http://evil.example/http://localhost:8000"}}, 403},
        {"POST", {{"Referer", "localhost:8000"}}, 403},
        {"POST", {}, 403},
        {"GET", {{"Origin", "https://evil.example"}}, 200},  // reads are not checked
        {"", {}, 200},                                       // a missing method reads GET
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.headers.empty() ? "" : " " + c.headers[0].second));
        // The token goes along in each row, so a 403 can only come from the origin check and not
        // from a missing token.
        Headers headers = bearer();
        headers.insert(headers.end(), c.headers.begin(), c.headers.end());
        EXPECT_EQ(status_of(request(c.method, "/api/hold/decide", headers)), c.status);
    }
}

TEST_F(Loopback, RateLimitsPerFamilyAndWindow) {
    // These calls go to /api/family/contacts and the next ones to /api/family, which shows that
    // both draw on the same allowance of 40.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(status_of(request("GET", "/api/family/contacts", bearer())), 200) << i;
    EXPECT_EQ(status_of(request("GET", "/api/family", bearer())), 429);
    // At 59.9 seconds the forty calls are still inside the window; 0.1 later they are 60 seconds
    // old and no longer count.
    clock_.advance(59.9);
    EXPECT_EQ(status_of(request("GET", "/api/family", bearer())), 429);  // a refusal is not counted
    clock_.advance(0.1);
    EXPECT_EQ(status_of(request("GET", "/api/family", bearer())), 200);

    // A hundred is more than the 60 allowed under /api/check/, so the bare /api/check would have
    // been refused if it shared that row.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(status_of(request("GET", "/api/health")), 200);
        ASSERT_EQ(status_of(request("GET", "/api/trackers/now", bearer())), 200);
        ASSERT_EQ(status_of(request("GET", "/api/check", bearer())),
                  200);  // no row without the slash
    }
    // The hundred calls to /api/trackers/now took nothing from this allowance: 30 more pass and
    // the 31st is refused.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(status_of(request("GET", "/api/trackers/list", bearer())), 200);
    EXPECT_EQ(status_of(request("GET", "/api/trackers", bearer())), 429);

    // The open check of a pasted pack is Ed25519 work for anyone at this PC; composing a note
    // is not counted with it.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(status_of(request("POST", "/api/hold/bank-note/verify")), 200) << i;
    EXPECT_EQ(status_of(request("POST", "/api/hold/bank-note/verify")), 429);
    EXPECT_EQ(status_of(request("GET", "/api/hold/bank-note", bearer())), 200);
}

TEST_F(Loopback, CallersWithoutTheTokenCannotUseUpThePersonsBudget) {
    // No token is sent, so the first 60 calls get 401 and the 61st gets 429. Those calls are
    // counted apart from the ones that carry the token, which is why the last request on the same
    // path still passes.
    Headers page = {{"Origin", "https://evil.example"}};
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(status_of(request("POST", "/api/hold/decide", page)), 401);
    EXPECT_EQ(status_of(request("POST", "/api/hold/decide", page)), 429);
    Headers person = bearer();
    // The request is a write, so without an Origin of ours it would end in 403 and say nothing
    // about the rate.
    person.emplace_back("Origin", "http://127.0.0.1:8000");
    EXPECT_EQ(status_of(request("POST", "/api/hold/decide", person)), 200);
}

TEST_F(Loopback, PathIsCheckedOnceAndHandedOnAsChecked) {
    // No row sends a token: /api/hold//decide gives 400 and not 401, so the path is judged before
    // the token. The last row passes because ..x is an ordinary name and not a dot segment.
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/api/blocked/../hold/decide", 400},
        {"/api/blocked/%2e%2e/hold/decide", 400},
        {"/api/blocked/./x", 400},
        {"/api/blocked%2fx", 400},
        {"/api/blocked/%2F..%2Fhold", 400},
        {"/api/blocked/..\\hold", 400},
        {"//api/hold/decide", 400},
        {"/api/hold//decide", 400},
        {"/api/blocked/%zz", 400},
        {"/api/blocked/x%00", 400},
        {"api/hold", 400},
        {"http://127.0.0.1:8000/api/hold", 400},
        {"/api/blocked/..x", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const GuardVerdict verdict = check_request(request("GET", c.target));
        EXPECT_EQ(verdict.pass ? 200 : verdict.refusal.status, c.status);
        if (!verdict.pass) {
            // Unlike the body of a 401, this one carries no hint.
            EXPECT_EQ(verdict.refusal.body, R"({"ok": false, "error": "Bad request"})");
        }
    }
    // Only the path is decoded: %20 turns into a blank there, while %2F in the query stays as it
    // was sent.
    const GuardVerdict verdict = check_request(request("GET", "/static/a%20b.js?boot=x%2Fy&z=1"));
    ASSERT_TRUE(verdict.pass);
    EXPECT_EQ(verdict.path, "/static/a b.js");
    EXPECT_EQ(verdict.query, "boot=x%2Fy&z=1");
    EXPECT_EQ(check_request(request("GET", "")).path, "/");
}

TEST_F(Loopback, BootCodesAreSingleUseWithinNinetySeconds) {
    const std::string code = mint_boot_code();
    EXPECT_EQ(code.size(), 32u);
    // Minting another code does not cancel the first, which is still accepted on the next line.
    EXPECT_NE(mint_boot_code(), code);
    // Blanks around the code are ignored. This call uses the code up, so the same code fails right
    // after.
    EXPECT_TRUE(consume_boot_code(" " + code + " "));
    EXPECT_FALSE(consume_boot_code(code));
    EXPECT_FALSE(consume_boot_code(""));

    const std::string late = mint_boot_code();
    // The limit itself is already too late: a code is good for less than BOOT_TTL seconds.
    clock_.advance(BOOT_TTL);
    EXPECT_FALSE(consume_boot_code(late));
    // With the clock turned back the code would be young enough again, so the second refusal shows
    // that the late attempt removed it.
    clock_.advance(-BOOT_TTL);
    EXPECT_FALSE(consume_boot_code(late));  // gone, not only expired
}

TEST_F(Loopback, SessionCookieCarriesASessionIdNotTheToken) {
    const auto cookie = session_cookie();
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->name, "kiv_session");
    EXPECT_NE(cookie->value, TOKEN);
    EXPECT_EQ(cookie->value.find(TOKEN), std::string::npos);
    // Max-Age is given in seconds, and 2592000 of them make 30 days.
    EXPECT_EQ(cookie->header_value(), "kiv_session=" + cookie->value +
                                          "; HttpOnly; Max-Age=2592000; Path=/; SameSite=strict");

    const std::string id = cookie->value;
    // Holds the percent sign, two hex digits and the closing null. An id starting with A would be
    // sent as %41 and must still be recognised, so cookie values are decoded before the lookup.
    // The cast keeps a negative char from printing as eight digits.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(id[0]));
    EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "theme=dark; kiv_session=" + id}})),
              200);
    EXPECT_EQ(
        status_of(request("GET", "/api/hold",
                          {{"Cookie", "kiv_session=" + std::string(escaped) + id.substr(1)}})),
        200);
    EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "kiv_session=" + id.substr(1)}})),
              401);

    clock_.advance(SESSION_MAX_AGE);
    EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "kiv_session=" + id}})), 401);
    // Turning the clock back revives the session: unlike a late boot code, an expired session is
    // not deleted by being presented.
    clock_.advance(-SESSION_MAX_AGE);
    EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "kiv_session=" + id}})), 200);
    configure(8000, "another-token");  // a new token ends every session
    EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "kiv_session=" + id}})), 401);
}

TEST_F(Loopback, SigningOutEndsEverySessionAndANewTokenEndsThemInTheFileToo) {
    const std::string id = session_cookie().value().value;
    const std::string other = session_cookie().value().value;
    // Each call to session_cookie() opens a session of its own, so two are on file.
    ASSERT_EQ(load_browser_sessions(TOKEN, now()).size(), 2u);
    end_browser_sessions();
    for (const std::string& session : {id, other})
        EXPECT_EQ(status_of(request("GET", "/api/hold", {{"Cookie", "kiv_session=" + session}})),
                  401);
    EXPECT_TRUE(load_browser_sessions(TOKEN, now()).empty());

    (void)session_cookie();
    configure(8000, "another-token");
    // Read with the old token, under which the session was made, so an empty result means that it
    // has left the file and does not merely fail to match the new token.
    EXPECT_TRUE(load_browser_sessions(TOKEN, now()).empty());
}

TEST_F(Loopback, AnswerHeadersAndLogLines) {
    Headers answer = {{"X-Frame-Options", "SAMEORIGIN"}, {"Content-Type", "text/html"}};
    // Headers already in the answer win, whatever their case: SAMEORIGIN stays and no second
    // x-frame-options is added. The others are appended at the end.
    add_guard_headers(answer, "/");
    EXPECT_EQ(answer, (Headers{{"X-Frame-Options", "SAMEORIGIN"},
                               {"Content-Type", "text/html"},
                               {"content-security-policy", "frame-ancestors 'none'"},
                               {"x-content-type-options", "nosniff"},
                               {"referrer-policy", "no-referrer"}}));
    Headers api = {{"Cache-Control", "max-age=5"}};
    add_guard_headers(api, "/api/ui-rev");
    // The answer's own Cache-Control plus the four headers that "/" also gets make five; no-store
    // is not added because a value was there already.
    EXPECT_EQ(api.size(), 5u);
    EXPECT_EQ(api[0].second, "max-age=5");
    Headers plain;
    add_guard_headers(plain, "/api/hold");
    EXPECT_EQ(plain.back(), (std::pair<std::string, std::string>{"cache-control", "no-store"}));

    // The whole query is hidden, the harmless page=home included, while the path stays readable.
    EXPECT_EQ(loggable_target("/?boot=SECRET&page=home"), "/?[redacted]");
    EXPECT_EQ(loggable_target("/api/hold"), "/api/hold");
}

TEST_F(Loopback, PresentsTokenReadsTheTokenAsTheChecksDo) {
    const auto cookie = session_cookie();
    ASSERT_TRUE(cookie.has_value());
    struct Case {
        const char* name;
        Headers headers;
        bool presents;
    };
    // The rows cover the three ways to show the token: its own header, a bearer header and a
    // session cookie.
    const Case cases[] = {
        {"none", {}, false},
        {"the token header", {{"x-kiv-token", " " + TOKEN + " "}}, true},
        {"a wrong token header", {{"X-Kiv-Token", TOKEN + "x"}}, false},
        {"the bearer token", bearer(), true},
        {"a live session", {{"Cookie", "a=b; kiv_session=" + cookie->value}}, true},
        {"an unknown session", {{"Cookie", "kiv_session=" + cookie->value + "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presents_token(c.headers), c.presents);
        // The same headers also go through the full guard on a path that needs the token, so the
        // two readings cannot drift apart.
        EXPECT_EQ(status_of(request("GET", "/api/hold", c.headers)) == 200, c.presents);
    }
    // Asking uses up no rate budget: a rated family still answers after many asks.
    for (int i = 0; i < 1000; ++i) presents_token(bearer());
    EXPECT_EQ(status_of(request("GET", "/api/hold/decide", bearer())), 200);
}

TEST(LoopbackBoot, MakesTheTokenAndConfiguresTheGuard) {
    const ApiToken token = boot();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value.size(), 43u);
    EXPECT_EQ(get_token(), token.value);
    // A second boot hands back the first token instead of making a new one, so callers that hold
    // it are not shut out.
    EXPECT_EQ(boot().value, token.value);
    EXPECT_EQ(allowed_hosts().front(), "127.0.0.1:8000");
}

}  // namespace
}  // namespace kiv::persist
