/*
 * Seals strings into text boxes under a key kept in a file, opens them again, and covers the API
 * token that is stored as such a box. Opening reports trouble through `failed` and an empty
 * `text`. Several tests delete or replace the key file between calls, so they depend on sealing
 * and opening going by the file as it is at that moment. The concurrency and token tests fork
 * children, which share nothing with the parent afterwards except the files on disk.
 */
#include "core/persist/secret_box.h"

#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "core/persist/app_state.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/test_os.h"

namespace kiv::persist {
namespace {
namespace fs = std::filesystem;

fs::path key_file() { return core::data_dir() / ".kiv_fb.bin"; }

TEST(SecretBox, SealsAndOpensOnTheFileKeyRoad) {
    // Empty text seals to an empty box without a prefix, and that box opens as a success, so
    // "nothing stored" stays distinct from "could not open".
    EXPECT_EQ(seal("").value(), "");
    const Opened empty = open_box("");
    EXPECT_FALSE(empty.failed);
    EXPECT_EQ(empty.text.value(), "");

    // The second text holds UTF-8 characters of two and four bytes, which must come back byte for
    // byte.
    for (const std::string text : {"codeword", "h\xC3\xA9llo \xF0\x9F\x98\x80"}) {
        const std::string box = seal(text).value();
        EXPECT_EQ(box.substr(0, 3), "f1:");
        const Opened opened = open_box(box);
        EXPECT_FALSE(opened.failed);
        EXPECT_EQ(opened.text.value(), text);
    }
    EXPECT_TRUE(test::owner_only(key_file()));
    EXPECT_EQ(fs::file_size(key_file()), 32u);
}

TEST(SecretBox, BoxesThatCannotOpen) {
    const std::string box = seal("secret").value();
    const struct {
        std::string box;
    } cases[] = {{"p1:" + base64_encode("a blob")},
                 {"p1:not base64!"},
                 {"x1:whatever"},
                 {"f1:garbage"},
                 {box.substr(0, box.size() - 4)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        const Opened opened = open_box(c.box);
        EXPECT_TRUE(opened.failed);
        EXPECT_FALSE(opened.text.has_value());
    }
    // Even the process that sealed the box cannot open it once the file is gone.
    fs::remove(key_file());
    EXPECT_TRUE(open_box(box).failed);
    const std::string fresh = seal("again").value();  // a new key file is written
    EXPECT_EQ(open_box(fresh).text.value(), "again");
}

TEST(SecretBox, AKeyFileOfTheWrongLengthIsRefusedAndKept) {
    make_private_dirs(core::data_dir());
    ASSERT_TRUE(write_file_atomic(key_file(), "short-key").ok());
    test::LogCapture logs;
    EXPECT_FALSE(seal("x").has_value());
    const Result<std::string> sealed = seal_ok("x");
    EXPECT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.status.word, "protect_failed");
    EXPECT_EQ(sealed.status.detail, "Could not protect secret on this PC");
    // Overwriting the file would make boxes sealed under an earlier key unopenable, so sealing
    // fails and leaves its nine bytes alone.
    EXPECT_EQ(read_file(key_file()).value(), "short-key");
    EXPECT_TRUE(logs.contains("[ERROR] secret_box: Sealed-box key file"));
    EXPECT_FALSE(logs.contains("short-key"));
}

TEST(SecretBox, ConcurrentFirstSealsShareOneKeyFile) {
    std::vector<test::ForkedChild> children;
    for (int i = 0; i < 6; ++i) {
        children.emplace_back([](test::ForkedChild::Pipe& to_test) {
            // A failed seal sends an empty box, which opens as "" and so still fails the
            // comparison below.
            to_test.send(seal("from child").value_or(""));
            return 0;
        });
    }
    for (test::ForkedChild& child : children) {
        const std::string box = child.receive_all();
        child.wait();
        // Had two children kept different keys, the boxes of one of them would not open here.
        EXPECT_EQ(open_box(box).text.value_or("<failed>"), "from child");
    }
}

TEST(SecretBox, ApiTokenIsStableAcrossCallsAndProcesses) {
    // Reading does not mint: only ensure_api_token, first called in the child, creates the token.
    EXPECT_FALSE(read_api_token().has_value());
    test::ForkedChild child([](test::ForkedChild::Pipe& to_test) {
        const ApiToken token = ensure_api_token();
        to_test.send(token.value);
        return token.ok() ? 0 : 1;
    });
    const std::string from_child = child.receive_all();
    ASSERT_EQ(child.wait(), 0);

    const ApiToken token = ensure_api_token();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token.value, from_child);
    EXPECT_EQ(token.value.size(), 43u);
    EXPECT_EQ(token.value.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(ensure_api_token().value, token.value);
    EXPECT_EQ(read_api_token().value(), token.value);
}

TEST(SecretBox, AnUnreadableTokenBoxIsReplacedOnce) {
    patch(state::API_TOKEN_BOX, "f1:gone");
    test::LogCapture logs;
    const ApiToken first = ensure_api_token();
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(logs.contains(
        "[WARNING] secret_box: API token could not be read. Minting a stable replacement"));
    EXPECT_FALSE(logs.contains(first.value));
    // The same value on the second call shows that the replacement was stored over the bad box.
    EXPECT_EQ(ensure_api_token().value, first.value);
}

}  // namespace
}  // namespace kiv::persist
