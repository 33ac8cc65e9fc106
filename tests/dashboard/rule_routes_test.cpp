// The rule, approval, block-page and list routes through a route table, with a real list
// manager in the test's data folder, a real event store on its SQLite file and Ease on the
// real state file, under the fake clock.
#include "dashboard/rule_routes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>

#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/event_store.h"
#include "core/persist/loopback.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/proxy/proxy_session.h"
#include "core/trackers/verdict/comfort.h"
#include "dashboard/api_parts.h"
#include "dashboard/process_routes.h"
#include "platform/atomic_file.h"
#include "support/echo_origin.h"
#include "support/fake_clock.h"
#include "support/loopback_client.h"
#include "support/offline_feeds.h"

namespace kiv::dashboard {
namespace {

// What a route answered, with the body parsed. The body is null when no handler ran or when the
// reply was not JSON.
struct Answer {
    int status = 0;
    Json body;
};

// Calls the handlers straight through the route table, without a server in between. What a server
// would work out about a request, such as whether it carried the API token, is therefore set by
// the test in the request itself.
class RuleRoutes : public testing::Test {
protected:
    // The routes are added before the parts are bound, because the handlers look the parts up when
    // they are called. That is also why a test can call bind_parts again later and have the same
    // table use the new set.
    void SetUp() override {
        add_rule_routes(table_);
        store_ = std::make_shared<persist::EventStore>(14, 3600.0);
        ASSERT_TRUE(store_->connect().get());
        lists_ = std::make_shared<trackers::BlocklistManager>(Json::object());
        // Each bind_parts call replaces the whole set, so a part left out here, such as the proxy
        // or the lists loader, is unbound for the routes.
        bind_parts({.store = store_, .blocklist = lists_});
    }
    // The bound parts outlive the fixture, so they are cleared first; otherwise they would keep
    // this test's store and lists alive into the next one. Waiting on the close lets the store
    // finish before its members go.
    void TearDown() override {
        bind_parts({});
        store_->close().get();
    }

    // Turns a failed match into the status a client would see: 404 for an unknown path, 405 for a
    // known path under another method. The handler may be used only after a match on a route.
    Answer call(ApiRequest request) const {
        const RouteTable::Match match = table_.find(request.method, request.path);
        if (match.found != RouteTable::Found::route)
            return {match.found == RouteTable::Found::none ? 404 : 405, {}};
        const ApiReply reply = (*match.handler)(request);
        return {reply.status, parse_json(reply.body).value_or(Json())};
    }
    // A request from the dashboard itself, which carries the API token. A null body leaves the
    // request's body empty, which differs from sending the JSON text "null".
    Answer send(std::string method, std::string path, const Json& body = nullptr) const {
        ApiRequest request;
        request.method = std::move(method);
        request.path = std::move(path);
        request.with_token = true;
        if (!body.is_null()) request.body = body.dump();
        return call(std::move(request));
    }
    // A press of a block page's button, as the page served by the dashboard sends it.
    static ApiRequest press(std::string path, const std::string& domain, const std::string& token) {
        // with_token is left at its default here, since a block page has no API token to send.
        // What vouches for the press is the Origin, the media type and the page's own token in the
        // body.
        ApiRequest request;
        request.method = "POST";
        request.path = std::move(path);
        request.headers = {{"Content-Type", "application/json"},
                           {"Origin", persist::allowed_origins().front()}};
        request.body = Json{{"domain", domain}, {"token", token}}.dump();
        return request;
    }

