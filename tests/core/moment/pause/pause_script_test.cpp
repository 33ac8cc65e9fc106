// The words of a pause: the decoy trail first, then the rules in their order, host words only
// as whole labels or dash words, and the chain line while two chain stages are live.
#include "core/moment/pause/pause_script.h"

#include <gtest/gtest.h>

#include "core/moment/score/moment_score.h"
#include "core/moment/score/rush_probe.h"
#include "core/voice/kiv_voice_card.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Expected as the education line of both the generic "Hang on" asks and the chain walkthrough, so
// a change to that wording has to be made here once for two tests.
constexpr std::string_view COMPANION = "No rush. I got you.";

class PauseScripts : public ::testing::Test {
protected:
    // A fixed "no" from the probe keeps a remote tool running on the test machine from changing
    // which script or chain a test sees. TearDown takes the lambda out again, since the probe is
    // set through a free function and would outlast the fixture.
    void SetUp() override {
        use_rush_probe([] { return false; });
    }
    void TearDown() override { use_rush_probe(nullptr); }

    // A remote tool and then a gift site: the remote and money stages of a chain.
    std::string live_chain() {
        // The chain needs two different stages, so the remote signal comes first and the gift
        // signal 60 fake seconds later. The clock is not moved after that, which keeps the chain
        // live for the rest of the calling test.
        record_signal("remote", "anydesk.example", "remote_process");
        clock.advance(60);
        record_signal("host", "cards.example", "gift");
        const std::optional<std::string> line = chain_script_line();
        // EXPECT and not ASSERT, because ASSERT can only return from a void function. With no
        // chain line the failure is recorded and the caller goes on with an empty string.
        EXPECT_TRUE(line);
        return line.value_or("");
    }

    test::FakeClock clock;
};

// One call of panic_script and the script id it must give. An empty reason or domain leaves the
// choice to the other one.
struct RuleCase {
    const char* reason;
    const char* domain;
    const char* script_id;
};

// Each row's text also holds a word of a later rule, so the row only passes while its own rule
// comes first.
TEST_F(PauseScripts, TheFirstRuleThatFitsPicksTheScript) {
    // Row order follows rule order, so a new rule's row belongs at its own place. "shortener gift"
    // must give shortener_rush and "gift crypto" gift_card_rush, which puts shortener before gift
    // and gift before crypto. The domain can decide too: "money" says nothing of a remote tool,
    // but anydesk.example turns it into remote_rush.
    const RuleCase cases[] = {
        {"kit_warn lookalike shortener", "", "kit_warn"},
        {"kit", "gift.example", "kit_warn"},
        {"sensor_drain short_hide", "", "sensor_drain"},
        {"camera_need", "screen.example", "sensor_eavesdrop"},
        {"device_need shortener", "", "sensor_stack"},
        {"short_hide lookalike", "", "short_hide"},
        {"shortener_cloaked", "gift.example", "shortener_cloaked"},
        {"lookalike remote", "", "deception_link"},
        {"", "email_site", "deception_link"},
        {"shortener gift", "", "shortener_rush"},
        {"bank_during_rush", "gift.example", "remote_rush"},
        {"money", "anydesk.example", "remote_rush"},
        {"gift crypto", "", "gift_card_rush"},
        {"", "steam.example", "gift_card_rush"},
        {"clipboard_crypto_shape wire", "", "crypto_rush"},
        {"wire cashapp", "", "wire_rush"},
        {"zelle otp", "", "pay_app_rush"},
        {"clipboard_phone_land download", "", "phone_land"},
        {"installer", "", "download_rush"},
        {"chain", "", "generic_rush"},  // no live chain
        {"", "", "generic_rush"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " | " + c.domain);
        // No trail is passed, so the decoy and redirect scripts stay out of the way and only
        // reason and domain choose.
        EXPECT_EQ(panic_script(c.reason, c.domain).script_id, c.script_id);
    }
}

