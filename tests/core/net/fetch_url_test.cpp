#include "core/net/fetch_url.h"

#include <gtest/gtest.h>

namespace kiv::net {
namespace {

TEST(FetchUrl, ReadsTheHostAsItWillBeConnectedTo) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* url;
    };
    const Case cases[] = {
        {"https://Shop.Example.COM./a?b=1#top", "shop.example.com", 443,
         "https://shop.example.com/a?b=1"},
        {"HTTP://shop.example.com", "shop.example.com", 80, "http://shop.example.com/"},
        {"https://shop.example.com:8443/", "shop.example.com", 8443,
         "https://shop.example.com:8443/"},
        {"https://b\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example", 443, "https://xn--bcher-kva.example/"},
        {"https://ex%61mple.com/", "example.com", 443, "https://example.com/"},
        {"https://shop.example.com/caf\xC3\xA9", "shop.example.com", 443,
         "https://shop.example.com/caf%c3%a9"},
        {"https://2130706433/", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://0177.0.0.1/", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://0x7f.0.0.1/", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://0x7f000001./", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://127.1/", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://[::ffff:127.0.0.1]/", "127.0.0.1", 443, "https://127.0.0.1/"},
        {"https://[::FFFF:a9fe:a9fe]/", "169.254.169.254", 443, "https://169.254.169.254/"},
        {"https://[2606:4700:0::1]/x", "2606:4700::1", 443, "https://[2606:4700::1]/x"},
        {"ftp://files.example.com/f", "files.example.com", 21, "ftp://files.example.com/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FetchUrl url = read_fetch_url(c.text);
        EXPECT_EQ(url.error, "");
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.url, c.url);
        EXPECT_FALSE(url.credentials);
    }
}

TEST(FetchUrl, RefusesWhatABrowserWouldRepair) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"https://shop.example.com/a b", "bad_url"},
        {"https://shop example.com/", "bad_url"},
        {"https://shop.example.com/\tx", "bad_url"},
        {"https://shop.example.com/\r\nHost: evil", "bad_url"},
        {"https://shop.example.com/\x7F", "bad_url"},
        {"https://shop.example.com\\@evil.example/", "bad_url"},
        {"https://shop.example.com/a\\b", "bad_url"},
        {"https://::1/", "bad_url"},
        {"https://2606:4700::1/", "bad_url"},
        {"https://shop.example.com:99999/", "bad_url"},
        {"https://a..example.com/", "bad_url"},
        {"https://1.2.3.999/", "bad_url"},
        {"https://shop.0x10/", "bad_url"},
        {"https://[not-v6]/", "bad_url"},
        {"https://"
         "\xFF\xFE.example/",
         "bad_url"},
        {"https:///x", "no_host"},
        {"https:/shop.example.com/", "no_host"},
        {"https:shop.example.com", "no_host"},
        {"//shop.example.com/", "no_host"},
        {"mailto:someone@example.com", "no_host"},
        {"shop.example.com", "no_host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FetchUrl url = read_fetch_url(c.text);
        EXPECT_EQ(url.error, c.error);
        EXPECT_EQ(url.host, "");
    }
}

TEST(FetchUrl, SeesCredentialsEvenEmptyOnes) {
    for (const char* text : {"https://user:pw@shop.example.com/", "https://user@shop.example.com/",
                             "https://:pw@shop.example.com/", "https://@shop.example.com/"}) {
        SCOPED_TRACE(text);
        const FetchUrl url = read_fetch_url(text);
        EXPECT_EQ(url.error, "");
        EXPECT_TRUE(url.credentials);
        EXPECT_EQ(url.host, "shop.example.com");
    }
}

TEST(FetchUrl, ResolvesReferencesAgainstTheCurrentPage) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    const Case cases[] = {
        {"https://a.example/x/y", "/final", "https://a.example/final"},
        {"https://a.example/x/y", "z?q=1", "https://a.example/x/z?q=1"},
        {"https://a.example/x/y", "//b.example/p", "https://b.example/p"},
        {"https://a.example/x/y", "http://c.example/", "http://c.example/"},
        {"https://a.example/x/y", "javascript:alert(1)", ""},
        {"https://a.example/x/y", "ftp://f.example/", "ftp://f.example/"},
        {"https://a.example/x/y", "/a b", ""},
        {"https://a.example/x/y", "\\\\evil.example", ""},
        {"not a url", "/final", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(resolve_reference(c.base, c.reference), c.resolved);
    }
}

}  // namespace
}  // namespace kiv::net
