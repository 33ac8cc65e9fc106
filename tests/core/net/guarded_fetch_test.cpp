#include "core/net/guarded_fetch.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/public_fetch.h"
#include "core/net/service_request.h"
#include "platform/environment.h"
#include "support/fake_clock.h"
#include "support/fake_public_web.h"
#include "support/page_look_fixture.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::net {

// Only the gate layer can make a door; the tests take theirs from support/fetch_door.cpp.
static_assert(!std::is_default_constructible_v<FetchDoor>);

using test::FAKE_PUBLIC_ADDRESSES;

class GuardedFetchTest : public sense::PageLookTest {
protected:
    // One fetch, a minute after the last, so the window never fills in these tests.
    FetchResult open(std::string_view url, const FetchOptions& options = {}) {
        clock_.advance(61);
        Result<FetchResult> result = fetch(url, FetchDoor::for_tests(), options);
        EXPECT_TRUE(result.ok()) << result.status.detail;
        return result.value;
    }
    Result<FetchResult> open_without_moving_time(std::string_view url) {
        return fetch(url, FetchDoor::for_tests());
    }
};

namespace {

std::string header(const test::PageRequestSeen& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string() : it->second;
}

// The set the request's User-Agent belongs to, sent whole and in order.
void expect_one_browser_set(const test::PageRequestSeen& request, std::string_view fetch_site) {
    const auto set = std::find_if(REQUEST_PATTERNS.begin(), REQUEST_PATTERNS.end(),
                                  [&](const std::vector<HeaderField>& fields) {
                                      return header(request, "User-Agent") == fields[0].value;
                                  });
    ASSERT_NE(set, REQUEST_PATTERNS.end()) << header(request, "User-Agent");
    for (const HeaderField& field : *set) {
        SCOPED_TRACE(field.name);
        const std::string wanted =
            field.name == "Sec-Fetch-Site" ? std::string(fetch_site) : std::string(field.value);
        EXPECT_EQ(header(request, std::string(field.name)), wanted);
    }
    EXPECT_EQ(request.headers.count("Cookie"), 0u);
    EXPECT_EQ(request.headers.count("Referer"), 0u);
}

}  // namespace

TEST_F(GuardedFetchTest, FollowsRedirectsAndAMetaRefreshToThePage) {
    web_->on("/start", [](const httplib::Request&, httplib::Response& out) {
        out.status = 302;
        out.set_header("Location", "/second");
        out.set_header("Set-Cookie", "session=abc; Path=/");
    });
    web_->redirect("/second", "https://land.kiv.test/meta", 301);
    web_->page("/meta",
               "<html><head><META HTTP-EQUIV=\"Refresh\"\n CONTENT=\"0; URL=/final\"></head>"
               "</html>");
    const std::string landing = "<html><body>Welcome to the land page</body></html>";
    web_->page("/final", landing);

    const FetchResult result = open("  https://shop.kiv.test/start  ");
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.url, "  https://shop.kiv.test/start  ");
    EXPECT_EQ(result.final_url, "https://land.kiv.test/final");
    EXPECT_EQ(result.final_host, "land.kiv.test");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, landing);
    EXPECT_EQ(result.hops, (std::vector<std::string>{"shop.kiv.test", "shop.kiv.test",
                                                     "land.kiv.test", "land.kiv.test"}));

    EXPECT_EQ(paths(), (std::vector<std::string>{"/start", "/second", "/meta", "/final"}));
    const auto requests = web_->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].path);
        EXPECT_TRUE(requests[i].tls);
        expect_one_browser_set(requests[i], i == 0 ? "none" : "cross-site");
        // One set for the whole fetch.
        EXPECT_EQ(header(requests[i], "User-Agent"), header(requests[0], "User-Agent"));
    }
    EXPECT_EQ(requests[0].host, "shop.kiv.test");
    EXPECT_EQ(requests[2].host, "land.kiv.test");
    // Every hop is vetted anew and connects to exactly the address it vetted.
    EXPECT_EQ(web_->lookups("shop.kiv.test"), 2);
    EXPECT_EQ(web_->lookups("land.kiv.test"), 2);
    EXPECT_EQ(web_->connections(),
              (std::vector<std::string>{FAKE_PUBLIC_ADDRESSES[0], FAKE_PUBLIC_ADDRESSES[0],
                                        FAKE_PUBLIC_ADDRESSES[1], FAKE_PUBLIC_ADDRESSES[1]}));
}

