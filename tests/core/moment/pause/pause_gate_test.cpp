// The pure parts of opening a money pause: host forms, rails, the cool gate and the nonce.
#include "core/moment/pause/pause_gate.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv::moment {
namespace {

// Tables of inputs and exact results pin the helpers that prepare a pause, with no clock or
// recorder needed. The mode gives a base wait, which freeze_gate may raise from the band and the
// rails. Rails are themselves derived from a reason plus an optional moment, and the nonce is
// drawn anew on each call.
TEST(PauseGate, DisplayHostsTable) {
    struct Case {
        const char* given;
        const char* display;
        const char* ascii;
        const char* domain;
    };
    // The display form is decoded and the ascii form is punycode, whichever of the two came in.
    // The domain keeps the form it was given in: xn--bcher-kva.de stays encoded there, while the
    // decoded spelling stays decoded.
    const Case cases[] = {
        {" Shop.Example.. ", "shop.example", "shop.example", "shop.example"},
        {"https://user@pay.example:8443/checkout?x=1", "pay.example", "pay.example", "pay.example"},
        {"xn--bcher-kva.de",
         "b\xC3\xBC"
         "cher.de",
         "xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"b\xC3\xBC"
         "cher.de",
         "b\xC3\xBC"
         "cher.de",
         "xn--bcher-kva.de",
         "b\xC3\xBC"
         "cher.de"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const DisplayHosts hosts = display_hosts(c.given);
        EXPECT_EQ(hosts.display_host, c.display);
        EXPECT_EQ(hosts.ascii_host, c.ascii);
        EXPECT_EQ(hosts.domain, c.domain);
    }
}

TEST(PauseGate, CoolSecondsForEachMode) {
    EXPECT_EQ(cool_seconds_for_mode("soft"), 10);
    EXPECT_EQ(cool_seconds_for_mode(" Normal "), 16);
    EXPECT_EQ(cool_seconds_for_mode("STRICT"), 28);
    // An unknown or empty mode falls back to the soft wait of 10.
    EXPECT_EQ(cool_seconds_for_mode("loud"), 10);
    EXPECT_EQ(cool_seconds_for_mode(""), 10);
}

TEST(PauseGate, CoolGateTable) {
    struct Case {
        const char* band;
        std::vector<std::string> rails;
        const char* mode;
        int seconds;
        bool hide_bypass;
    };
    // A full band with one of these rails lifts soft's 10 to 28, but the same remote and gift
    // rails under hold leave it at 10. Hiding the bypass takes more: a lone lookalike waits 28 and
    // still shows it, while remote with gift hides it.
    const Case cases[] = {
        {"full", {"remote", "gift"}, "soft", 28, true},
        {"hold", {}, "normal", 16, false},
        {"full", {}, "soft", 10, false},
        {"full", {"lookalike"}, "soft", 28, false},
        {"full", {"remote+money", "deception"}, "soft", 28, true},
        {"hold", {"remote", "gift"}, "soft", 10, false},
        {"", {"gift"}, "strict", 28, false},
        {"FULL", {"clipboard_crypto"}, "soft", 28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.band) + " " + c.mode);
        const CoolGate gate = freeze_gate(c.band, c.rails, c.mode);
        EXPECT_EQ(gate.cool_seconds, c.seconds);
        EXPECT_EQ(gate.hide_bypass, c.hide_bypass);
    }
}

TEST(PauseGate, RailsFromReasonSignalsAndRails) {
    EXPECT_EQ(rails_from_moment("bank_during_remote", std::nullopt),
              (std::vector<std::string>{"remote", "wire"}));
    EXPECT_EQ(rails_from_moment("clipboard_phone_land", std::nullopt),
              (std::vector<std::string>{"clipboard", "remote"}));
    MomentSnapshot moment;
    // A signal is lower-cased and cut at its colon, so chain:link>pay gives chain. The signal
    // remote+money yields both remote and itself. The comparison includes order, with remote and
    // gift ahead of the signal names.
    moment.signals = {"remote+money", "chain:link>pay", "Burst"};
    moment.rails = {"gift"};
    EXPECT_EQ(rails_from_moment("money_pattern", moment),
              (std::vector<std::string>{"remote", "gift", "remote+money", "chain", "burst"}));
}

TEST(PauseGate, NoncesAreFreshUrlSafeAndTwentyFourLong) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::optional<std::string> nonce = new_gate_nonce();
        // The nonce is optional, so it has to be checked before the dereferences below.
        ASSERT_TRUE(nonce);
        ASSERT_EQ(nonce->size(), 24u);
        EXPECT_EQ(nonce->find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(*nonce);
    }
    // A set drops duplicates, so 500 entries mean that no draw repeated.
    EXPECT_EQ(seen.size(), 500u);
}

}  // namespace
}  // namespace kiv::moment
