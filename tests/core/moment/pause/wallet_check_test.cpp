/*
 * Checks how wallet addresses are found in free text and compared with a local list of reported
 * ones. Most tests first write that list file; check_wallet then turns the text into a label, a
 * score and signals, while the lower-level calls show the steps under it: extraction, loading and
 * lookup. Ethereum addresses are compared in lower case and Bitcoin ones exactly as written, and
 * the tests depend on that difference throughout.
 */
#include "core/moment/pause/wallet_check.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "support/test_data.h"

namespace kiv::moment {
namespace {

constexpr std::string_view ETH = "0x52908400098527886e0f7030069857d2e4169ee7";
// The same address as ETH with its hex letters in upper case, so a match between the two proves
// the case folding.
constexpr std::string_view ETH_UPPER = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr std::string_view BTC = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
constexpr std::string_view BTC_2 = "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy";

// Replaces the whole list, so each test states everything that is reported in it. The assertion
// inside needs a helper that returns void.
void write_list(std::string_view text) {
    std::filesystem::create_directories(reported_wallets_path().parent_path());
    ASSERT_TRUE(write_file_atomic(reported_wallets_path(), text).ok());
}

TEST(WalletCheck, TheThreeCases) {
    write_list(std::string("# reported\n") + std::string(BTC) + "\n");
    const WalletCheckResult none = check_wallet("no address here");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.label, "Not a wallet");
    EXPECT_EQ(none.score_delta, 0);
    EXPECT_TRUE(none.signals.empty());
    EXPECT_FALSE(none.listed);
    EXPECT_EQ(none.soft_line, WALLET_SOFT_CLEAR);
    EXPECT_EQ(none.how, WALLET_HOW);

    const WalletCheckResult reported = check_wallet("send to " + std::string(BTC));
    EXPECT_TRUE(reported.ok);
    EXPECT_EQ(reported.verdict, "likely_fake");
    EXPECT_EQ(reported.label, "Reported wallet");
    EXPECT_EQ(reported.score_delta, 28);
    EXPECT_EQ(reported.signals,
              (std::vector<std::string>{"wallet_reported", "clipboard_crypto_shape"}));
    EXPECT_EQ(reported.listed, true);
    EXPECT_EQ(reported.feed_line, "I held a reported wallet shape. You're good.");
    EXPECT_EQ(reported.kicker, "KIV");

    // Well formed but absent from the list written above, so it scores 8 for its shape alone,
    // against 28 for the reported one.
    const WalletCheckResult clear = check_wallet(std::string(BTC_2));
    EXPECT_TRUE(clear.ok);
    EXPECT_EQ(clear.verdict, "unknown");
    EXPECT_EQ(clear.label, "Not on the report list");
    EXPECT_EQ(clear.score_delta, 8);
    EXPECT_EQ(clear.signals,
              (std::vector<std::string>{"clipboard_crypto_shape", "wallet_unchecked"}));
    EXPECT_EQ(clear.listed, false);
    EXPECT_EQ(clear.shape, "crypto-like");
}

TEST(WalletCheck, AddressesInText) {
    struct Case {
        std::string text;
        std::vector<std::string> addresses;
    };
    // Five different addresses, one more than extraction returns. The last, made of c's, must be
    // left out.
    const std::string five = std::string(BTC) + " " + std::string(BTC_2) + " 0x" +
                             std::string(40, 'a') + " 0x" + std::string(40, 'b') + " 0x" +
                             std::string(40, 'c');
    // A payment link yields only the address inside it, and the address after it is ignored. Two
    // spellings of one Ethereum address give one result, and an address behind 801 other
    // characters is not found.
    const Case cases[] = {
        {"", {}},
        {"ethereum:" + std::string(ETH_UPPER) + "?value=1 and " + std::string(BTC),
         {std::string(ETH)}},
        {"BITCOIN:" + std::string(BTC) + "?amount=1 " + std::string(BTC_2), {std::string(BTC)}},
        {std::string(ETH_UPPER) + " " + std::string(ETH), {std::string(ETH)}},
        {std::string(801, 'x') + " " + std::string(BTC), {}},
        {five,
         {std::string(BTC), std::string(BTC_2), "0x" + std::string(40, 'a'),
          "0x" + std::string(40, 'b')}},
    };
    for (const Case& c : cases) {
        // Shortened because one case is over 800 characters long.
        SCOPED_TRACE(c.text.substr(0, 100));
        EXPECT_EQ(extract_addresses(c.text), c.addresses);
    }
    EXPECT_TRUE(looks_like_wallet(BTC));
    EXPECT_FALSE(looks_like_wallet("hello"));
}

TEST(WalletCheck, TheListFile) {
    write_list(std::string("  ") + std::string(ETH_UPPER) + "  \n" + std::string(BTC) +
               " # seen on a forum\n#" + std::string(BTC_2) +
               "\n\n3J98t1WpEZ73CNmQviec\xff\xferny"
               "iWrnqRhWNLz\r\n");
    // The three are the Ethereum line with its spaces trimmed, the Bitcoin line together with its
    // trailing remark, and the line with bad bytes. The line starting with # and the empty line do
    // not count.
    EXPECT_EQ(load_reported(), 3u);
    EXPECT_TRUE(is_reported(ETH));
    EXPECT_TRUE(is_reported(ETH_UPPER));
    // A comment after the address is part of the line.
    EXPECT_FALSE(is_reported(BTC));
    EXPECT_FALSE(is_reported(BTC_2));
    // Bad bytes are dropped from the line they stand in.
    EXPECT_TRUE(is_reported("3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLz"));
    // Bitcoin addresses keep their case.
    EXPECT_FALSE(is_reported("3j98t1wpez73cnmqviecrnyiwrnqrhwnlz"));
    EXPECT_FALSE(is_reported(""));
    // Any of the first four reported gives the hit.
    EXPECT_TRUE(clipboard_reported_hit(std::string(BTC_2) + " " + std::string(ETH)).hit);
    EXPECT_EQ(clipboard_reported_hit(std::string(ETH)).reason, "clipboard_crypto_reported");
    EXPECT_FALSE(clipboard_reported_hit(std::string(BTC_2)).hit);
}

TEST(WalletCheck, AMissingListReportsNothing) {
    // A file that does not exist loads as an empty list and is no error.
    EXPECT_EQ(load_reported(test::scratch_dir() / "none.txt"), 0u);
    const WalletCheckResult result = check_wallet(std::string(ETH));
    EXPECT_EQ(result.label, "Not on the report list");
    EXPECT_EQ(result.score_delta, 8);
}

}  // namespace
}  // namespace kiv::moment