TEST_F(GuardedFetchTest, RefusesAUrlBeforeSendingAnything) {
    struct Case {
        const char* url;
        const char* error;
        const char* final_host;
    };
    const Case cases[] = {
        {"   ", "empty", ""},
        {"https:///path", "no_host", ""},
        {"https:/shop.kiv.test/", "no_host", ""},
        {"mailto:someone@shop.kiv.test", "no_host", ""},
        {"https://shop.kiv.test/a b", "bad_url", ""},
        {"https://shop.kiv.test\\@land.kiv.test/", "bad_url", ""},
        {"https://shop.kiv.test/\r\nX-Injected: 1", "bad_url", ""},
        {"https://shop.kiv.test/\x01", "bad_url", ""},
        {"https://::1/", "bad_url", ""},
        {"https://shop..kiv.test/", "bad_url", ""},
        {"https://1.2.3.999/", "bad_url", ""},
        {"ftp://shop.kiv.test/", "scheme", ""},
        {"http://shop.kiv.test/", "https_only", ""},
        {"https://shop.kiv.test:8443/", "port", ""},
        {"https://shop.kiv.test:80/", "port", ""},
        {"https://user:secret@shop.kiv.test/", "credentials", ""},
        {"https://user@shop.kiv.test/", "credentials", ""},
        {"https://:secret@shop.kiv.test/", "credentials", ""},
        {"https://@shop.kiv.test/", "credentials", ""},
        {"https://intranet/", "need_dns_name", ""},
        {"https://[2606:4700::6810:85e5]/", "need_dns_name", ""},
        {"https://Shop.DEMO./", "demo_host", "shop.demo"},
        {"https://pay.bank.invalid/", "demo_host", "pay.bank.invalid"},
        {"https://unknown.kiv.test/", "resolve_failed", "unknown.kiv.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const FetchResult result = open(c.url);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.url, c.url);
        EXPECT_EQ(result.final_url, c.url);
        EXPECT_EQ(result.final_host, c.final_host);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.body, "");
        EXPECT_TRUE(result.hops.empty());
    }
    EXPECT_TRUE(web_->requests().empty());
    EXPECT_TRUE(web_->connections().empty());
    // Only the one name that passed every check was looked up.
    EXPECT_EQ(web_->lookups("shop.kiv.test"), 0);
    EXPECT_EQ(web_->lookups("unknown.kiv.test"), 1);
}

TEST_F(GuardedFetchTest, EndsARedirectChainThatGoesWrong) {
    web_->redirect("/nowhere", "", 301);
    web_->redirect("/to-plain", "http://land.kiv.test/page");
    web_->redirect("/loop", "/loop", 307);
    for (int i = 1; i <= 8; ++i)
        web_->redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1), 303);
    for (int i = 1; i <= 7; ++i)
        web_->redirect("/m" + std::to_string(i), "/m" + std::to_string(i + 1), 308);
    web_->page("/m8", "<meta http-equiv=refresh content='0;url=https://land.kiv.test/'>");

    const FetchResult missing = open("https://shop.kiv.test/nowhere");
    EXPECT_EQ(missing.error, "redirect_missing");
    EXPECT_EQ(missing.status, 301);
    EXPECT_EQ(missing.hops, std::vector<std::string>{"shop.kiv.test"});

    const FetchResult plain = open("https://shop.kiv.test/to-plain");
    EXPECT_EQ(plain.error, "https_only");
    EXPECT_EQ(plain.status, 302);
    EXPECT_EQ(plain.final_url, "https://shop.kiv.test/to-plain");

    FetchOptions three_hops;
    three_hops.max_hops = 3;
    const FetchResult looped = open("https://shop.kiv.test/loop", three_hops);
    EXPECT_EQ(looped.error, "too_many_hops");
    EXPECT_EQ(looped.hops.size(), 3u);
    EXPECT_EQ(looped.body, "");
    EXPECT_EQ(looped.final_url, "https://shop.kiv.test/loop");
    EXPECT_EQ(looped.final_host, "");

    const FetchResult eight = open("https://shop.kiv.test/r1");
    EXPECT_EQ(eight.error, "too_many_hops");
    EXPECT_EQ(eight.hops.size(), 8u);
    EXPECT_EQ(eight.status, 303);

    // The eighth hop is the last: its page-level redirect is not followed.
    const FetchResult last = open("https://shop.kiv.test/m1");
    EXPECT_TRUE(last.ok) << last.error;
    EXPECT_EQ(last.final_url, "https://shop.kiv.test/m8");
    EXPECT_EQ(last.hops.size(), 8u);
    EXPECT_EQ(web_->lookups("land.kiv.test"), 0);
}

