/*
 * Finds where a raw request's head ends and splits it into header fields. A length of 0 means the
 * head is not complete yet, and any other length runs through the blank line.
 */
#include "dashboard/request_head.h"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

TEST(RequestHead, EndsAtTheFirstBlankLine) {
    struct Case {
        const char* bytes;
        std::size_t length;
    };
    // The 18 is 14 bytes of request line plus two CRLF pairs; in the last case the 10 body bytes
    // stay out of the 25.
    const Case cases[] = {
        {"", 0},
        {"GET / HTTP/1.1\r\nHost: x", 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n", 0},
        {"GET / HTTP/1.1\n\n", 0},  // the server takes CRLF lines only
        {"GET / HTTP/1.1\r\n\r\n", 18},
        {"POST / HTTP/1.1\r\nA: b\r\n\r\n{\"body\":1}", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(head_length(c.bytes), c.length);
    }
}

// Fields keep their order and lose outer spaces; lines without a colon or a name are skipped.
TEST(RequestHead, ReadsTheFieldsAfterTheRequestLine) {
    const persist::Headers fields = head_fields(
        "GET /api/x HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Kiv-Token:  abc \r\nno colon\r\n"
        ": empty name\r\nCookie: kiv_session=s1\r\n\r\n");
    const persist::Headers expected = {
        {"Host", "127.0.0.1:8000"}, {"X-Kiv-Token", "abc"}, {"Cookie", "kiv_session=s1"}};
    EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace kiv::dashboard
