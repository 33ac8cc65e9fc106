/*
 * Drives the DNS-over-HTTPS client against a local TLS server whose handler scripts each reply by
 * request path, then checks the answers, the request counts, the status and the log lines. The
 * client sits behind free functions, so its endpoints, caches and failure count are shared state,
 * not something a test owns. A test therefore starts its server, points the client at it through
 * the fixture, sends queries in blocking or callback form, and relies on the fixture to close the
 * client afterwards. Request counts are the main evidence of caching, retries and endpoint order.
 */
#include "core/trackers/dns/doh_client.h"

#include "core/trackers/dns/dns_message.h"

#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "common/logging.h"
#include "platform/atomic_file.h"
#include "support/dns_packets.h"
#include "support/fake_clock.h"
#include "support/fake_doh_server.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::trackers {
namespace {
using test::DohReply;
using test::make_answer;
using test::make_query;

// The answer is built from the query the server received, so it fits whatever ID and name the
// client sent.
DohReply answer_with(const std::string& query, std::vector<test::TestRecord> records) {
    return {200, make_answer(query, records)};
}

// Turns the callback form into a blocking call. The callback must run exactly once: with no call
// the wait never ends, and a second set_value would throw.
std::optional<std::string> forward_async(const std::string& query) {
    std::promise<std::optional<std::string>> promise;
    auto future = promise.get_future();
    doh::forward_wire(
        query, [&promise](std::optional<std::string> a) { promise.set_value(std::move(a)); });
    return future.get();
}

// A request that gets no answer within this fails the test; only the time-out test sets less.
constexpr double GENEROUS_TIMEOUT_SECONDS = 60;

class DohClientTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so a server declared in a test is destroyed
    // before this close.
    void TearDown() override { doh::close(); }
    // With `trust` false the extra CA path is empty, and the certificate of the test server then
    // fails verification. The tests expect cache hits even with the third setting at 0.
    void use(std::vector<std::string> endpoints, double timeout = GENEROUS_TIMEOUT_SECONDS,
             bool trust = true) {
        doh::configure(
            {std::move(endpoints), timeout, 0, trust ? tls_.ca_cert.string() : std::string()});
    }

    test::TestTls tls_ = test::make_test_tls(test::scratch_dir() / "tls");
};

TEST_F(DohClientTest, PostsTheRawQueryAndCachesTheExactBytes) {
    test::FakeDohServer server(tls_, [](const std::string&, const std::string& body) {
        return answer_with(body, {{1, "192.0.2.1"}});
    });
    use({server.url()});
    const std::string query = make_query(0x1111, "shop.example");
    const std::optional<std::string> answer = forward_async(query);
    ASSERT_TRUE(answer.has_value());
    // Rebuilding the answer from the same query and records gives the bytes the server sent, so a
    // changed ID or flag would show up here.
    EXPECT_EQ(*answer, make_answer(query, {{1, "192.0.2.1"}}));
    ASSERT_EQ(server.requests().size(), 1u);
    const test::SeenRequest seen = server.requests().front();
    EXPECT_EQ(seen.path, "/dns-query");
    EXPECT_EQ(seen.body, query);
    EXPECT_EQ(seen.content_type, "application/dns-message");
    EXPECT_EQ(seen.accept, "application/dns-message");

    // The blocking and callback forms share one cache: both repeats are served while the server's
    // count stays at 1.
    EXPECT_EQ(doh::forward_wire_sync(query), answer);
    EXPECT_EQ(forward_async(query), answer);
    EXPECT_EQ(server.requests().size(), 1u);
    // The ID is part of the key.
    EXPECT_TRUE(doh::forward_wire_sync(make_query(0x2222, "shop.example")).has_value());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(doh::status().at("wire_cache_entries"), 2);
}