TEST_F(GuardedFetchTest, TakesPlainHttpOnlyOnAShortLinksFirstHop) {
    web_->redirect("/s1", "https://land.kiv.test/page");
    web_->redirect("/s2", "http://land.kiv.test/page");
    web_->page("/page", "<p>the land</p>");
    FetchOptions short_link;
    short_link.allow_http_shortener_hop = true;

    const FetchResult expanded = open("http://shop.kiv.test/s1", short_link);
    EXPECT_TRUE(expanded.ok) << expanded.error;
    EXPECT_EQ(expanded.final_url, "https://land.kiv.test/page");
    const auto requests = web_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].tls);
    EXPECT_TRUE(requests[1].tls);

    EXPECT_EQ(open("http://shop.kiv.test/s2", short_link).error, "https_only");
    EXPECT_EQ(open("http://shop.kiv.test:8080/s1", short_link).error, "port");
    EXPECT_EQ(open("http://shop.kiv.test/s1").error, "https_only");
    EXPECT_EQ(web_->requests().size(), 3u);
}

TEST_F(GuardedFetchTest, RefusesANameWithOneDeniedAnswerAmongPublicOnes) {
    const char* denied[] = {"127.0.0.1",   "10.0.0.7",        "100.64.0.1",  "169.254.1.1",
                            "192.88.99.1", "192.0.0.8",       "::1",         "fd00::1",
                            "fec0::1",     "::ffff:10.0.0.1", "2001:db8::1", "64:ff9b::a00:1"};
    for (const char* address : denied) {
        SCOPED_TRACE(address);
        web_->resolve("mixed.kiv.test", {{FAKE_PUBLIC_ADDRESSES[0], address}});
        const FetchResult result = open("https://mixed.kiv.test/");
        EXPECT_EQ(result.error, "private_or_local_ip");
        EXPECT_EQ(result.final_host, "mixed.kiv.test");
    }
    EXPECT_TRUE(web_->connections().empty());
}

TEST_F(GuardedFetchTest, RefusesTheTricksThatReachALocalAddress) {
    web_->redirect("/to-loopback", "https://127.0.0.1/admin");
    web_->redirect("/to-loopback-hex", "https://0x7f000001/admin");
    web_->redirect("/to-mapped", "https://[::ffff:127.0.0.1]/admin");
    web_->redirect("/to-localhost", "https://localhost/admin");
    web_->redirect("/to-v6-loopback", "https://[::1]/admin");
    // Public for the first look-up, loopback for every later one.
    web_->resolve("flip.kiv.test", {{FAKE_PUBLIC_ADDRESSES[0]}, {"127.0.0.1"}});
    web_->redirect("/again", "https://flip.kiv.test/landing");

    struct Case {
        const char* url;
        const char* error;
        const char* final_host;
    };
    const Case cases[] = {
        {"https://2130706433/", "private_or_local_ip", "127.0.0.1"},
        {"https://0177.0.0.1/", "private_or_local_ip", "127.0.0.1"},
        {"https://0x7f.0.0.1/", "private_or_local_ip", "127.0.0.1"},
        {"https://0x7f000001./", "private_or_local_ip", "127.0.0.1"},
        {"https://127.1/", "private_or_local_ip", "127.0.0.1"},
        {"https://012.1/", "private_or_local_ip", "10.0.0.1"},
        {"https://0xa9.0xfe.0xa9.0xfe/", "private_or_local_ip", "169.254.169.254"},
        {"https://[::ffff:127.0.0.1]/", "private_or_local_ip", "127.0.0.1"},
        {"https://[::ffff:a9fe:a9fe]/", "private_or_local_ip", "169.254.169.254"},
        {"https://shop.kiv.test/to-loopback", "private_or_local_ip", "127.0.0.1"},
        {"https://shop.kiv.test/to-loopback-hex", "private_or_local_ip", "127.0.0.1"},
        {"https://shop.kiv.test/to-mapped", "private_or_local_ip", "127.0.0.1"},
        {"https://shop.kiv.test/to-localhost", "need_dns_name", ""},
        {"https://shop.kiv.test/to-v6-loopback", "need_dns_name", ""},
        {"https://flip.kiv.test/again", "private_or_local_ip", "flip.kiv.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const FetchResult result = open(c.url);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.final_host, c.final_host);
        EXPECT_EQ(result.body, "");
    }
    // Only the public first hops were sent; the rebound name's second hop never was.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/to-loopback", "/to-loopback-hex", "/to-mapped",
                                                 "/to-localhost", "/to-v6-loopback", "/again"}));
    EXPECT_EQ(web_->lookups("flip.kiv.test"), 2);
    for (const std::string& address : web_->connections()) {
        EXPECT_NE(std::find(FAKE_PUBLIC_ADDRESSES.begin(), FAKE_PUBLIC_ADDRESSES.end(), address),
                  FAKE_PUBLIC_ADDRESSES.end())
            << address;
    }
}

