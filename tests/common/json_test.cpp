#include "common/json.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Json, TruthinessOfStoredValues) {
    struct Case {
        Json value;
        bool truthy;
    };
    const Case cases[] = {
        {nullptr, false},
        {false, false},
        {true, true},
        {0, false},
        {-1, true},
        {0u, false},
        {7u, true},
        {0.0, false},
        {0.25, true},
        {"", false},
        {"0", true},
        {"false", true},  // any text counts
        {Json::array(), false},
        {Json::array({0}), true},
        {Json::object(), false},
        {Json{{"a", false}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(is_truthy(&c.value), c.truthy);
    }
    EXPECT_FALSE(is_truthy(nullptr));  // a missing member
}

}  // namespace
}  // namespace kiv