TEST_F(DohClientTest, EndpointOrderAndRetries) {
    // `first` is what /a replies, and `first_requests` is how often /a must be asked before /b
    // supplies the answer.
    struct Case {
        const char* what;
        DohReply first;
        bool blocking;
        std::size_t first_requests;
    };
    // Only the 503 through the callback form earns a second try; an unusable 200 moves straight
    // on. The 70000-byte body exceeds 65535, the largest length a DNS message's 16-bit size can
    // express.
    const Case cases[] = {
        {"503 is tried once more before the next endpoint", {503, "busy"}, false, 2},
        {"the blocking client does not try again", {503, "busy"}, true, 1},
        {"an empty 200 is no answer", {200, ""}, false, 1},
        {"a body longer than a DNS message is no answer", {200, std::string(70000, 'x')}, false, 1},
    };
    // A new ID per case makes a new cache key, so an answer kept from an earlier case cannot hide
    // the requests being counted.
    std::uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeDohServer server(tls_, [&c](const std::string& path, const std::string& body) {
            return path == "/a" ? c.first : answer_with(body, {{1, "192.0.2.9"}});
        });
        use({server.url("/a"), server.url("/b")});
        const std::string query = make_query(id++, "x.example");
        const std::optional<std::string> answer =
            c.blocking ? doh::forward_wire_sync(query) : forward_async(query);
        EXPECT_EQ(answer, make_answer(query, {{1, "192.0.2.9"}}));
        EXPECT_EQ(server.count("/a"), c.first_requests);
        EXPECT_EQ(server.count("/b"), 1u);
        // The server dies at the end of each pass, while TearDown runs only after the whole loop,
        // so the client is closed here first.
        doh::close();
    }
}

TEST_F(DohClientTest, TimedOutEndpointGivesWayToTheNext) {
    test::FakeDohServer server(tls_, [](const std::string& path, const std::string& body) {
        DohReply reply = answer_with(body, {{1, "192.0.2.3"}});
        // A held reply stays unsent until release(), which leaves the client's time-out as the
        // only way past /slow.
        reply.hold = path == "/slow";
        return reply;
    });
    // The time-out is also all the next endpoint gets: long enough for a handshake in a
    // sanitizer build on a busy machine.
    use({server.url("/slow"), server.url("/b")}, 1.0);
    const std::string query = make_query(5, "slow.example");
    EXPECT_EQ(forward_async(query), make_answer(query, {{1, "192.0.2.3"}}));
    EXPECT_EQ(server.count("/b"), 1u);
    server.release();
    EXPECT_TRUE(forward_async(query).has_value());  // from the cache
    EXPECT_EQ(server.count("/b"), 1u);
}

// A failed look-up must leave no cache entry, so the blocking call after it goes back to both
// endpoints.
TEST_F(DohClientTest, NothingAnsweredIsNotCached) {
    test::FakeDohServer server(tls_, [](const std::string&, const std::string&) {
        return DohReply{500, "no"};
    });
    use({server.url("/a"), server.url("/b")});
    const std::string query = make_query(6, "down.example");
    EXPECT_FALSE(forward_async(query).has_value());
    EXPECT_FALSE(doh::forward_wire_sync(query).has_value());
    EXPECT_EQ(server.count("/a"), 3u);  // twice for the first call, once for the blocking one
    EXPECT_EQ(server.count("/b"), 3u);
    EXPECT_EQ(doh::status().at("wire_cache_entries"), 0);
}