TEST_F(GuardedFetchTest, ConnectsOnlyToTheVettedAddressesInTheirOrder) {
    web_->page("/", "<p>shop</p>");
    // The first answer takes no connection; the next one does.
    web_->resolve("spare.kiv.test", {{"9.9.9.9", FAKE_PUBLIC_ADDRESSES[2]}});
    const FetchResult spare = open("https://spare.kiv.test/");
    EXPECT_TRUE(spare.ok) << spare.error;
    EXPECT_EQ(web_->connections(), (std::vector<std::string>{"9.9.9.9", FAKE_PUBLIC_ADDRESSES[2]}));

    // A public address written in the URL goes through the same pin (its certificate names
    // no address, so the handshake fails there).
    const FetchResult literal = open("https://93.184.216.34/");
    EXPECT_EQ(literal.error, "SSLError");
    EXPECT_EQ(literal.final_host, "93.184.216.34");
    EXPECT_EQ(web_->connections().back(), "93.184.216.34");

    web_->resolve("dead.kiv.test", {{"9.9.9.9", "8.8.8.8"}});
    const FetchResult dead = open("https://dead.kiv.test/");
    EXPECT_EQ(dead.error, "ConnectionError");
    EXPECT_EQ(dead.final_host, "dead.kiv.test");
    EXPECT_TRUE(dead.hops.empty());
}

TEST_F(GuardedFetchTest, VerifiesTheServerForTheNameItAskedFor) {
    web_->page("/", "<p>shop</p>");
    web_->resolve("shop.example.org");
    const FetchResult result = open("https://shop.example.org/");
    EXPECT_EQ(result.error, "SSLError");
    EXPECT_EQ(result.final_host, "shop.example.org");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.hops.empty());
    EXPECT_TRUE(web_->requests().empty());
}

TEST_F(GuardedFetchTest, CutsTheBodyAtTheCap) {
    std::string big(100000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
    web_->page("/big", big);
    // No length up front: the cap has to hold while the body streams.
    web_->on("/big-stream", [big](const httplib::Request&, httplib::Response& out) {
        out.set_chunked_content_provider("text/html", [big](std::size_t, httplib::DataSink& sink) {
            for (std::size_t at = 0; at < big.size(); at += 10000)
                sink.write(big.data() + at, 10000);
            sink.done();
            return true;
        });
    });
    for (const char* path : {"/big", "/big-stream"}) {
        SCOPED_TRACE(path);
        const FetchResult result = open(std::string("https://shop.kiv.test") + path);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body.size(), 48000u);
        EXPECT_EQ(result.body, big.substr(0, 48000));
    }
    FetchOptions small;
    small.max_body = 1000;
    EXPECT_EQ(open("https://shop.kiv.test/big", small).body, big.substr(0, 1000));
}

TEST_F(GuardedFetchTest, ReadsErrorPagesAsPages) {
    web_->page("/broken", "<h1>Server error</h1>", 500);
    const FetchResult missing = open("https://shop.kiv.test/missing");
    EXPECT_TRUE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    const FetchResult broken = open("https://shop.kiv.test/broken");
    EXPECT_TRUE(broken.ok);
    EXPECT_EQ(broken.status, 500);
}

TEST_F(GuardedFetchTest, CloaksAChallengePageButReadsAPackedKitThatCarriesACaptcha) {
    const std::string challenge =
        "<html><head><title>Just a moment...</title></head><body>Checking</body></html>";
    web_->page("/challenge", challenge);
    std::string kit = "<html><body><div class=\"g-recaptcha\"></div><script>var p='";
    kit += std::string(2400, 'Q') + "';eval(atob(p));</script></body></html>";
    web_->page("/kit", kit);

    const FetchResult cloaked = open("https://shop.kiv.test/challenge");
    EXPECT_FALSE(cloaked.ok);
    EXPECT_EQ(cloaked.error, "cloaked");
    EXPECT_EQ(cloaked.body, challenge);
    EXPECT_EQ(cloaked.final_url, "https://shop.kiv.test/challenge");
    EXPECT_EQ(cloaked.final_host, "shop.kiv.test");
    EXPECT_EQ(cloaked.status, 200);

    const FetchResult read = open("https://shop.kiv.test/kit");
    EXPECT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.body, kit);
}

