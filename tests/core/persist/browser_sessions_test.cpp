/*
 * Round-trips browser sessions through the file at browser_sessions_path() and checks what that
 * file reveals and which contents load as nothing. The first test saves, loads and then reads the
 * raw text; the second overwrites the same file with bad contents before each load.
 */
#include "core/persist/browser_sessions.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/file_mode.h"

namespace kiv::persist {
namespace {

const std::string TOKEN = "tok_0123456789abcdefghijklmnopqrstuvwxyzABCD";

TEST(BrowserSessions, KeepsOnlyHashesForTheirOwnTokenOwnerOnly) {
    const StoredSession live{session_id_hash("session-one"), 2000.0};
    const StoredSession old{session_id_hash("session-two"), 900.0};
    // At time 1000 the session expiring at 900 is dropped and the one at 2000 stays.
    ASSERT_TRUE(save_browser_sessions(TOKEN, {old, live}).ok());

    const std::vector<StoredSession> loaded = load_browser_sessions(TOKEN, 1000.0);
    ASSERT_EQ(loaded.size(), 1u) << "the expired session is not loaded";
    EXPECT_EQ(loaded[0].id_hash, live.id_hash);
    EXPECT_EQ(loaded[0].expires, 2000.0);
    EXPECT_TRUE(load_browser_sessions("another-token", 1000.0).empty());

    const std::string text = read_file(browser_sessions_path()).value_or("");
    EXPECT_EQ(text.find("session-one"), std::string::npos);
    EXPECT_EQ(text.find(TOKEN), std::string::npos);
#ifndef _WIN32
    EXPECT_EQ(test::mode_of(browser_sessions_path()), 0600u);
#endif
}

TEST(BrowserSessions, ADamagedOrForeignFileGivesNone) {
    ASSERT_TRUE(make_private_dirs(browser_sessions_path().parent_path()));
    for (const char* text : {"", "not json", "[]", R"({"token_hash":1,"sessions":[]})",
                             R"({"token_hash":"x","sessions":"y"})"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(write_file_atomic(browser_sessions_path(), text).ok());
        EXPECT_TRUE(load_browser_sessions(TOKEN, 0).empty());
    }
    // The save still reports ok, and expiry 5000 against time 0 rules out expiry as the reason
    // nothing loads.
    ASSERT_TRUE(save_browser_sessions(TOKEN, {{"short", 5000.0}}).ok());
    EXPECT_TRUE(load_browser_sessions(TOKEN, 0).empty()) << "a hash of the wrong length";
}

}  // namespace
}  // namespace kiv::persist