// The warning lines in `text`.
std::vector<std::string> warnings_in(const std::string& text) {
    std::vector<std::string> lines;
    // Each entry starts at the tag, which drops any prefix before it. On a last line without a
    // newline, find gives npos and substr stops at the end of the text.
    for (std::size_t at = text.find("[WARNING]"); at != std::string::npos;
         at = text.find("[WARNING]", at + 1)) {
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return lines;
}

// The clock stands at 0, 0, 59, 59, 60, 90 and 210 seconds over the steps. The failure at 0 is
// reported alone; those at 0 and 59 wait and join the one at 60, giving 3. The failure at 90 is
// still pending when the steps end, as an answered look-up triggers no report.
TEST_F(DohClientTest, UnansweredLookUpsAreWarnedAtMostOnceAMinuteWithTheirCount) {
    test::FakeClock clock;
    test::LogCapture logs;
    test::FakeDohServer server(tls_, [](const std::string& path, const std::string& body) {
        if (path == "/a") return DohReply{503, "busy"};
        if (path == "/b") return DohReply{200, ""};
        return answer_with(body, {{1, "192.0.2.7"}});
    });
    struct Step {
        // Seconds added to the fake clock before the look-up is made.
        double advance;
        bool blocking;
        bool answered;  // through an endpoint that answers
    };
    const Step steps[] = {
        {0, true, false},   // reported at once
        {0, false, false},  // counted
        {59, true, false},  // counted
        {0, false, true},   // an answer neither counts nor resets
        {1, false, false},  // a minute on: reported with the two counted
        {30, true, false},  // counted
        {120, true, true},  // nothing to report
    };
    // Each look-up gets its own ID, so none is answered from the cache and every failing step
    // really reaches the endpoints.
    std::uint16_t id = 40;
    for (const Step& step : steps) {
        SCOPED_TRACE(id);
        clock.advance(step.advance);
        if (step.answered) {
            use({server.url("/c")});
        } else {
            // The client is configured anew in every step, so the count and the time of the last
            // report must outlive a configure call.
            use({server.url("/a"), server.url("/b")});
        }
        const std::string query = make_query(id++, "down.example");
        EXPECT_EQ(
            (step.blocking ? doh::forward_wire_sync(query) : forward_async(query)).has_value(),
            step.answered);
    }
    // A look-up ended by closing the client is no upstream failure.
    test::FakeDohServer held(tls_, [](const std::string&, const std::string&) {
        return DohReply{503, "busy", true};
    });
    // The last report was at 60 and the clock now reads 210, so if closing counted as a failure, a
    // third warning would appear at once and break the comparison below.
    use({held.url()});
    std::promise<std::optional<std::string>> promise;
    auto future = promise.get_future();
    doh::forward_wire(make_query(id++, "held.example"), [&promise](std::optional<std::string> a) {
        promise.set_value(std::move(a));
    });
    while (held.count("/dns-query") == 0) std::this_thread::yield();
    doh::close();  // ends the client's thread, which writes the lines
    EXPECT_FALSE(future.get().has_value());

    // The reason covers only the latest failed look-up, naming each endpoint in the order tried
    // with its own cause.
    const std::string why = "; latest: " + server.url("/a") + ": HTTP status 503; " +
                            server.url("/b") + ": an empty answer";
    EXPECT_EQ(
        warnings_in(logs.text()),
        (std::vector<std::string>{
            "[WARNING] doh_client: Upstream DNS failed for 1 look-up since the last report" + why,
            "[WARNING] doh_client: Upstream DNS failed for 3 look-ups since the last report" + why,
        }));
}

TEST_F(DohClientTest, ConfigureAndStatus) {
    // Spaces are trimmed, empty entries are skipped and only the first two remaining endpoints are
    // kept, so the third address is dropped.
    doh::configure({{" https://a.example/dns-query ", "", "https://b.example/dns-query",
                     "https://c.example/dns-query"}});
    EXPECT_EQ(doh::endpoints(), (std::vector<std::string>{"https://a.example/dns-query",
                                                          "https://b.example/dns-query"}));
    // A list with nothing usable falls back to the default pair instead of leaving the client
    // without endpoints.
    doh::configure({{"  ", ""}, 0, 0});
    EXPECT_EQ(doh::endpoints(),
              (std::vector<std::string>{"https://1.1.1.1/dns-query", "https://9.9.9.9/dns-query"}));
    doh::configure({{"https://a.example/dns-query"}, 1.5, 30});
    EXPECT_EQ(doh::status(), parse_json(R"({"endpoints": ["https://a.example/dns-query"],
        "primary": "https://a.example/dns-query", "timeout": 1.5, "cache_entries": 0, "wire_cache_entries": 0,
        "isp_blind_dns": true,
        "note": "Allowed names resolve over encrypted HTTPS DNS so your ISP does not see the lookup."})")
                                 .value());
    doh::configure({});
    EXPECT_EQ(doh::status().at("timeout"), 2.5);

    const DohSettings defaults = doh::settings_from_config(core::default_config());
    EXPECT_EQ(defaults.endpoints,
              (std::vector<std::string>{"https://1.1.1.1/dns-query", "https://9.9.9.9/dns-query"}));
    EXPECT_EQ(defaults.timeout_seconds, 2.5);
    EXPECT_EQ(defaults.cache_life_seconds, 60);
    EXPECT_EQ(defaults.extra_ca_file, "");
    // The extra CA is taken only when the file is there.
    const std::string ca = (test::scratch_dir() / "ca.pem").string();
    // The file has to exist before the settings are read, or the configured path would be ignored.
    ASSERT_TRUE(write_file_atomic(ca, "roots").ok());
    Json config = core::default_config();
    config["doh_extra_ca_file"] = " " + ca + " ";
    config["upstream_doh_fallbacks"] =
        Json::array({"https://b.example/dns-query", "https://c.example/dns-query"});
    const DohSettings read = doh::settings_from_config(config);
    EXPECT_EQ(read.extra_ca_file, ca);
    // The primary keeps its default because only the fallbacks were set; it fills the first of two
    // places, leaving room for one fallback.
    EXPECT_EQ(read.endpoints, (std::vector<std::string>{"https://1.1.1.1/dns-query",
                                                        "https://b.example/dns-query"}));
}