TEST_F(PauseScripts, HostWordsCountOnlyAsWholeLabelsOrDashWords) {
    // A host is cut at dots and dashes before its words are compared. "pay.wise-transfer.example"
    // gives pay, wise, transfer and example, so wise matches; "otherwise-shop.com" gives
    // otherwise, shop and com, so it does not. Letter case and a final dot make no difference, and
    // a plural such as "downloads" is another word.
    const RuleCase cases[] = {
        {"", "otherwise-shop.com", "generic_rush"},
        {"", "wise.com", "wire_rush"},
        {"", "pay.wise-transfer.example", "wire_rush"},
        {"", "WISE.COM.", "wire_rush"},
        {"", "steamed-buns.example", "generic_rush"},
        {"", "myanydesk.example", "generic_rush"},
        {"", "chrome-remote.example", "remote_rush"},
        {"", "downloads.example", "generic_rush"},
        // Reason words keep their rule anywhere in the reason.
        {"clipboard_wire_shape", "otherwise-shop.com", "wire_rush"},
        {"otherwise", "", "wire_rush"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " | " + c.domain);
        EXPECT_EQ(panic_script(c.reason, c.domain).script_id, c.script_id);
    }
}

TEST_F(PauseScripts, EachScriptHasItsWords) {
    // The plain line is compared with what the voice function returns for the same host, so the
    // wording may change there without touching this test, while the host handed over may not.
    const PauseScript kit = panic_script("kit_warn", "shop.example");
    EXPECT_EQ(kit.headline, "This site is not trusted.");
    EXPECT_EQ(kit.plain, voice::kit_warn_plain({.host = "shop.example"}));
    EXPECT_EQ(kit.education_line, "This site is not trusted. Go on if you started this.");

    // The reason says sensor_stack, yet the script is sensor_drain: the id that comes back need
    // not be a word of the reason.
    const PauseScript drain = panic_script("sensor_stack cpu");
    EXPECT_EQ(drain.script_id, "sensor_drain");
    EXPECT_EQ(drain.plain, "This tab is lagging your PC with camera/mic on. I turned them off.");
    EXPECT_EQ(drain.education_line,
              "Kiv stopped this site's sensors in the browser. Kiv cannot stop malware that "
              "already owns the PC.");

    const PauseScript hide = panic_script("short_hide");
    EXPECT_EQ(hide.plain,
              "This short link hides where you'll land. Paste the full link, or Go on.");
    EXPECT_EQ(hide.education_line, "Paste the full short link so Kiv can Check the land.");
    EXPECT_EQ(panic_script("shortener_cloaked").plain, "Couldn't get a clear look");

    // Reason and host are both read without regard to case, and the host is shown in small
    // letters. Without a domain, as in the punycode call, the brackets drop out of the sentence as
    // well.
    EXPECT_EQ(panic_script("Lookalike", "PayPa1-Login.com").plain,
              "This address does not match what it claims (paypa1-login.com). I'm right here.");
    EXPECT_EQ(panic_script("punycode").plain,
              "This address does not match what it claims. I'm right here.");

    // These three pin the arguments given to the voice line, not its words. A reason that fits no
    // rule, "Odd_Thing", is passed on in small letters as the surface to ask about.
    const PauseScript remote = panic_script("bank_during_rush");
    EXPECT_EQ(remote.plain, voice::ask_surface_line("pay", "remote"));
    EXPECT_EQ(panic_script("otp").plain, voice::ask_surface_line("", "otp clipboard code"));
    EXPECT_EQ(panic_script("Odd_Thing").plain, voice::ask_surface_line("", "odd_thing"));

    // A remote ask and the fallback for an empty reason share all four of these lines. Route and
    // limit stay empty here, unlike in the decoy script, which fills both.
    for (const PauseScript& ask : {remote, panic_script("")}) {
        EXPECT_EQ(ask.headline, "Hang on");
        EXPECT_EQ(ask.education_line, COMPANION);
        EXPECT_EQ(ask.route_line, "");
        EXPECT_EQ(ask.limit_line, "");
    }
}

