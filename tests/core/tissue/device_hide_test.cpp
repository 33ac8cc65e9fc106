#include "core/tissue/device_hide.h"

#include <gtest/gtest.h>

namespace kiv::tissue {
namespace {

TEST(DeviceSiteKey, TakesTheBareHostOfANameOrUrl) {
    struct Case {
        const char* text;
        const char* site;
    };
    const Case cases[] = {
        {"  HTTPS://www.Shop.Example:8443/pay?x=1  ", "shop.example"},
        {"www.www.shop.example", "www.shop.example"},  // one "www" only
        {"user@shop.example", "shop.example"},
        {"http://[::1]:8080/", "::1"},
        {"Shop.Example.", "shop.example"},
        {"www.", "www"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(device_site_key(c.text), c.site);
    }
}

TEST(DeviceSiteKey, HostsMatchTheListedHostAndWhatLiesUnderIt) {
    struct Case {
        const char* site;
        const char* listed;
        bool match;
    };
    const Case cases[] = {
        {"shop.example", "shop.example", true},
        {"https://www.pay.shop.example/x", "Shop.Example", true},
        {"shop.example", "pay.shop.example", false},  // a parent is not under its child
        {"myshop.example", "shop.example", false},    // same letters, no dot before them
        {"", "shop.example", false},
        {"shop.example", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.site << " / " << c.listed);
        EXPECT_EQ(hosts_match(c.site, c.listed), c.match);
    }
}

}  // namespace
}  // namespace kiv::tissue