TEST_F(DohClientTest, ResolveAReadsEveryAddressThroughTheAddressCache) {
    test::FakeDohServer server(tls_, [](const std::string&, const std::string& body) {
        // The leading type 5 record is a CNAME, which must be skipped without ending the search
        // for the A records behind it.
        return answer_with(body, {{5, "edge.cdn.example"}, {1, "192.0.2.10"}, {1, "192.0.2.11"}});
    });
    use({server.url()});
    const std::vector<std::string> both = {"192.0.2.10", "192.0.2.11"};
    // Spaces, letter case and the trailing dot are removed before the cache is consulted, so three
    // spellings of the name cost one request.
    EXPECT_EQ(doh::resolve_a_sync(" Shop.Example. "), both);
    EXPECT_EQ(doh::resolve_a_sync("shop.example"), both);
    std::promise<std::vector<std::string>> promise;
    doh::resolve_a("SHOP.example",
                   [&promise](std::vector<std::string> a) { promise.set_value(std::move(a)); });
    EXPECT_EQ(promise.get_future().get(), both);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto asked = test::make_query(0, "shop.example");
    // The first two bytes of a DNS message are its ID, so dropping them compares everything else.
    EXPECT_EQ(server.requests().front().body.substr(2), asked.substr(2));  // RD, class IN; any ID
    EXPECT_EQ(doh::status().at("cache_entries"), 1);

    // A blank name gives an empty result without contacting the server, as the unchanged count
    // shows.
    EXPECT_TRUE(doh::resolve_a_sync("").empty());
    EXPECT_FALSE(doh::resolve_wire_sync(" ").has_value());
    EXPECT_EQ(server.requests().size(), 1u);
    const std::optional<std::string> wire = doh::resolve_wire_sync("other.example");
    ASSERT_TRUE(wire.has_value());
    EXPECT_EQ(answer_a_records(*wire), both);
}

TEST_F(DohClientTest, VerifiesTheServerAndIgnoresEnvironmentProxies) {
    // The line for each missed endpoint is logged at debug level, so that level has to be on
    // before the look-ups.
    log::set_levels(log::Level::debug);
    test::LogCapture logs;
    test::FakeDohServer server(tls_, [](const std::string&, const std::string& body) {
        return answer_with(body, {{1, "192.0.2.4"}});
    });
    use({server.url()}, GENEROUS_TIMEOUT_SECONDS, false);  // the test CA is not trusted
    const std::string query = make_query(8, "tls.example");
    EXPECT_FALSE(forward_async(query).has_value());
    EXPECT_FALSE(doh::forward_wire_sync(query).has_value());
    EXPECT_TRUE(logs.contains("[DEBUG] doh_client: DoH async miss " + server.url() + ": "));
    EXPECT_TRUE(logs.contains("[DEBUG] doh_client: DoH sync miss " + server.url() + ": "));
    // The TLS handshake fails before any HTTP request is sent, so the query never reaches the
    // server.
    EXPECT_EQ(server.requests().size(), 0u);

    // Closing first means the next client is opened with the proxy variables already set. If it
    // honoured them, it would connect to port 9 on loopback and the look-up would fail.
    doh::close();
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        test::set_env(name, "http://127.0.0.1:9");
    }
    use({server.url()});
    EXPECT_TRUE(forward_async(query).has_value());
}

// The time-out is 60 seconds and the reply is held, so it is close() that ends the request, and
// the callback must still run, with no answer.
TEST_F(DohClientTest, CloseEndsRequestsInFlightAndTheNextRequestOpensAClient) {
    test::FakeDohServer server(tls_, [](const std::string& path, const std::string& body) {
        DohReply reply = answer_with(body, {{1, "192.0.2.5"}});
        reply.hold = path == "/held";
        return reply;
    });
    use({server.url("/held")});
    std::promise<std::optional<std::string>> promise;
    auto future = promise.get_future();
    doh::forward_wire(make_query(9, "held.example"), [&promise](std::optional<std::string> a) {
        promise.set_value(std::move(a));
    });
    while (server.count("/held") == 0) std::this_thread::yield();
    doh::close();
    EXPECT_FALSE(future.get().has_value());
    server.release();
    // No separate call reopens the client: configuring it and sending a query is enough after a
    // close.
    use({server.url("/open")});
    EXPECT_TRUE(forward_async(make_query(10, "open.example")).has_value());
}

}  // namespace
}  // namespace kiv::trackers
