// Replays the fuzz seed corpus of the proxy's target reading in every build: what each seed
// reads as, through each reader the fuzz target runs.
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/trackers/proxy/proxy_target.h"
#include "support/fuzz_corpus.h"

namespace kiv::trackers {
namespace {

struct Read {
    HostPort host_port;                 // parse_host_port with 443 as the default
    std::optional<HostPort> authority;  // plain_authority with no Host header
    std::string origin;                 // origin_form
    std::string event_url;              // safe_event_url with the host "shop.example"
    std::optional<bool> local;          // local_address when the host is an address
};

TEST(ProxyTargetCorpus, EachSeedThroughEachReader) {
    const std::map<std::string, Read> expected = {
        {"connect.txt",
         {{"ads.example", 443}, {}, "ads.example:443", "http://shop.example/ads.example:443"}},
        {"connect_v6.txt",
         {{"2001:db8::1", 8443},
          {},
          "[2001:db8::1]:8443",
          "http://shop.example/[2001:db8::1]:8443",
          true}},
        {"bad_port.txt",
         {{"host.example:99999", 443},
          {},
          "host.example:99999",
          "http://shop.example/host.example:99999"}},
        {"absolute.txt",
         {{"http://user:pw@shop.example:8080/cart?id=1#top", 443},
          HostPort{"shop.example", 8080},
          "/cart?id=1",
          "http://shop.example/cart"}},
        {"https_v6.txt",
         {{"https://[::1]", 8443}, HostPort{"::1", 8443}, "/", "https://shop.example/"}},
        {"origin.txt", {{"/a/b?q=1#frag", 443}, {}, "/a/b?q=1#frag", "http://shop.example/a/b"}},
        // Neither an absolute URL nor a path: still a path of the host, never part of its name.
        {"asterisk.txt", {{"*", 443}, {}, "*", "http://shop.example/*"}},
        {"relative.txt", {{"abc?q=1", 443}, {}, "abc?q=1", "http://shop.example/abc"}},
        {"loopback.txt",
         {{"127.0.0.1", 8080}, {}, "127.0.0.1:8080", "http://shop.example/127.0.0.1:8080", true}},
        {"private.txt", {{"10.0.0.1", 443}, {}, "10.0.0.1", "http://shop.example/10.0.0.1", true}},
        {"mapped.txt",
         {{"::ffff:192.168.1.1", 443},
          {},
          "::ffff:192.168.1.1",
          "http://shop.example/::ffff:192.168.1.1",
          true}},
        {"public.txt",
         {{"8.8.8.8", 53}, {}, "8.8.8.8:53", "http://shop.example/8.8.8.8:53", false}},
    };
    const auto corpus = test::fuzz_corpus("proxy_target");
    ASSERT_EQ(corpus.size(), expected.size());
    for (const auto& [file, target] : corpus) {
        SCOPED_TRACE(file);
        const Read& wanted = expected.at(file);
        const HostPort read = parse_host_port(target, 443);
        EXPECT_EQ(read, wanted.host_port);
        EXPECT_EQ(plain_authority(target, {}), wanted.authority);
        EXPECT_EQ(origin_form(target), wanted.origin);
        EXPECT_EQ(safe_event_url(target, "shop.example"), wanted.event_url);
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address(read.host, ec);
        EXPECT_EQ(ec ? std::nullopt : std::optional<bool>(local_address(address)), wanted.local);
    }
}

}  // namespace
}  // namespace kiv::trackers
