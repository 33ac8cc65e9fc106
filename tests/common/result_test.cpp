// A Status tells a system failure from a domain one: a system failure keeps its number and its
// text, a domain failure its word, and a Result is ok exactly when its status is.
#include "common/result.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Status, TellsSuccessSystemAndDomainFailuresApart) {
    // A system failure reads in the words of the system the program runs on.
    struct Case {
        const char* name;
        Status status;
        bool ok;
        std::uint32_t number;
        const char* word;
        const char* windows_text;
        const char* posix_text;
    };
    const Case cases[] = {
        {"success", Status::success(), true, 0, "",
         "[WinError 0] The operation completed successfully", "Success"},
        {"system, no detail", Status::failure(ErrorCode::access_denied), false, 5, "",
         "[WinError 5] Access is denied", "Permission denied"},
        {"system with detail", Status::failure(ErrorCode::cant_write, "open: No space left"), false,
         1013, "",
         "[WinError 1013] The configuration registry key could not be written: open: No space "
         "left",
         "open: No space left"},
        {"timed out, no detail", Status::failure(ErrorCode::timeout), false, 1460, "",
         "[WinError 1460] This operation returned because the timeout period expired",
         "Timer expired"},
        {"domain, no detail", Status::refused("not_public"), false, 0, "not_public", "not_public",
         "not_public"},
        {"domain with detail", Status::refused("too_large", "body over 65535 bytes"), false, 0,
         "too_large", "too_large: body over 65535 bytes", "too_large: body over 65535 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.ok(), c.ok);
        EXPECT_EQ(c.status.number(), c.number);
        EXPECT_EQ(c.status.word, c.word);
#ifdef _WIN32
        EXPECT_EQ(c.status.text(), c.windows_text);
#else
        EXPECT_EQ(c.status.text(), c.posix_text);
        EXPECT_EQ(c.status.text().find("WinError"), std::string::npos);
#endif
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
