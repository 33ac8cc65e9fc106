#include "core/net/feed_gate.h"

#include <gtest/gtest.h>

#include "core/net/host_vetting.h"

namespace kiv::net {
namespace {

// Only refusals that come before any name is resolved, so nothing here asks a resolver on the
// internet.
TEST(FeedGate, RefusesBeforeResolving) {
    struct Case {
        const char* url;
        const char* reason;
    };
    const Case cases[] = {
        {"http://raw.githubusercontent.com/list.txt", "https_only"},
        {"ftp://easylist.to/easylist.txt", "https_only"},
        {"  ", "https_only"},
        {"raw.githubusercontent.com/list.txt", "https_only"},
        {"https://", "no_host"},
        {"https:///list.txt", "no_host"},
        {"https:list.txt", "no_host"},
        {"https:\\\\easylist.to/list.txt", "no_host"},
        {"https://tracker.example/list.txt", "feed_host_not_allowed"},
        {"https://notgithub.com/list.txt", "feed_host_not_allowed"},
        {"https://github.com.evil.example/list.txt", "feed_host_not_allowed"},
        {"https://127.0.0.1/list.txt", "feed_host_not_allowed"},
        {"https://user@tracker.example/", "feed_host_not_allowed"},
        // A user name or password would go to the host with every download.
        {"https://user:pass@raw.githubusercontent.com/list.txt", "credentials"},
        {"https://user@easylist.to/easylist.txt", "credentials"},
        {"https://:secret@easylist.to/easylist.txt", "credentials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const FeedGateAnswer answer = feed_url_allowed(c.url);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_TRUE(is_gate_refusal(answer.reason));
        EXPECT_TRUE(answer.addresses.empty());
    }
}

TEST(FeedGate, KnowsTheFeedHostsAndTheNamesBelowThem) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"raw.githubusercontent.com", true},
        {"RAW.GitHubUserContent.com.", true},
        {"urlhaus.abuse.ch", true},
        {"someone.github.io", true},
        {"easylist.to", true},
        {"abuse.ch.example", false},
        {"xabuse.ch", false},
        {"githubusercontent.com", false},
        {"", false},
        {".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(feed_host_allowed(c.host), c.allowed);
    }
    const FeedGateWidening widening{{"Feeds.Test"}, {}};
    EXPECT_TRUE(feed_host_allowed("lists.feeds.test", widening));
    EXPECT_FALSE(feed_host_allowed("feeds.test.example", widening));
}

TEST(FeedGate, VetsTheAddressesOfAWidenedHost) {
    const FeedGateWidening host_only{{"127.0.0.1"}, {}};
    const FeedGateAnswer refused = feed_url_allowed("https://127.0.0.1:8443/a.txt", host_only);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, "private_or_local_ip");

    const FeedGateWidening admitted{{"127.0.0.1"}, {"127.0.0.1"}};
    const FeedGateAnswer answer = feed_url_allowed(" HTTPS://127.0.0.1:8443/a.txt?x=1 ", admitted);
    ASSERT_TRUE(answer.ok) << answer.reason;
    EXPECT_EQ(answer.reason, "");
    EXPECT_EQ(answer.host, "127.0.0.1");
    EXPECT_EQ(answer.port, 8443);
    EXPECT_EQ(answer.url, "https://127.0.0.1:8443/a.txt?x=1");
    EXPECT_EQ(answer.addresses, std::vector<std::string>{"127.0.0.1"});
}

TEST(HostVetting, RefusesLocalAnswersAndNamesItCannotVet) {
    struct Case {
        const char* host;
        std::vector<std::string> admitted;
        const char* error;
    };
    const Case cases[] = {
        {"localhost", {}, "need_dns_name"},
        {"shop.practice.invalid", {}, "demo_host"},
        {"127.0.0.1", {}, "private_or_local_ip"},
        {"10.1.2.3", {}, "private_or_local_ip"},
        {"169.254.0.1", {}, "private_or_local_ip"},
        {"224.0.0.1", {}, "private_or_local_ip"},
        {"0.0.0.0", {}, "private_or_local_ip"},
        {"::1", {}, "private_or_local_ip"},
        {"[fe80::1]", {}, "private_or_local_ip"},
        {"::ffff:192.168.1.1", {}, "private_or_local_ip"},
        // Special-purpose blocks that are no one's local network and still not the internet.
        {"192.88.99.1", {}, "private_or_local_ip"},
        {"64:ff9b::a00:1", {}, "private_or_local_ip"},
        {"2002:7f00:1::1", {}, "private_or_local_ip"},
        {"2001::1", {}, "private_or_local_ip"},
        {"192.0.0.9", {}, ""},
        {"127.0.0.1", {"127.0.0.2", "not an address"}, "private_or_local_ip"},
        {"127.0.0.1", {"127.0.0.1"}, ""},
        {"::1", {"::1"}, ""},
        {"93.184.216.34", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const HostVetting vetted = host_resolves_public(c.host, c.admitted);
        EXPECT_EQ(vetted.status.word, c.error);
        EXPECT_EQ(vetted.ok(), vetted.status.word.empty());
        EXPECT_EQ(vetted.value.empty(), !vetted.ok());
    }
}

}  // namespace
}  // namespace kiv::net