    // Declared first, so the fake clock is in place before the store and the lists are made and is
    // the last of them to go.
    test::FakeClock clock_;
    RouteTable table_;
    std::shared_ptr<persist::EventStore> store_;
    std::shared_ptr<trackers::BlocklistManager> lists_;
};

// Falls back to the whole body when there is no text to return, as with a 422 whose detail is an
// array, so that a failed comparison prints what the route really answered.
std::string detail(const Answer& answer) {
    const Json* text = find_member(answer.body, "detail");
    return text != nullptr && text->is_string() ? text->get<std::string>() : answer.body.dump();
}

// The refusal's fault in the person's words.
std::string line(const Answer& answer) {
    const Json* text = find_member(answer.body, "line");
    return text != nullptr && text->is_string() ? text->get<std::string>() : answer.body.dump();
}

TEST_F(RuleRoutes, AnAddedRuleBlocksAtOnceIsLoggedAndItsRemovalLetsTheNamePass) {
    // The name is tidied before it is stored: outer spaces and the final dot go and the letters
    // become lower case, so " Shop.Example. " is kept as "shop.example".
    const Answer added =
        send("POST", "/api/rules", {{"domain", " Shop.Example. "}, {"reason", "   "}});
    ASSERT_EQ(added.status, 200) << added.body;
    // Comparing the dumped text pins the order of the members and the exact wording as well as the
    // values.
    EXPECT_EQ(
        added.body.dump(),
        R"({"ok":true,"domain":"shop.example","live":true,"dropped_connections":0,)"
        R"("message":"Blocked shop.example immediately. Reload the page in your browser to see it stop."})");
    // A rule covers the names under its site too, so the subdomain is blocked although only
    // "shop.example" was added. The removal further down must free it again.
    EXPECT_EQ(lists_->is_blocked("cdn.shop.example"), trackers::BlockVerdict::block("custom"));
    EXPECT_EQ(send("GET", "/api/rules").body, Json({{"rules", {"shop.example"}}}));

    ApiRequest check;
    check.method = "GET";
    check.path = "/api/rules/check";
    check.query = {{"domain", "CDN.shop.example"}};
    EXPECT_EQ(call(check).body.dump(),
              R"({"host":"cdn.shop.example","blocked":true,"custom":true,"category":"custom"})");

    // Written to the store before the answer, with the blank reason read as "user".
    const auto rows = store_->get_recent_activities({.limit = 10}).get();
    // One row also shows that reading the rules and checking a name write nothing to the activity
    // list.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, "user_block");
    EXPECT_EQ(rows[0].domain, "shop.example");
    EXPECT_EQ(rows[0].category, "custom");
    EXPECT_EQ(rows[0].client_ip, "127.0.0.1");
    EXPECT_EQ(
        rows[0].details.dump(),
        R"({"reason":"user","soft_what":"You blocked this.","soft_why":"You asked Kiv to keep this site away.","source":"user"})");

    const Answer removed = send("DELETE", "/api/rules", {{"domain", "shop.example"}});
    EXPECT_EQ(removed.body, Json({{"ok", true}, {"domain", "shop.example"}}));
    EXPECT_EQ(lists_->is_blocked("cdn.shop.example"), trackers::BlockVerdict::pass());
    // The first removal left nothing to remove, so repeating it is an error rather than a silent
    // success.
    const Answer again = send("DELETE", "/api/rules", {{"domain", "shop.example"}});
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(detail(again), "Rule not found");
}

// Every change the person makes is a line of its own in the activity list at once; a refused
// change writes none.
TEST_F(RuleRoutes, EachChangeThePersonMakesIsALineOfItsOwn) {
    // The token is minted inside the returned function, when the step runs, and not while the
    // table is built; the clock moves a minute per step, so an early token would have aged by
    // then. The captures are copies because the function outlives this call's arguments.
    const auto press_for = [&](const char* path, const std::string& host) {
        return [this, path, host] {
            return call(press(path, host, trackers::mint_block_token(host, "tracker")));
        };
    };
    const auto sent = [&](const char* method, const char* path, Json body) {
        return [this, method, path, body] { return send(method, path, body); };
    };
    // The steps share one store and one list manager, so their order matters. Removing the rule
    // needs the step before it, and the missing rule needs that removal. The clear counts 1
    // because "shop.example" is already gone and "a.example" is the one rule left.
    const struct {
        const char* what;
        std::function<Answer()> act;
        int status;
        const char* type;  // nullptr: no new line
        const char* action;
        const char* domain;
        const char* line;
    } steps[] = {
        {"rule added", sent("POST", "/api/rules", {{"domain", "shop.example"}}), 200, "user_block",
         nullptr, "shop.example", nullptr},
        {"rule removed", sent("DELETE", "/api/rules", {{"domain", "Shop.Example"}}), 200,
         "user_change", "rule_removed", "shop.example", "You removed your rule for shop.example."},
        {"missing rule", sent("DELETE", "/api/rules", {{"domain", "shop.example"}}), 404, nullptr,
         nullptr, nullptr, nullptr},
        {"site allowed", sent("POST", "/api/approved", {{"domain", "Site.Example"}}), 200,
         "user_change", "site_allowed", "site.example", "You allowed site.example."},
        {"bad site", sent("POST", "/api/approved", {{"domain", "bad name"}}), 400, nullptr, nullptr,
         nullptr, nullptr},
        {"site removed", sent("DELETE", "/api/approved", {{"domain", "site.example"}}), 200,
         "user_change", "site_removed", "site.example",
         "You took site.example off the sites you allowed."},
        {"continue", press_for("/api/blocked/continue", "go.example"), 200, "user_change",
         "continued", "go.example", "You let go.example load for 30 minutes from its block page."},
        {"never block", press_for("/api/blocked/never", "keep.example"), 200, "user_change",
         "never_block", "keep.example", "You told Kiv never to block keep.example."},
        {"stale press", [this] { return call(press("/api/blocked/never", "x.example", "old")); },
         403, nullptr, nullptr, nullptr, nullptr},
        {"another rule", sent("POST", "/api/rules", {{"domain", "a.example"}}), 200, "user_block",
         nullptr, "a.example", nullptr},
        {"rules cleared", sent("DELETE", "/api/rules/all", nullptr), 200, "user_change",
         "rules_cleared", "", "You removed all your rules (1)."},
        {"nothing to clear", sent("DELETE", "/api/rules/all", nullptr), 200, nullptr, nullptr,
         nullptr, nullptr},
    };
    // Counts the lines expected so far. A step with a type raises it by one; a refused step, or a
    // clear with nothing to clear, must leave the stored rows at the same number.
    std::size_t lines = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        clock_.advance(60);  // each line its own second, so newest first is the order of steps
        const Answer answer = step.act();
        EXPECT_EQ(answer.status, step.status) << answer.body;
        const auto rows = store_->get_recent_activities({.limit = 100}).get();
        if (step.type == nullptr) {
            EXPECT_EQ(rows.size(), lines);
            continue;
        }
        ASSERT_EQ(rows.size(), ++lines);
        EXPECT_EQ(rows[0].type, step.type);
        EXPECT_EQ(rows[0].domain, step.domain);
        EXPECT_EQ(rows[0].timestamp, clock_.now());
        // A new rule is logged as "user_block" and has no action word, so the checks below do not
        // apply to it; its details are compared in the test before this one.
        if (step.action == nullptr) continue;
        EXPECT_EQ(rows[0].category, "user");
        EXPECT_EQ(string_member(rows[0].details, "action"), step.action);
        EXPECT_EQ(string_member(rows[0].details, "soft_line"), step.line);
        EXPECT_EQ(string_member(rows[0].details, "soft_what"), "You changed this.");
    }
}

TEST_F(RuleRoutes, AnAddedRuleDropsOnlyTheSitesTunnelsOnTheEngineLoop) {
    // Declared before the proxy, the origin and the thread, all of which use it, so it is
    // destroyed after them.
    asio::io_context loop;
    trackers::ProxySetup setup;
    setup.listen_addrs = {"127.0.0.1"};
    setup.allowed_targets = {"127.0.0.1"};
    const auto proxy = std::make_shared<trackers::ProxyServer>(loop, std::move(setup));
    ASSERT_TRUE(proxy->start().ok);
    const test::EchoOrigin origin(loop);
    // The work guard keeps run() from returning while the loop has nothing to do. Without it the
    // thread could end before the route posts its job.
    std::thread engine([&] {
        auto work = asio::make_work_guard(loop);
        loop.run();
    });
    std::atomic<int> posted{0};
    // The proxy's tunnels belong to the loop's thread, so the route reaches them through this
    // hook. Counting the calls shows that adding a rule really went through it.
    bind_parts({.store = store_,
                .blocklist = lists_,
                .proxy = proxy,
                .on_engine_loop = [&](std::function<void()> job) {
                    ++posted;
                    asio::post(loop, std::move(job));
                }});

    asio::io_context io;
    auto tunnel = test::connect_loopback(io, proxy->port());
    asio::write(tunnel, asio::buffer("CONNECT localhost:" + std::to_string(origin.port()) +
                                     " HTTP/1.1\r\n\r\n"));
    // Sized to the exact reply, so the read waits until the whole reply has come and takes no byte
    // beyond it.
    std::string established(trackers::REPLY_ESTABLISHED.size(), '\0');
    asio::read(tunnel, asio::buffer(established));
    ASSERT_EQ(established, trackers::REPLY_ESTABLISHED);
    // The proxy lists the tunnel just after the reply is written; on a loaded machine the reply
    // can be read first.
    for (int i = 0; i < 2000 && proxy->open_tunnels() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above gives up after 2000 rounds of 5 ms, about ten seconds, so a tunnel that was
    // never listed fails here instead of hanging the test.
    ASSERT_EQ(proxy->open_tunnels(), 1u);

    // Only "localhost" reaches the echo origin here, and a rule takes only sites: the drop runs
    // on the loop for the site and leaves the tunnel to another name open.
    const Answer added = send("POST", "/api/rules", {{"domain", "tunnel.example"}});
    EXPECT_EQ(added.body["dropped_connections"], 0);
    // The count of dropped connections would be 0 without a proxy too. This is the check that
    // tells the two apart: one job was handed to the loop, found no tunnel of that site, and left
    // the other one open.
    EXPECT_EQ(posted.load(), 1);
    EXPECT_EQ(proxy->open_tunnels(), 1u);

    asio::post(loop, [proxy] {
        proxy->close_tunnels();
        proxy->stop();
    });
    loop.stop();
    // The thread uses the loop by reference and has to end before the loop does. A std::thread
    // that is destroyed while still joinable also terminates the process.
    engine.join();
    bind_parts({.store = store_, .blocklist = lists_});  // the proxy must not outlive its loop
}

TEST_F(RuleRoutes, RuleRefusalsAndTheClear) {
    ASSERT_EQ(send("POST", "/api/rules", {{"domain", "a.example"}, {"reason", "ads"}}).status, 200);
    ASSERT_EQ(send("POST", "/api/rules", {{"domain", "b.example"}}).status, 200);
    const struct {
        Json body;
        int status;
        const char* detail;
        const char* line;
    } cases[] = {
        {{{"domain", "a.example"}},
         400,
         "Invalid or duplicate domain",
         "Already in your rules: a.example"},
        {{{"domain", "https://B.example/page"}},
         400,
         "Invalid or duplicate domain",
         "Already in your rules: b.example"},
        {{{"domain", "has space.example"}},
         400,
         "Invalid or duplicate domain",
         "Not a host name: has space.example"},
        {{{"domain", "a/b.example"}},
         400,
         "Invalid or duplicate domain",
         "Not a host name: a/b.example"},
        {{{"domain", ""}}, 422, nullptr, nullptr},
        {{{"reason", "no domain"}}, 422, nullptr, nullptr},
        {{{"domain", std::string(254, 'a')}}, 422, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        const Answer answer = send("POST", "/api/rules", c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.detail != nullptr) {
            EXPECT_EQ(detail(answer), c.detail);
            EXPECT_EQ(line(answer), c.line);
        }
    }
    // Removing exactly 2 shows that none of the refused bodies left a rule behind. Clearing an
    // empty list is still a success and reports 0.
    EXPECT_EQ(send("DELETE", "/api/rules/all").body, Json({{"ok", true}, {"removed", 2}}));
    EXPECT_EQ(send("DELETE", "/api/rules/all").body, Json({{"ok", true}, {"removed", 0}}));
    EXPECT_TRUE(lists_->get_custom_rules().empty());
}

// Every route that makes a rule or an approval takes sites only: a rule on "com" would starve
// every .com name, an approval of it let every .com tracker through. A pasted URL gives its
// host; the block page sends the bare host it was rendered for.
TEST_F(RuleRoutes, EveryRouteTakesSitesOnlyAndSaysWhatIsWrongWithTheRest) {
    // The expected lines quote the name after it was put in lower case, so "Co.UK" comes back as
    // "co.uk". A single label such as "localhost" is treated as a suffix, while an IP address is
    // refused as no host name at all.
    const struct {
        const char* what;
        std::string domain;
        const char* line;  // empty: taken, as `host`
        const char* host;
    } cases[] = {
        {"public suffix", "com", "That is a public suffix, not a site: com", ""},
        {"two-label suffix", "Co.UK", "That is a public suffix, not a site: co.uk", ""},
        {"single label", "localhost", "That is a public suffix, not a site: localhost", ""},
        {"empty label", "a..b", "Not a host name: a..b", ""},
        {"address", "8.8.8.8", "Not a host name: 8.8.8.8", ""},
        {"control bytes", "\x01\x02.example", "Not a host name: \x01\x02.example", ""},
        {"pasted URL", "https://www.example.com/path", "", "www.example.com"},
    };
    const struct {
        const char* path;
        const char* detail;
    } routes[] = {{"/api/rules", "Invalid or duplicate domain"},
                  {"/api/approved", "Invalid domain"}};
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(route.path) + " " + c.what);
            const Answer answer = send("POST", route.path, {{"domain", c.domain}});
            if (*c.line == '\0') {
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.body["domain"], c.host);
                continue;
            }
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(detail(answer), route.detail);
            EXPECT_EQ(line(answer), c.line);
        }
    }
    // The token "x" is worthless, yet the answer is 400 and not 403: the host is checked before
    // the token, so the person hears what is wrong with the name.
    for (const char* path : {"/api/blocked/continue", "/api/blocked/never"}) {
        for (const auto& c : cases) {
            // The pasted URL is left out, because these two routes take a bare host.
            if (*c.line == '\0') continue;
            SCOPED_TRACE(std::string(path) + " " + c.what);
            const Answer answer = call(press(path, c.domain, "x"));
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(detail(answer), "Invalid domain");
            EXPECT_EQ(line(answer), c.line);
        }
    }
    // The approval of the pasted URL's host took its rule away; nothing else was kept.
    EXPECT_TRUE(lists_->get_custom_rules().empty());
    EXPECT_EQ(lists_->get_approved_sites(), std::vector<std::string>{"www.example.com"});
    // Had the approval of "com" been kept, this tracker would pass; had the rule on "com" been
    // kept, "shop.com" below would be blocked.
    EXPECT_EQ(lists_->is_blocked("www.google-analytics.com"),
              trackers::BlockVerdict::block("tracker"));
    EXPECT_EQ(lists_->is_blocked("shop.com"), trackers::BlockVerdict::pass());
    // Not one of the refused presses may have eased anything.
    EXPECT_FALSE(trackers::is_softened());
}

