// Which Bitcoin-shaped words are real addresses: good checks pass, a typo, a digest or a
// look-alike of another network does not.
#include "core/moment/pause/wallet_address.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::moment {
namespace {

TEST(BitcoinAddressChecks, OnlyWordsWithAGoodCheckAreAddresses) {
    struct Case {
        std::string_view word;
        bool address;
    };
    const Case cases[] = {
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", true},
        {"1BoatSLRHtKNngkdXEeobR76b53LETtpyT", true},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", true},
        {"bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", true},
        {"bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297", true},
        // One character changed.
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", false},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLz", false},
        {"bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdr", false},
        // Cut short or run long.
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfN", false},
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNaa", false},
        // Digests and commit ids.
        {"1f9e3dad99918345f7439f8ffabdffc4e7a8a5b6", false},
        {"3b18e512dba79e4c8311dd18aeb37f8e728b8dad", false},
        {"1111111111111111111111111111111111", false},
        // Characters outside the alphabets, mixed case, another network, no word.
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7Divf0a", false},
        {"bc1qAR0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", false},
        {"bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdb", false},
        {"tb1qw508d6qejxtdg4c5r3zn4v8r3zn4v8r3zn4v8r", false},
        {"mipcBbFg9gMiCh81Kj8tqqdgoZub1ZJRfn", false},
        {"bc1q", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(bitcoin_address_checks(c.word), c.address);
    }
}

}  // namespace
}  // namespace kiv::moment
