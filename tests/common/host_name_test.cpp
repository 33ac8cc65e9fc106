#include "common/host_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/idna.h"

namespace kiv {
namespace {

TEST(HostName, BaseFormAndSuffixWalk) {
    EXPECT_EQ(normalize_host("  WWW.Example.COM...  "), "www.example.com");
    EXPECT_EQ(normalize_host("."), "");
    // The text form leaves non-ASCII names as they are; `NormalHost` brings them to A-labels.
    EXPECT_EQ(normalize_host("B\xC3\xBC"
                             "cher.Example."),
              "b\xC3\xBC"
              "cher.example");
    EXPECT_EQ(strip_www("www.example.com"), "example.com");
    EXPECT_EQ(strip_www("www."), "www.");
    EXPECT_EQ(strip_www("wwwx.com"), "wwwx.com");
    EXPECT_EQ(www_twin("www.example.com"), "example.com");
    EXPECT_EQ(www_twin("example.com"), "www.example.com");
    EXPECT_EQ(www_twin("wwwx.com"), "www.wwwx.com");

    std::vector<std::string> seen;
    for_each_suffix("a.b.example.com", [&](std::string_view s) {
        seen.emplace_back(s);
        return false;
    });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a.b.example.com", "b.example.com", "example.com", "com"}));
    EXPECT_TRUE(for_each_suffix("a.b.c", [](std::string_view s) { return s == "b.c"; }));
}

TEST(NormalHost, BringsNamesToOneForm) {
    struct Case {
        const char* raw;
        const char* normal;
    };
    const Case cases[] = {
        {"ADS.Shop.EXAMPLE.", "ads.shop.example"},
        {"  shop.example..\t", "shop.example"},
        {"shop.example", "shop.example"},
        {"", ""},
        {" . ", ""},
        {"b\xC3\xBC"
         "cher.example",
         "xn--bcher-kva.example"},
        {"B\xC3\x9C"
         "CHER.Example.",
         "xn--bcher-kva.example"},                     // case folds before the A-label
        {"a..b.example", "a..b.example"},              // empty labels stay: the lists drop them
        {".example", ".example"},                      // so does a leading dot
        {"shop.example\xEF\xBC\x8E", "shop.example"},  // a full-width full stop ends a name too
        {"shop.example.\xFF", "shop.example"},         // undecodable bytes go, then the end dot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const NormalHost host(c.raw);
        EXPECT_EQ(host.view(), c.normal);
    }
    const std::string long_name = std::string(300, 'A') + ".example";
    EXPECT_EQ(NormalHost(long_name).view(), std::string(300, 'a') + ".example");
}

// The quick test for names already in normal form reads eight bytes at a time: every byte
// value at every position must give what the plain normal form gives.
TEST(NormalHost, AgreesWithThePlainNormalFormForEveryByte) {
    for (int byte = 1; byte < 256; ++byte) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string name = "abcdefgh.ijklmno.qr";
            name[at] = static_cast<char>(byte);
            SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
            const NormalHost host(name);
            if (byte < 0x80) {
                EXPECT_EQ(host.view(), normalize_host(name));
            } else {
                EXPECT_TRUE(is_ascii(host.view()));
            }
        }
    }
}

TEST(HostUnder, IsTheParentOrEndsWithADotAndTheParent) {
    struct Case {
        const char* host;
        const char* parent;
        bool as_given;  // compared as the caller passes them
        bool normal;    // both brought to `NormalHost` form first
    };
    const Case cases[] = {
        {"example.com", "example.com", true, true},
        {"cdn.example.com", "example.com", true, true},
        {"a.b.example.com", "example.com", true, true},
        {"x.example.com", "com", true, true},
        {"badexample.com", "example.com", false, false},   // same letters, no label boundary
        {"example.com", "cdn.example.com", false, false},  // a parent is not under its child
        {"example.com.evil", "example.com", false, false},
        {"com", "example.com", false, false},
        {"a..example.com", "example.com", true, true},  // an empty label still ends in a dot
        {".example.com", "example.com", true, true},
        {"example.com", "", false, false},  // an empty parent has nothing under it
        {"", "", false, false},
        {"", "example.com", false, false},
        {"cdn.example.com.", "example.com", false, true},  // the end dot
        {"cdn.example.com", "example.com.", false, true},
        {"CDN.Example.COM", "example.com", false, true},  // case
        {"cdn.example.com", "EXAMPLE.com", false, true},
        {" cdn.example.com\t", "example.com", false, true},
        {"shop.b\xC3\xBC"
         "cher.example",
         "xn--bcher-kva.example", false, true},  // the A-label of an IDN
        {"shop.xn--bcher-kva.example",
         "b\xC3\xBC"
         "cher.example",
         false, true},
        {"BADEXAMPLE.com.", "example.com", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.host << "\" under \"" << c.parent << '"');
        EXPECT_EQ(is_host_under(c.host, c.parent), c.as_given);
        const NormalHost host(c.host);
        const NormalHost parent(c.parent);
        EXPECT_EQ(is_host_under(host.view(), parent.view()), c.normal);
    }
}

TEST(HostWord, StandsBetweenEndsDotsOrDashes) {
    const struct {
        const char* host;
        const char* word;
        bool found;
    } cases[] = {
        {"wise.com", "wise", true},
        {"pay.wise-transfer.com", "wise", true},
        {"Pay.WISE.example.", "wise", true},  // any case, an end dot
        {"otherwise-shop.com", "wise", false},
        {"wisest.com", "wise", false},
        {"otherwise.wise.com", "wise", true},       // a later match still counts
        {"send.remitly.com", "remitly.com", true},  // a word may hold a dot
        {"notremitly.com", "remitly.com", false},
        {"wise", "wise", true},
        {"wise.com", "", false},
        {"", "wise", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.word);
        EXPECT_EQ(host_has_word(c.host, c.word), c.found);
    }
}

}  // namespace
}  // namespace kiv