TEST_F(RuleRoutes, CheckAnswersTheEmptyVerdictForBlankNamesAndRefusesAMissingOne) {
    // Without a value the parameter is left out of the query altogether, which is a different
    // request from one with an empty value.
    const auto check = [&](std::optional<std::string> domain) {
        ApiRequest request;
        request.method = "GET";
        request.path = "/api/rules/check";
        if (domain) request.query = {{"domain", *domain}};
        return call(request);
    };
    // Three spaces satisfy the length check and are trimmed afterwards, so the host becomes empty
    // and gets a plain "not blocked" answer. An empty or missing value fails the check itself and
    // gives 422.
    EXPECT_EQ(check("   ").body.dump(),
              R"({"host":"","blocked":false,"custom":false,"category":null})");
    EXPECT_EQ(check("").status, 422);
    EXPECT_EQ(check(std::nullopt).status, 422);
    EXPECT_EQ(check("www.google-analytics.com").body["category"], "tracker");
    EXPECT_EQ(check("plain.example").body["category"], nullptr);
}

TEST_F(RuleRoutes, ApprovalsAndTheirRevokeWhichAlsoEndsEase) {
    const Answer approved = send("POST", "/api/approved", {{"domain", "Site.Example"}});
    EXPECT_EQ(
        approved.body.dump(),
        R"({"ok":true,"domain":"site.example","live":true,"message":"Approved site.example. Reload the page to open it."})");
    EXPECT_EQ(send("POST", "/api/approved", {{"domain", "bad name"}}).status, 400);
    EXPECT_EQ(send("GET", "/api/approved").body, Json({{"approved", {"site.example"}}}));

    // Puts the site on the never-starve list and also opens an Ease window for it. The revoke must
    // undo both along with the approval, or the site would go on passing after the person took the
    // approval back.
    trackers::never_starve_host("site.example");
    const Answer revoked = send("DELETE", "/api/approved", {{"domain", "site.example"}});
    EXPECT_EQ(
        revoked.body.dump(),
        R"({"ok":true,"domain":"site.example","dropped_connections":0,"message":"Removed approval for site.example. Reload to apply block again."})");
    EXPECT_FALSE(trackers::is_never_starved("site.example"));
    EXPECT_FALSE(trackers::is_host_eased("site.example"));  // its hour-long window closed too
    EXPECT_TRUE(lists_->get_approved_sites().empty());

    // Only on the never-starve list: the revoke still takes it off.
    trackers::never_starve_host("kept.example");
    // This site was never approved, so the 200 comes from the never-starve list alone. The next
    // removal finds it on neither list and answers 404.
    EXPECT_EQ(send("DELETE", "/api/approved", {{"domain", "kept.example"}}).status, 200);
    EXPECT_FALSE(trackers::is_never_starved("kept.example"));
    const Answer missing = send("DELETE", "/api/approved", {{"domain", "kept.example"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(detail(missing), "Approved site not found");
}

// The page's "Allow" form sends what the person typed; what the host vetting refuses is neither
// approved nor written as a line.
TEST_F(RuleRoutes, RefusedAllowedSitesApproveNothingAndWriteNoLine) {
    // A number is not turned into text here: 7 is refused as the wrong type with 422, like a
    // missing or overlong domain. Text of a fitting length that is no host name gets 400.
    const struct {
        Json body;
        int status;
    } cases[] = {
        {{{"domain", "bad name"}}, 400},
        {{{"domain", "a/b.example"}}, 400},
        {{{"domain", "<b>.example"}}, 400},
        {{{"domain", ""}}, 422},
        {Json::object(), 422},
        {{{"domain", 7}}, 422},
        {{{"domain", std::string(254, 'a')}}, 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(send("POST", "/api/approved", c.body).status, c.status);
    }
    // Checked once after the whole table, so a single case that slipped through would show here.
    EXPECT_TRUE(lists_->get_approved_sites().empty());
    EXPECT_TRUE(store_->get_recent_activities().get().empty());
}

TEST_F(RuleRoutes, ContinueEasesTheHostForThirtyMinutesWithAFreshTokenOnly) {
    const std::string host = "ads.tracker.example";
    // The rule makes the host really blocked, so the pass further down can only come from the
    // press.
    ASSERT_TRUE(lists_->add_custom_rule(host).ok);
    const std::string token = trackers::mint_block_token(host, "custom");
    // The press spells the host in capitals and with a final dot, while the token was minted for
    // the plain form. Both must be brought to the same form before the token is compared.
    const Answer answer = call(press("/api/blocked/continue", "ADS.tracker.example.", token));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(
        answer.body.dump(),
        R"({"ok":true,"domain":"ads.tracker.example","action":"continue",)"
        R"("line":"This page can load. Kiv still watches fake links.","go":"https://ads.tracker.example/"})");
    EXPECT_TRUE(trackers::is_host_eased(host));
    // Ease is asked before the rules: the custom rule is still there, and is simply not applied
    // while the window is open.
    EXPECT_EQ(lists_->is_blocked(host), trackers::BlockVerdict::pass());
    EXPECT_EQ(trackers::status().reason, "blocked-continue");

    // The same press again: the token is spent.
    const Answer replayed = call(press("/api/blocked/continue", host, token));
    EXPECT_EQ(replayed.status, 403);

    // The window is 30 * 60 = 1800 seconds and its end is not part of it: the host is eased at
    // 1799 and blocked again at 1800. The rule takes hold by itself, as continuing never removed
    // it.
    clock_.advance(30 * 60 - 1);
    EXPECT_TRUE(trackers::is_host_eased(host));
    clock_.advance(1);
    EXPECT_FALSE(trackers::is_host_eased(host));
    EXPECT_EQ(lists_->is_blocked(host), trackers::BlockVerdict::block("custom"));
}

TEST_F(RuleRoutes, BlockPagePressesThatDoNotProveThemselvesAreRefused) {
    const std::string host = "cdn.shop.example";
    // A token works once, so each request gets its own. With a shared one, later cases could be
    // refused for a spent token instead of the fault they are meant to show.
    const auto fresh = [&] { return trackers::mint_block_token(host, "tracker"); };
    // Starts from a press that would be accepted and changes a single header, so the refusal can
    // have no other cause. The old header is erased whatever its letter case, which leaves at most
    // one of that name.
    const auto with_header = [&](const char* name, std::optional<std::string> value) {
        ApiRequest request = press("/api/blocked/continue", host, fresh());
        std::erase_if(request.headers, [&](const auto& h) { return iequals_ascii(h.first, name); });
        if (value) request.headers.emplace_back(name, *value);
        return request;
    };
    // The status tells which check refused: 403 for the Origin or the token, 415 for the media
    // type, 400 for the host. The Origin must match with its port, so the loopback address on port
    // 1 counts as foreign.
    const struct {
        const char* what;
        ApiRequest request;
        int status;
    } cases[] = {
        {"no Origin", with_header("Origin", std::nullopt), 403},
        {"Origin null", with_header("Origin", "null"), 403},
        {"foreign Origin", with_header("Origin", "http://evil.example"), 403},
        {"another port", with_header("Origin", "http://127.0.0.1:1"), 403},
        {"no Content-Type", with_header("Content-Type", std::nullopt), 415},
        {"form Content-Type", with_header("Content-Type", "text/plain"), 415},
        {"no token", press("/api/blocked/continue", host, ""), 403},
        {"token of another host",
         press("/api/blocked/continue", host,
               trackers::mint_block_token("other.example", "tracker")),
         403},
        {"no dot", press("/api/blocked/continue", "localhost", fresh()), 400},
        {"public suffix", press("/api/blocked/continue", "co.uk", fresh()), 400},
        {"not a host", press("/api/blocked/continue", "a b.example", fresh()), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(c.request).status, c.status);
    }
    EXPECT_EQ(detail(call(with_header("Origin", "null"))), "Origin not allowed");
    EXPECT_EQ(detail(call(press("/api/blocked/continue", "localhost", fresh()))), "Invalid domain");
    // Comes before the accepted press below, which does ease the host.
    EXPECT_FALSE(trackers::is_softened());

    // A charset after the media type is still JSON.
    EXPECT_EQ(call(with_header("Content-Type", "application/json; charset=utf-8")).status, 200);
}

TEST_F(RuleRoutes, NeverApprovesAndNeverStarvesTheSite) {
    ASSERT_TRUE(lists_->add_custom_rule("ads.shop.example").ok);
    const std::string token = trackers::mint_block_token("ads.shop.example", "custom");
    const Answer answer = call(press("/api/blocked/never", "ads.shop.example", token));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(
        answer.body.dump(),
        R"({"ok":true,"domain":"ads.shop.example","action":"never",)"
        R"("line":"Kiv won't block this ever on this PC.","go":"https://ads.shop.example/"})");
    // Never does three things at once: it approves the host, drops the custom rule that would
    // contradict the approval, and puts the host on the never-starve list.
    EXPECT_EQ(lists_->get_approved_sites(), std::vector<std::string>{"ads.shop.example"});
    EXPECT_TRUE(lists_->get_custom_rules().empty());
    // The site above the pressed host goes on the list too: "ads.shop.example" brings
    // "shop.example" with it.
    EXPECT_EQ(trackers::never_starve_hosts(),
              (std::vector<std::string>{"ads.shop.example", "shop.example"}));
    EXPECT_EQ(trackers::status().reason, "never-block");
    // The window opened along with it is one hour, 3600 seconds from the press, not the half hour
    // that continuing gives.
    EXPECT_DOUBLE_EQ(trackers::eased_hosts().at("ads.shop.example"), clock_.now() + 3600);
}

TEST_F(RuleRoutes, NeverForAThreatHostAlsoNeedsTheApiToken) {
    for (const char* category : {"malware", "miner"}) {
        SCOPED_TRACE(category);
        // Nothing in this test puts these hosts on a list or in the attack memory, so it is the
        // category inside the token that asks for the API token.
        const std::string host = std::string(category) + ".bad.example";
        ApiRequest request =
            press("/api/blocked/never", host, trackers::mint_block_token(host, category));
        EXPECT_EQ(call(request).status, 401);
        EXPECT_FALSE(trackers::is_never_starved(host));

        // The second press has a token of its own, so its outcome does not hang on what the
        // refused press did to the first.
        request = press("/api/blocked/never", host, trackers::mint_block_token(host, category));
        request.with_token = true;
        EXPECT_EQ(call(request).status, 200);
        EXPECT_TRUE(trackers::is_never_starved(host));
    }
}

// Anyone can link the dashboard's block page with any category: its buttons go by Kiv's own
// verdict for the host, so a miner, malware or attack-memory host passes only with the API
// token, whatever the link or the token says, and a tracker host passes without.
TEST_F(RuleRoutes, TheButtonsGoByKivsVerdictNotByTheLinksCategory) {
    // Adds the "/blocked" page to the same table, so that the tokens below can be taken from the
    // page as it is really served.
    add_process_routes(table_);
    ASSERT_TRUE(write_file_atomic(trackers::crypto_miners_path(),
                                  "pool.miner.example\nsecond-pool.example\nthird-pool.example\n")
                    .ok());
    // An attack memory row read from its file may carry a word of its own.
    ASSERT_TRUE(
        write_file_atomic(trackers::attack_remember_path(),
                          Json{{"odd.worse.example", {clock_.now() + 3600, "botnet"}}}.dump())
            .ok());
    // The manager made in SetUp was built before these two files were written. A new one picks
    // them up, and it has to be bound again because the routes still hold the old one.
    lists_ = std::make_shared<trackers::BlocklistManager>(Json::object());
    bind_parts({.store = store_, .blocklist = lists_});
    lists_->remember_attack("c2.bad.example", "malware");

    // One host with the category its link claims, and whether Kiv itself counts the host as a
    // threat. The link's word is mostly set against the verdict, so trusting it would give the
    // wrong status.
    struct Case {
        const char* what;
        const char* host;
        const char* link_category;
        bool from_link;  // false: a token minted as "custom", as a page that knew no verdict
        bool threat;
    };
    const Case cases[] = {
        {"miner list, link says tracker", "pool.miner.example", "tracker", true, true},
        {"under a miner host, link says custom", "cdn.second-pool.example", "custom", true, true},
        {"miner list, token of a page without the verdict", "third-pool.example", "tracker", false,
         true},
        {"remembered malware, link says ad", "c2.bad.example", "ad", true, true},
        {"attack memory with its own word", "odd.worse.example", "custom", true, true},
        {"tracker list, link says malware", "www.google-analytics.com", "malware", true, false},
        {"nothing blocks it, link says miner", "plain.example", "miner", true, false},
    };
    // Gets a token as a browser would, by asking for the block page with the link's category and
    // cutting the token out of its script. Cases not from a link mint one directly as "custom".
    // Each call gives a new token, as each press needs one.
    const auto token_for = [&](const Case& c) {
        if (!c.from_link) return trackers::mint_block_token(c.host, "custom");
        ApiRequest request;
        request.method = "GET";
        request.path = "/blocked";
        request.query = {{"host", c.host}, {"category", c.link_category}};
        const RouteTable::Match match = table_.find(request.method, request.path);
        if (match.found != RouteTable::Found::route) return std::string("<no page>");
        const std::string page = (*match.handler)(request).body;
        const std::string start = "var KIV_TOKEN = \"";
        const auto from = page.find(start);
        if (from == std::string::npos) return std::string("<no token>");
        // Steps over the 17 characters of the opening text. For a page starting with var KIV_TOKEN
        // = "abc" the token begins at 17, the closing quote is at 20, and 20 - 17 = 3 characters
        // are taken.
        const auto at = from + start.size();
        return page.substr(at, page.find('"', at) - at);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before any press, because a successful one changes the verdict: an eased or
        // approved host no longer counts as blocked.
        const bool listed = lists_->is_blocked(c.host).blocked;
        for (const char* path : {"/api/blocked/never", "/api/blocked/continue"}) {
            SCOPED_TRACE(path);
            const Answer answer = call(press(path, c.host, token_for(c)));
            EXPECT_EQ(answer.status, c.threat ? 401 : 200) << answer.body;
        }
        // A host that is no threat has just been let through by both buttons, so the checks that
        // nothing changed apply to threats alone.
        if (!c.threat) continue;
        EXPECT_TRUE(listed);
        // The two refused presses must leave no trace: the host is still blocked, not approved,
        // not on the never-starve list and not eased.
        EXPECT_TRUE(lists_->is_blocked(c.host).blocked);
        EXPECT_FALSE(lists_->is_approved(c.host));
        EXPECT_FALSE(trackers::is_never_starved(c.host));
        EXPECT_FALSE(trackers::is_host_eased(c.host));
        // The person's own press from the dashboard lets it through; the half hour it allows
        // does not let a press without the token make it pass for good.
        ApiRequest go_on = press("/api/blocked/continue", c.host, token_for(c));
        go_on.with_token = true;
        EXPECT_EQ(call(go_on).status, 200);
        // The host is eased at this moment, so a plain look at is_blocked would find nothing
        // against it. The route has to see the threat behind the window, or continuing once would
        // open the way to a lasting approval without the API token.
        EXPECT_EQ(call(press("/api/blocked/never", c.host, token_for(c))).status, 401);
        EXPECT_FALSE(lists_->is_approved(c.host));
        // With the API token the same press goes through, which shows that the refusals were about
        // who was asking and did not bar the host as such.
        ApiRequest never = press("/api/blocked/never", c.host, token_for(c));
        never.with_token = true;
        EXPECT_EQ(call(never).status, 200);
        EXPECT_TRUE(lists_->is_approved(c.host));
    }
}

TEST_F(RuleRoutes, WithoutAListManagerOnlyContinueTheNameCheckAndTheStateSwitchWork) {
    // Binding the store alone takes the list manager away from the routes that SetUp had given it
    // to.
    bind_parts({.store = store_});
    for (const auto& [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/api/rules"},
                                                          {"DELETE", "/api/rules/all"},
                                                          {"GET", "/api/approved"},
                                                          {"GET", "/api/blocklists/status"},
                                                          {"POST", "/api/blocklists/refresh"}}) {
        SCOPED_TRACE(path);
        const Answer answer = send(method, path);
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(detail(answer), "Blocklist manager not initialized");
    }
    // The body is a valid one, so the 503 can only come from the absent manager.
    EXPECT_EQ(send("POST", "/api/rules", {{"domain", "a.example"}}).status, 503);
    EXPECT_EQ(
        send("POST", "/api/toggle", {{"category", "ads_trackers"}, {"enabled", false}}).status,
        503);

    const std::string host = "ok.example";
    // Continuing works through Ease and keeps nothing in the lists, so it can do without the
    // manager.
    EXPECT_EQ(
        call(press("/api/blocked/continue", host, trackers::mint_block_token(host, "ad"))).status,
        200);
    // A bad host is refused as such even now: the name is checked before the manager is looked
    // for. A good host with a good token gets as far as the approval, and that needs the manager.
    EXPECT_EQ(call(press("/api/blocked/never", "localhost", "x")).status, 400);
    EXPECT_EQ(
        call(press("/api/blocked/never", host, trackers::mint_block_token(host, "ad"))).status,
        503);

    // This switch is kept in the saved app state instead of the list manager, so it works here,
    // and its answer has no stats member.
    const Answer hidden =
        send("POST", "/api/toggle", {{"category", "hide_sensors_on_check"}, {"enabled", false}});
    EXPECT_EQ(hidden.body.dump(),
              R"({"ok":true,"category":"hide_sensors_on_check","enabled":false})");
    EXPECT_EQ(persist::get(persist::state::HIDE_SENSORS_ON_CHECK), false);
}

TEST_F(RuleRoutes, ToggleSwitchesAKnownCategoryAndRefusesOthers) {
    const Answer off =
        send("POST", "/api/toggle", {{"category", "ads_trackers"}, {"enabled", false}});
    ASSERT_EQ(off.status, 200);
    // The stats in the answer are taken after the switch, so the page can redraw from them; the
    // next line checks that the manager itself changed too.
    EXPECT_EQ(off.body["stats"]["ads_trackers_enabled"], false);
    EXPECT_FALSE(lists_->get_stats().ads_trackers_enabled);
    const Answer unknown =
        send("POST", "/api/toggle", {{"category", "everything"}, {"enabled", true}});
    // A category that is unknown but well formed is a 400, while a body without "enabled" fails
    // the field checks with 422.
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(detail(unknown), "Unknown category");
    EXPECT_EQ(send("POST", "/api/toggle", {{"category", "ads_trackers"}}).status, 422);
}

TEST_F(RuleRoutes, FeedStatusListsTheBuiltInRowsInOrderAndIdlesDeepListsInFastMode) {
    // A miner list that is there but names nothing has failed.
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    // The file holds a single line break: it exists but gives no host, which must read as failed
    // and not as unused.
    ASSERT_TRUE(write_file_atomic(trackers::crypto_miners_path(), "\n").ok());
    // The outcomes are noted by hand, as a load would report them. URLhaus with a noted failure
    // reads as stale, while the malware feeds with nothing noted read as failed.
    lists_->note_feed("dns_pro", true);
    lists_->note_feed("urlhaus", false);
    const Answer answer = send("GET", "/api/blocklists/status");
    ASSERT_EQ(answer.status, 200);
    const Json& rows = answer.body["sources"];
    const struct {
        const char* name;
        const char* tier;
        const char* status;
    } expected[] = {
        {"DNS Pro", "trackers", "active"},  // the built-in seed hosts count
        {"Unified Hosts", "trackers", "active"},
        {"EasyList", "ads", "idle"},
        {"EasyPrivacy", "trackers", "idle"},
        {"URLhaus", "malware", "stale"},
        {"DNS threat", "malware", "failed"},
        {"Phishing Army", "malware", "failed"},
        {"CERT Polska", "malware", "failed"},
        {"Feodo Tracker", "malware", "failed"},
        {"Crypto miner pools (local)", "miner", "failed"},
    };
    // Stops the test on a wrong count, since the loop below would otherwise index past the shorter
    // of the two.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i], Json({{"name", expected[i].name},
                                 {"tier", expected[i].tier},
                                 {"status", expected[i].status}}));
    }
    EXPECT_EQ(answer.body["stats"]["blocklist_mode"], "fast");
    // Fast mode's idle rows stand beside stale and failed ones here, and the overall flag is
    // false.
    EXPECT_EQ(answer.body["lists_healthy"], false);

    // The miner list is optional: without its file it is not used, not failed.
    std::filesystem::remove(trackers::crypto_miners_path());
    const Json without = send("GET", "/api/blocklists/status").body["sources"];
    // The manager is the same as before, so the row changes because the status looks for the file
    // anew on each request. The miner row is the last one in the fixed order.
    EXPECT_EQ(
        without.back(),
        Json({{"name", "Crypto miner pools (local)"}, {"tier", "miner"}, {"status", "not used"}}));
}

// Offline, a refresh answers what happened in words, and the status names the state once
// beside its rows.
TEST_F(RuleRoutes, ARefreshOfflineAnswersTheFailureInWordsAndTheStatusNamesIt) {
    Json settings = Json::object();
    // Set before the loader is made, because both the loader and its options are built from these
    // settings; the refresh then fails without touching the network.
    test::keep_feeds_offline(settings);
    auto loader = std::make_shared<trackers::BlocklistLoader>(lists_, settings,
                                                              trackers::loader_options(settings));
    bind_parts({.store = store_, .blocklist = lists_, .lists_loader = loader});
    // No refresh has been tried yet. The flag tells how the last attempt went and is not a probe
    // of the connection, so it starts as false.
    EXPECT_EQ(send("GET", "/api/blocklists/status").body["offline"], false);

    const Answer refreshed = send("POST", "/api/blocklists/refresh");
    ASSERT_EQ(refreshed.status, 200);
    // "ok" says that the refresh ran, not that it brought anything: it stays true with 0 lists
    // refreshed and some failed. Callers have to read the counts and the line to learn the
    // outcome.
    EXPECT_EQ(refreshed.body["ok"], true);
    EXPECT_EQ(refreshed.body["refreshed"], 0);
    EXPECT_GT(refreshed.body["failed"].get<int>(), 0);
    EXPECT_EQ(refreshed.body["offline"], true);
    // rfind with position 0 can match only at the very start, so this tests that the line begins
    // with these words and leaves the rest of the wording open.
    EXPECT_EQ(line(refreshed).rfind("No internet: ", 0), 0u) << refreshed.body;
    EXPECT_EQ(refreshed.body["stats"]["tracker_ok"], false);

    // A separate request still reports the offline state, so the outcome of the refresh is
    // remembered beyond its own answer.
    const Answer status = send("GET", "/api/blocklists/status");
    EXPECT_EQ(status.body["offline"], true);
    EXPECT_EQ(status.body["lists_healthy"], false);
}

TEST_F(RuleRoutes, AnAddedSourceIsCheckedBeforeTheLoaderIsAsked) {
    // No loader is bound, so 503 marks a body that passed the field checks and reached the point
    // of asking for one. The 422 cases, a cut-off address, a name of 41 characters and a missing
    // name, are refused before that.
    const struct {
        Json body;
        int status;
    } cases[] = {
        {{{"name", "mine"}, {"url", "https:/"}}, 422},
        {{{"name", std::string(41, 'n')}, {"url", "https://lists.example/a.txt"}}, 422},
        {{{"url", "https://lists.example/a.txt"}}, 422},
        {{{"name", "mine"}, {"url", "https://lists.example/a.txt"}}, 503},  // no loader bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(send("POST", "/api/blocklists/sources", c.body).status, c.status);
    }
}

}  // namespace
}  // namespace kiv::dashboard