TEST_F(GuardedFetchTest, CapsTheResponseHeadAndItsCoding) {
    web_->on("/many-headers", [](const httplib::Request&, httplib::Response& out) {
        for (int i = 0; i < 150; ++i) out.set_header("X-Filler-" + std::to_string(i), "1");
        out.set_content("page", "text/html");
    });
    web_->redirect("/long-location", "https://land.kiv.test/" + std::string(9000, 'a'));
    web_->on("/layered", [](const httplib::Request&, httplib::Response& out) {
        out.set_header("Content-Encoding", "gzip, gzip");
        out.set_content("not really", "application/octet-stream");
    });
    EXPECT_EQ(open("https://shop.kiv.test/many-headers").error, "head_too_large");
    EXPECT_EQ(open("https://shop.kiv.test/long-location").error, "head_too_large");
    EXPECT_EQ(open("https://shop.kiv.test/layered").error, "content_coding");
    EXPECT_EQ(web_->lookups("land.kiv.test"), 0);
}

TEST_F(GuardedFetchTest, FailsTheCallWhenTheBodyBreaksOffWhileItStreams) {
    web_->on("/bad-gzip", [](const httplib::Request&, httplib::Response& out) {
        out.set_header("Content-Encoding", "gzip");
        out.set_content("this is not gzip at all", "application/octet-stream");
    });
    clock_.advance(61);
    const Result<FetchResult> result = open_without_moving_time("https://shop.kiv.test/bad-gzip");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status.detail, "ContentDecodingError");
}

TEST_F(GuardedFetchTest, StartsAtMostFortyFetchesInAnySixtySeconds) {
    web_->page("/", "<p>shop</p>");
    // An empty URL still takes its place in the window.
    for (int i = 0; i < 40; ++i) {
        clock_.advance(1);
        ASSERT_EQ(open_without_moving_time("").value.error, "empty");
    }
    clock_.advance(20);  // the first start is now 59 s old
    const FetchResult refused = open_without_moving_time("https://shop.kiv.test/").value;
    EXPECT_EQ(refused.error, "rate_limited");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.final_url, "https://shop.kiv.test/");
    EXPECT_EQ(web_->lookups("shop.kiv.test"), 0);
    EXPECT_TRUE(web_->requests().empty());

    clock_.advance(1);  // the first start is 60 s old and leaves the window
    const FetchResult again = open_without_moving_time("https://shop.kiv.test/").value;
    EXPECT_TRUE(again.ok) << again.error;
    // The refused call took no place: one more fits only once the second start leaves.
    EXPECT_EQ(open_without_moving_time("").value.error, "rate_limited");
}

TEST_F(GuardedFetchTest, ServiceRequestsSendTheirOwnHeadersAndKeepASecretOnItsHost) {
    web_->redirect("/rdap/dns.json", "/rdap/v2.json");
    web_->page("/rdap/v2.json",
               R"({"services": [], "note": "<meta http-equiv=refresh content='0; url=/x'>"})");
    web_->page("/missing", "{}", 404);
    web_->redirect("/v3/url/get", "https://land.kiv.test/v3/url/get");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Accept", "application/rdap+json, application/json"}, {"User-Agent", "Kiv-RDAP/1"}};

    clock_.advance(61);
    const ServiceReply reply =
        service_get({.url = "https://shop.kiv.test/rdap/dns.json", .headers = headers});
    EXPECT_EQ(reply.status, 200) << reply.failure;
    EXPECT_NE(reply.body.find("\"services\""), std::string::npos) << "no page-level redirect";
    const auto requests = web_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(header(requests[1], "User-Agent"), "Kiv-RDAP/1");
    EXPECT_EQ(header(requests[1], "Accept"), "application/rdap+json, application/json");
    EXPECT_EQ(header(requests[1], "Sec-Fetch-Mode"), "");

    clock_.advance(61);
    EXPECT_EQ(service_get({.url = "https://shop.kiv.test/missing"}).status, 404);

    clock_.advance(61);
    const ServiceReply kept = service_get(
        {.url = "https://shop.kiv.test/v3/url/get?apikey=s3cret", .carries_secret = true});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.failure, "redirect_host");
    EXPECT_EQ(web_->requests().size(), 4u) << "the secret never reached the other host";

    clock_.advance(61);
    EXPECT_EQ(service_get({.url = "http://shop.kiv.test/rdap/dns.json"}).failure, "https_only");
}

}  // namespace kiv::net
