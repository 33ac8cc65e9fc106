/*
 * Checks which host names count as practice hosts, through two functions that must agree on every
 * row.
 */
#include "core/net/public_fetch.h"

#include <gtest/gtest.h>

namespace kiv::net {
namespace {

TEST(PracticeHost, Cases) {
    struct Case {
        const char* host;
        bool practice;
    };
    // Letter case, outer spaces and trailing dots do not matter, but the ending must match whole
    // labels: "bank.demo" counts and "notdemo" does not. A bare "invalid" or "kiv" is no practice
    // host.
    const Case cases[] = {
        {"gift.invalid", true},
        {"Shop.Practice.INVALID..", true},
        {"  router.localhost ", true},
        {"bank.demo", true},
        {"demo.kiv", true},
        {"pay.practice.kiv", true},
        {"kiv", false},
        {"shop.kiv", false},
        {"demo.kiv.example", false},
        {"invalid", false},
        {"example.invalid.com", false},
        {"notdemo", false},
        {"", false},
        {"...", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_practice_host(c.host), c.practice);
        EXPECT_EQ(is_demo_host(c.host), c.practice);
    }
}

}  // namespace
}  // namespace kiv::net