TEST_F(PauseScripts, ALiveChainWordsLinkPausesAndOtherwiseComesLast) {
    const std::string chain = live_chain();
    // The same reasons give other scripts without a chain: lookalike gives deception_link,
    // shortener gives shortener_rush and an empty reason gives generic_rush. The live chain takes
    // over those three and gives way to kit_warn, sensor_drain, short_hide and gift.
    const RuleCase cases[] = {
        {"lookalike", "", "chain_walkthrough"},  // before deception_link
        {"shortener", "", "chain_walkthrough"}, {"kit_warn", "", "kit_warn"},
        {"sensor_drain", "", "sensor_drain"},   {"short_hide", "", "short_hide"},
        {"gift", "", "gift_card_rush"},  // money rules still come before the chain
        {"", "", "chain_walkthrough"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.reason);
        const PauseScript out = panic_script(c.reason, c.domain);
        EXPECT_EQ(out.script_id, c.script_id);
        // Only the chain rows have their words checked here. Wrapping the literal in a string_view
        // makes this a comparison of text.
        if (out.script_id == std::string_view("chain_walkthrough")) {
            EXPECT_EQ(out.plain, chain);
            EXPECT_EQ(out.headline, "Hang on");
            EXPECT_EQ(out.education_line, COMPANION);
        }
    }
}

TEST_F(PauseScripts, TheDecoyTrailIsAskedFirst) {
    // A trusted brand's link sending elsewhere, whatever the reason says.
    const PauseScript decoy =
        panic_script("kit_warn", "land.example", {.start_host = "paypal.com", .land = "x.example"});
    // kit_warn heads the rules when there is no trail, so getting the decoy script here shows that
    // the trail is looked at before any of them.
    EXPECT_EQ(decoy.script_id, "decoy_from_legit");
    EXPECT_EQ(decoy.headline, "This link may not be what it looks like");
    EXPECT_EQ(decoy.route_line, decoy.education_line);
    EXPECT_NE(decoy.plain.find("send you to x.example"), std::string::npos);
    EXPECT_NE(decoy.limit_line, "");

    // The redirect target goes before the land, the land before the link out.
    struct TrailCase {
        PauseTrail trail;
        const char* land;
    };
    // Each row drops the host that won the row before: with all three set a.example wins, without
    // it b.example, and c.example only when it stands alone.
    const TrailCase trails[] = {
        {{.open_redirect_land = "a.example", .land = "b.example", .link_out = "c.example"},
         "a.example"},
        {{.land = "b.example", .link_out = "c.example"}, "b.example"},
        {{.link_out = "c.example"}, "c.example"},
    };
    for (const TrailCase& c : trails) {
        SCOPED_TRACE(c.land);
        // The trail has no start_host, so the sentence names the domain as the place left. The
        // reason "gift" would give gift_card_rush if the trail did not come first.
        const PauseScript out = panic_script("gift", "start.example", c.trail);
        EXPECT_EQ(out.script_id, "redirect_escape");
        EXPECT_EQ(out.plain, "This link left start.example and landed on " + std::string(c.land) +
                                 ". That is a common fake-trail trick.");
    }

    // A redirect landing without a land host lands on the domain, from the domain.
    const PauseScript self = panic_script("redirect_land", "Land.Example");
    EXPECT_EQ(self.script_id, "redirect_escape");
    EXPECT_EQ(self.plain,
              "This link left land.example and landed on land.example. That is a common "
              "fake-trail trick.");
    EXPECT_EQ(self.route_line,
              "Stop here. If you meant to pay or sign in, close this and open the site yourself.");

    // The same host twice explains nothing unless the reason speaks of a redirect.
    EXPECT_EQ(panic_script("gift", "shop.example", {.land = "shop.example"}).script_id,
              "gift_card_rush");
}

}  // namespace
}  // namespace kiv::moment
