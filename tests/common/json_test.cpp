#include "common/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

// Each reader gives the member only when it has the reader's type, else the fallback.
TEST(Json, MemberReadersTakeTheirTypeOnly) {
    struct Case {
        Json value;  // the member "m"; null stands for a missing member too
        std::string text;
        double number;
        std::int64_t integer;
    };
    const Case cases[] = {
        {"shop.example", "shop.example", -1, -1},
        {"", "", -1, -1},
        {"12", "12", -1, -1},  // text is not read as a number
        {12, "-", 12, 12},
        {-3, "-", -3, -3},
        {7u, "-", 7, 7},
        {2.5, "-", 2.5, -1},  // a fraction is no whole number
        {true, "-", -1, -1},  // nor is a boolean a number
        {nullptr, "-", -1, -1},
        {Json::array({"a"}), "-", -1, -1},
        {Json{{"m", "inner"}}, "-", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const Json object = {{"m", c.value}};
        EXPECT_EQ(string_member(object, "m", "-"), c.text);
        EXPECT_EQ(number_member(object, "m", -1), c.number);
        EXPECT_EQ(integer_member(object, "m", -1), c.integer);
    }
    const Json object = {{"m", "x"}};
    EXPECT_EQ(string_member(object, "other"), "");
    EXPECT_EQ(number_member(object, "other"), 0.0);
    EXPECT_EQ(integer_member(object, "other"), 0);
    EXPECT_EQ(string_member(Json::array({"m"}), "m", "-"), "-");  // no object at all
}

}  // namespace
}  // namespace kiv
