#include "core/sense/sensitive_context.h"

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

TEST(NeverBlock, SystemAndSignInHosts) {
    struct Case {
        const char* host;
        bool never;
    };
    const Case cases[] = {
        {"microsoft.com", true},
        {"WWW.Microsoft.com.", true},
        {"ads.microsoft.com", false},          // the exact names match exactly
        {"download.windowsupdate.com", true},  // suffixes match every name under them
        {"fe2.update.microsoft.com", true},
        {"accounts.google.com", true},  // login hosts
        {"tenant.okta.com", true},
        {"google.com", false},
        {"windowsupdate.com.evil.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(never_block(c.host), c.never);
    }
}

}  // namespace
}  // namespace kiv::sense
