#include <gtest/gtest.h>

#include "common/host_name.h"

namespace kiv {
namespace {

TEST(PacSafeName, OnlyLowerCaseLettersDigitsDotsAndDashesPass) {
    const std::pair<const char*, bool> cases[] = {
        {"tracker.example", true},
        {"a-1.b2.example", true},
        {"xn--bcher-kva.example", true},
        {"", false},
        {"Tracker.example", false},  // the script lower-cases the host, never the rule
        {"bad_name.example", false},
        {"*.example", false},
        {"a b.example", false},
        {"a\".example", false},  // would close the string
        {"a/.example", false},   // would close the regex
        {"b\xc3\xbc"
         "cher.example",
         false},
    };
    for (const auto& [name, safe] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_pac_safe(name), safe);
    }
}

}  // namespace
}  // namespace kiv
