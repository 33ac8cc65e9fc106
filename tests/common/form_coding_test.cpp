// Decoding of query parts: form decoding reads "+" as a blank, percent decoding keeps it; a
// broken escape stays as written in both.
#include "common/form_coding.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(FormCoding, DecodeTable) {
    struct Case {
        const char* text;
        const char* form;
        const char* percent;
    };
    const Case cases[] = {
        {"a+b%20c", "a b c", "a+b c"},
        {"%2Fx%2f", "/x/", "/x/"},
        {"%252F", "%2F", "%2F"},
        {"100%", "100%", "100%"},
        {"%4", "%4", "%4"},
        {"%zz", "%zz", "%zz"},
        {"%41", "A", "A"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(form_decode(c.text), c.form);
        EXPECT_EQ(percent_decode(c.text), c.percent);
    }
}

}  // namespace
}  // namespace kiv
