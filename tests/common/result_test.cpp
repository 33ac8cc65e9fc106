// A Status tells a system failure from a domain one: a system failure keeps its number and its
// text, a domain failure its word, and a Result is ok exactly when its status is.
#include "common/result.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Status, TellsSuccessSystemAndDomainFailuresApart) {
    struct Case {
        const char* name;
        Status status;
        bool ok;
        std::uint32_t number;
        const char* word;
        const char* text;
    };
    const Case cases[] = {
        {"success", Status::success(), true, 0, "",
         "[WinError 0] The operation completed successfully"},
        {"system, no detail", Status::failure(ErrorCode::access_denied), false, 5, "",
         "[WinError 5] Access is denied"},
        {"system with detail", Status::failure(ErrorCode::cant_write, "open: No space left"), false,
         1013, "",
         "[WinError 1013] The configuration registry key could not be written: open: No space "
         "left"},
        {"domain, no detail", Status::refused("not_public"), false, 0, "not_public", "not_public"},
        {"domain with detail", Status::refused("too_large", "body over 65535 bytes"), false, 0,
         "too_large", "too_large: body over 65535 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.ok(), c.ok);
        EXPECT_EQ(c.status.number(), c.number);
        EXPECT_EQ(c.status.word, c.word);
        EXPECT_EQ(c.status.text(), c.text);
        Result<int> result{c.status, 7};
        EXPECT_EQ(result.ok(), c.ok);
    }
}

TEST(Status, ComparesOnlyItsOwnWord) {
    const Status refused = Status::refused("need_dns_name", "10.0.0.1");
    EXPECT_TRUE(refused.is("need_dns_name"));
    EXPECT_FALSE(refused.is("need_dns"));
    EXPECT_FALSE(refused.is(""));
    // A system failure or a success has no word to match, not even the empty one.
    EXPECT_FALSE(Status::failure(ErrorCode::timeout).is(""));
    EXPECT_FALSE(Status::success().is(""));
}

}  // namespace
}  // namespace kiv
