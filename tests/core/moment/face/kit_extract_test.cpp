/*
 * Turns a host, its address and whatever text of the page is at hand into one set of facts, and
 * checks which of them light up. hot_facts normalises the host, follows redirect parameters, reads
 * the page or screen text and asks the block lists; know_why and decide then work on the result.
 * merge_face adds what a separate deception hit knows. Remembered layouts and the bound list
 * verdict are shared beyond a single call, so the order of calls matters: a kit must be noted
 * before it is recognised, and the verdict is unbound at the end.
 */
#include "core/moment/face/kit_extract.h"

#include <gtest/gtest.h>

#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/layout_memory.h"
#include "core/moment/face/name_facts.h"
#include "core/moment/face/page_rules.h"
#include "core/trackers/lists/running_verdict.h"
#include "support/fake_clock.h"

namespace kiv::moment::page_face {
namespace {

TEST(KitExtract, HostFormsComeToOneName) {
    for (const std::string_view form : {"shop.test", " Shop.Test. ", "https://www.shop.test/a?b",
                                        "www.shop.test", "[shop.test]"}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(norm_host(form), "shop.test");
    }
    EXPECT_EQ(host_from_url("//www.shop.test/x"), "shop.test");
    EXPECT_EQ(host_from_url("shop.test/login"), "shop.test");
    EXPECT_EQ(host_from_url("shop.test"), "shop.test");
    // A blank inside the host spoils the whole address: the result is empty and not the part
    // before or after the blank.
    EXPECT_EQ(host_from_url("https://exa mple.test/"), "");
    EXPECT_EQ(host_from_url(""), "");
}

TEST(KitExtract, ARedirectParameterRoutesTheFacts) {
    struct Case {
        std::string address;
        std::string land;
    };
    // The parameter name is matched in any case, as "URL" shows. In the second address %253A
    // becomes %3A and then a colon, so a single decoding would not yield a host. A sub-domain of
    // the start host is no redirect away from it, and "page" is not a name that is followed.
    const Case cases[] = {
        {"https://start.test/go?URL=https%3A%2F%2Fland.example%2Fp", "land.example"},
        // Encoded twice: decoded twice.
        {"https://start.test/go?next=https%253A%252F%252Fland.example%252Fp", "land.example"},
        {"https://start.test/go?dest=other.example", "other.example"},
        {"https://start.test/go?dest=a.start.test", ""},
        {"https://start.test/go?dest=not%20a%20host.example", ""},
        {"https://start.test/go?page=land.example", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Facts facts = hot_facts({.host = "start.test", .address = c.address});
        EXPECT_EQ(facts.routing.open_redirect_land, c.land);
        EXPECT_EQ(facts.routing.dest_query, c.land);
        // The reason must appear exactly when there is a landing host; an empty one stands for no
        // redirect.
        EXPECT_EQ(know_why(facts) == "redirect_land", !c.land.empty());
    }
}

TEST(KitExtract, PageTextFillsTakeRepresentationWalletsAndLinks) {
    test::FakeClock clock;
    const std::string html =
        R"(<title>Pay</title><form action="/p"><input type="password" name="pw"></form>)"
        R"(<p>Only 10 minutes left. Send to 0x52908400098527886E0F7030069857D2E4169EE7</p>)"
        R"(<a href="https://drain.example/x">)";
    const Facts facts = hot_facts({.host = "www.pay-portal.test",
                                   .address = "https://pay-portal.test/",
                                   .source = "clipboard",
                                   .html = html});
    EXPECT_EQ(facts.host, "pay-portal.test");
    EXPECT_EQ(facts.source, "clipboard");
    EXPECT_TRUE(facts.html_given);
    EXPECT_TRUE(facts.take.password);
    EXPECT_TRUE(facts.take.money);  // from the wallet alone
    EXPECT_TRUE(facts.representation.password_form);
    EXPECT_TRUE(facts.representation.countdown);
    EXPECT_TRUE(facts.representation.get_seen);
    EXPECT_EQ(facts.layout_hash.size(), 32u);
    EXPECT_EQ(facts.wallets,
              std::vector<std::string>{"0x52908400098527886E0F7030069857D2E4169EE7"});
    EXPECT_EQ(facts.link_hosts, std::vector<std::string>{"drain.example"});
    EXPECT_TRUE(facts.unseen);
    // Several facts are lit here, among them a password form and a countdown, but a single reason
    // is given, and the wallet decides it.
    EXPECT_EQ(know_why(facts), "wallet_in_job");
}

TEST(KitExtract, ARememberedLayoutIsAKnownKit) {
    test::FakeClock clock;
    const std::string kit = R"(<form><input type="password"><div class="kit-x">Bank</div></form>)";
    // Asked before the kit is noted, so the later yes must come from the memory and not from the
    // page's own look.
    EXPECT_FALSE(hot_facts({.host = "one.test", .html = kit}).representation.layout_hash_known_kit);
    layout_memory::note_kit_warn("", kit);
    // Another host and extra words, but the added tag has no class and is neither a form nor an
    // input. The fingerprint stays the same, and so the layout is recognised.
    const Facts again = hot_facts({.host = "two.test", .html = "<b>other words</b>" + kit});
    EXPECT_TRUE(again.representation.layout_hash_known_kit);
    EXPECT_EQ(know_why(again), "kit_layout");
}

TEST(KitExtract, FailedFetchAndScreenText) {
    const Facts failed = hot_facts({.host = "gone.test", .get_failed = true});
    EXPECT_TRUE(failed.representation.get_failed);
    // A failed fetch counts as seen too: the page was asked for, which differs from never having
    // tried. The decision is then fog and not walk.
    EXPECT_TRUE(failed.representation.get_seen);
    EXPECT_EQ(decide(failed).action, Action::fog);

    // There is no markup here; the words on the screen alone light the password form.
    const Facts screen = hot_facts({.host = "s.test", .ocr_text = std::string_view("Sign in now")});
    EXPECT_TRUE(screen.representation.ocr_seen);
    EXPECT_TRUE(screen.representation.password_form);
    EXPECT_TRUE(screen.take.password);
    const Facts blank = hot_facts({.host = "s.test", .ocr_text = std::string_view("  ")});
    EXPECT_TRUE(blank.representation.ocr_empty);
}

TEST(KitExtract, AnIpLiteralLightsTheIdentity) {
    // IPv4 and bracketed IPv6 both count, so the brackets must not hide the address.
    EXPECT_TRUE(hot_facts({.host = "203.0.113.9"}).identity.ip_url);
    EXPECT_TRUE(hot_facts({.host = "[2001:db8::1]"}).identity.ip_url);
    EXPECT_FALSE(hot_facts({.host = "shop.test"}).identity.ip_url);
}

TEST(KitExtract, MergeFaceHardensThePage) {
    const Facts plain = hot_facts({.host = "x.test", .html = "<p>hello</p>"});
    // No hit and a hit without content are treated alike, and neither hardens the page.
    EXPECT_EQ(merge_face(plain, nullptr).representation.hard_face, false);
    sense::DeceptionHit empty;
    EXPECT_FALSE(merge_face(plain, &empty).representation.hard_face);

    // The reasons arrive as one comma-separated text. The function is in mixed case and followed
    // by an empty entry, and neither disturbs the merge.
    sense::DeceptionHit hit{.why = "packed_landing,tech_support_scare",
                            .functions = {"Tech_Support", ""}};
    const Facts merged = merge_face(plain, &hit);
    EXPECT_TRUE(merged.representation.hard_face);
    EXPECT_TRUE(merged.representation.packed_kit);
    EXPECT_TRUE(merged.representation.password_form);
    EXPECT_TRUE(merged.take.password);
    EXPECT_TRUE(merged.take.resource);
    // Nothing in this hit speaks of money, so the flag stays off; the "crypto" function further
    // down turns it on.
    EXPECT_FALSE(merged.take.money);
    EXPECT_TRUE(merged.deadline.urgent);
    EXPECT_TRUE(merged.deadline.expires_in);
    EXPECT_TRUE(merged.two_channels);
    EXPECT_EQ(know_why(merged), "kit_face");

    sense::DeceptionHit money{.signal = "W1", .functions = {"crypto"}};
    EXPECT_TRUE(merge_face(plain, &money).take.money);
}

TEST(KitExtract, ListedAttackHostsLightTheHuntLog) {
    trackers::bind_running_verdict([](std::string_view host) {
        if (host == "bad.test") return trackers::BlockVerdict::block("Malware");
        if (host == "ads.test") return trackers::BlockVerdict::block("ad");
        // A failing list must not break the caller: the exception is swallowed and the host reads
        // as not listed.
        if (host == "boom.test") throw std::runtime_error("lists gone");
        return trackers::BlockVerdict::pass();
    });
    EXPECT_TRUE(list_phish_host("WWW.Bad.Test."));
    EXPECT_FALSE(list_phish_host("ads.test"));
    EXPECT_FALSE(list_phish_host("boom.test"));
    EXPECT_FALSE(list_phish_host(""));
    EXPECT_TRUE(hot_facts({.host = "bad.test"}).identity.hunt_log);
    // The same host without the list question stays unlit, so the flag comes from the lists and
    // not from the name.
    EXPECT_FALSE(hot_facts({.host = "bad.test", .ask_lists = false}).identity.hunt_log);
    // The binding outlives the test body. Clearing it keeps later tests from meeting this
    // callback, and with nothing bound no host is listed.
    trackers::bind_running_verdict({});
    EXPECT_FALSE(list_phish_host("bad.test"));
}

}  // namespace
}  // namespace kiv::moment::page_face

namespace kiv::moment::page_face {
namespace {

TEST(NameFacts, ABlockedHostGetsNoFactsFromItsName) {
    // An analytics host under a brand's name reads as a lookalike by its name alone.
    ASSERT_TRUE(identity_from_host("google-analytics.com").lookalike);
    // The name is known to light a fact, so an empty result for these sources comes from the
    // source. The same name under "dns_allow" below does get its facts.
    for (const std::string_view source : {"dns_block", "proxy_block", "feeder_map"}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(hot_facts("google-analytics.com", source, false));
    }
    const std::optional<Facts> allowed = hot_facts("google-analytics.com", "dns_allow", false);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->source, "dns_allow");
    EXPECT_FALSE(hot_facts("", "dns_allow", false));
}

}  // namespace
}  // namespace kiv::moment::page_face
