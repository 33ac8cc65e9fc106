// The site guard's name checks: IP literals, punycode, fresh names, mail sign-in hints, the wall
// look through the host-knowledge package, the check order and hardness, and the trusted-tail
// test that decodes escapes and judges the name before it compares suffixes.
#include "core/sense/brands/site_guard.h"
#include "core/trackers/verdict/safe_tails.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/persist/app_state.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/host_knowledge.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

using Check = std::optional<DeceptionHit> (*)(std::string_view);

// The domain is the one the hit must report, which can differ from the host passed in, as when
// brackets are dropped.
struct HitCase {
    std::string_view host;
    std::optional<std::string_view> domain;  // nullopt: no hit
};

// Runs one check over a table in which each hit shares the same kind and signal. A row that hits
// when it should not, or the reverse, ends the helper at once, so later rows are not tried.
void expect_hits(Check check, std::string_view kind, std::string_view signal,
                 const std::vector<HitCase>& cases) {
    for (const HitCase& c : cases) {
        SCOPED_TRACE(std::string(c.host));
        const std::optional<DeceptionHit> hit = check(c.host);
        ASSERT_EQ(hit.has_value(), c.domain.has_value());
        // Both sides agree by now, so no hit means no expected domain either. Past this line both
        // optionals hold a value and may be dereferenced.
        if (!hit) continue;
        EXPECT_EQ(hit->kind, kind);
        EXPECT_EQ(hit->signal, signal);
        EXPECT_EQ(hit->domain, *c.domain);
    }
}

// A dotted quad needs four groups of digits and nothing after them, so "1.2.3" and a host with its
// port both miss. An IPv6 literal that ends in a dotted quad misses too.
TEST(SiteGuardIpLiteral, TakesDottedQuadsAndIpv6LiteralsOnly) {
    expect_hits(check_ip_literal, "ip_literal", "W5",
                {
                    {"[2001:db8::1]", "2001:db8::1"},  // brackets dropped
                    {"fe80::1", "fe80::1"},
                    {"10.0.0.1", "10.0.0.1"},
                    {"999.1.1.1", "999.1.1.1"},    // no range test
                    {"1.2.3.4:80", std::nullopt},  // a port, handed whole
                    {"1.2.3", std::nullopt},
                    {"::ffff:1.2.3.4", std::nullopt},
                    {"cafe.example", std::nullopt},
                    {"", std::nullopt},
                });
    EXPECT_EQ(check_ip_literal("10.0.0.1")->plain,
              "10.0.0.1 is a raw IP address. Banks and shops rarely ask you to open one. You can "
              "continue if you trust it.");
    EXPECT_EQ(check_ip_literal("10.0.0.1")->headline, "This address is just numbers");
}

// An encoded label counts wherever it stands, even as the top-level domain in "shop.xn--p1ai". The
// hit reports the name in the form it came in, not decoded.
TEST(SiteGuardPunycode, FindsEncodedAndNonAsciiNamesOutsideSafeTails) {
    expect_hits(check_punycode, "punycode", "W2",
                {
                    {"пейпал.рф", "пейпал.рф"},  // every label Cyrillic
                    {"xn--80ak6aa92e.com", "xn--80ak6aa92e.com"},
                    {"shop.xn--p1ai", "shop.xn--p1ai"},
                    {"xn--80ak6aa92e.paypal.com", std::nullopt},  // under a safe tail
                    {"paypal.example", std::nullopt},
                    {"", std::nullopt},
                });
    EXPECT_EQ(check_punycode("xn--80ak6aa92e.com")->headline, "This website name looks unusual");
}

// Cheap top-level domains need less evidence than ordinary ones: "shop-now" hits under .top with
// its single hyphen but not under .com. In "abcdefghijkl1234", 12 letters and 4 digits make the 16
// characters; "abcdefghijklm123" is just as long but has one digit too few.
TEST(SiteGuardFresh, JudgesTheFirstLabelUnderCheapAndOrdinaryTopLevelDomains) {
    expect_hits(check_fresh_host, "fresh", "W4",
                {
                    {"a-b-1.xyz", "a-b-1.xyz"},   // two hyphens and a digit
                    {"a-b-1.edu", std::nullopt},  // exempt top-level domain
                    {"a-b-1.local", std::nullopt},
                    {"abcdefghijkl1234.com", "abcdefghijkl1234.com"},  // 16 long, 4 digits
                    {"abcdefghijkl1234.test", std::nullopt},
                    {"abcdefghijklm123.com", std::nullopt},          // only 3 digits
                    {"shop-now.top", "shop-now.top"},                // cheap, one hyphen
                    {"deal42.shop", "deal42.shop"},                  // cheap, two digits
                    {"greatbargain.online", "greatbargain.online"},  // cheap, 12 long
                    {"shopnow.top", std::nullopt},
                    {"shop-now.com", std::nullopt},
                    {"a-b-1.paypal.com", std::nullopt},  // safe tail
                    {"a-b-1", std::nullopt},             // no dot
                });
    const std::optional<DeceptionHit> hit = check_fresh_host("www.a-b-1.xyz");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->strength, "weak");
    EXPECT_EQ(hit->domain, "a-b-1.xyz");
    EXPECT_EQ(hit->plain,
              "a-b-1.xyz is not a usual brand address. If someone just sent it, check the real "
              "site before you continue.");
}

// A dot can stand for a dash or for nothing: "account.verify" reads as "account-verify", and
// "web.mail" as "webmail". "mail" alone is too little for a hit.
TEST(SiteGuardEmailHost, ReadsDotsAsDashesAndAcrossLabels) {
    expect_hits(check_email_host, "email_site", "W6",
                {
                    {"account.verify.example", "account.verify.example"},  // dot for the dash
                    {"web.mail.example", "web.mail.example"},  // "webmail" over two labels
                    {"my-secure-mail.example", "my-secure-mail.example"},
                    {"confirmemail.example", "confirmemail.example"},
                    {"webmail.google.com", std::nullopt},  // safe tail
                    {"mail.example", std::nullopt},
                    {"", std::nullopt},
                });
    EXPECT_EQ(check_email_host("web.mail.example")->headline, "This login page looks odd");
}

// A brand has to fill a label or a word between hyphens, so "wise" counts in "wise-verify" but not
// in "mywise". Lookalike digits are read as letters first: "paypa1" becomes "paypal".
TEST(SiteGuardBrands, MatchWholeLabelsAndWordsOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"purchase.com", ""},  // "chase" inside a word
        {"otherwise.net", ""},
        {"metropolitan.example", ""},
        {"mywise.example", ""},
        {"chase-secure.example", "Chase"},
        {"wise-verify.example", "Wise"},
        {"paypa1-login.com", "PayPal"},
    };
    for (const auto& [host, brand] : cases) {
        SCOPED_TRACE(std::string(host));
        // Goes through the full run of checks, so a row with no brand also proves that none of the
        // other checks hits that name.
        const std::optional<DeceptionHit> hit = check_host(host);
        if (brand.empty()) {
            // The message is built only when the expectation fails, which is when there is a hit
            // to print.
            EXPECT_FALSE(hit) << hit->to_json().dump();
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->kind, "lookalike");
        EXPECT_EQ(hit->brand, brand);
        EXPECT_EQ(hit->signal, "W1");
        EXPECT_EQ(hit->headline, "Hang on. This may not be real " + std::string(brand));
    }
    EXPECT_FALSE(check_lookalike("www.paypal.com"));
}

// A plain suffix comparison would accept "x.example%2f.paypal.com", although a "/" appears once it
// is decoded. Judging the characters first turns it down. "%252f" fails too, since decoding it
// leaves either a "%" or a "/", and neither belongs in a host name.
TEST(SiteGuardTails, DecodeEscapesAndJudgeTheNameBeforeComparingSuffixes) {
    const std::pair<std::string_view, bool> cases[] = {
        {"login.paypal.com", true},
        {"paypal%2ecom", true},              // decoded first: a real PayPal name
        {"login.paypal.com%2e", true},       // the decoded end dot is dropped
        {"x.example%2f.paypal.com", false},  // "/" is no host character
        {"x.example%40paypal.com", false},   // nor "@"
        {"x.example%252f.paypal.com", false},
        {"x.example/.paypal.com", false},
        {"evil_host.paypal.com", false},
        {"-bad.paypal.com", false},
        {"a..paypal.com", false},
        {"пример.paypal.com", true},  // a Unicode label IDNA can encode
    };
    for (const auto& [host, tail] : cases) {
        SCOPED_TRACE(std::string(host));
        EXPECT_EQ(brand_tail(host), tail);
        EXPECT_EQ(is_safe_tail(host), tail);
        // This function gets the name after guard_norm, while the two above take it raw. All three
        // must agree, or a host could count as a safe tail in one place and not in another.
        EXPECT_EQ(trackers::under_safe_tail(guard_norm(host)), tail);
    }
    // No longer a tail, so the encoded label counts again.
    EXPECT_TRUE(check_punycode("xn--80ak6aa92e.example%2f.paypal.com"));

    // A host saved in the state counts as a tail for the names under it, and the same character
    // test applies: the escaped slash is refused here as well.
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    EXPECT_TRUE(brand_tail("login.mybank.example"));
    EXPECT_FALSE(brand_tail("x.example%2f.mybank.example"));
}

// Kiv's own writes are seen at once; another writer's within a second.
TEST(SiteGuardTails, AHandEditOfTheStateFileIsSeenWithinASecond) {
    // Time moves only when the test moves it, so the second can pass without a wait.
    test::FakeClock clock;
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    // Looks once before the edit, so the old list has been read and the later answers show that it
    // was replaced.
    EXPECT_TRUE(brand_tail("login.mybank.example"));

    // Read before the file is rewritten, so adding a second to it gives a time later than that of
    // the first save.
    const auto written = std::filesystem::last_write_time(persist::state_path());
    {
        // The inner block closes the file before its change time is set. A write flushed on
        // closing afterwards could move that time again.
        std::ofstream file(persist::state_path());
        file << Json{{"state_version", 2}, {"trusted_money_hosts", {"otherbank.example"}}}.dump();
    }
    // A newer change time, whatever the file system clock's tick.
    std::filesystem::last_write_time(persist::state_path(), written + std::chrono::seconds(1));
    // Just over the one second within which an outside edit has to be noticed.
    clock.advance(1.1);
    // The new list replaces the old one and is not merged with it, so the first host must be gone.
    EXPECT_FALSE(brand_tail("login.mybank.example"));
    EXPECT_TRUE(brand_tail("login.otherbank.example"));
}

TEST(SiteGuardTails, KeepAtMost4000LearnedHosts) {
    Json hosts = Json::array();
    // Counts from 0 to 4000 inclusive, which makes 4001 hosts, one more than the limit. The list
    // is in order from newest to oldest, so only the last one, bank4000, falls out.
    for (int i = 0; i <= 4000; ++i) hosts.push_back("bank" + std::to_string(i) + ".example");
    persist::save_state({{"trusted_money_hosts", hosts}});
    EXPECT_TRUE(brand_tail("bank0.example"));  // newest first: kept
    EXPECT_TRUE(brand_tail("bank3999.example"));
    EXPECT_FALSE(brand_tail("bank4000.example"));
}

TEST(SiteGuardUrlHost, DropsUserNamesPortsAndPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"user@shop.example:8080", "shop.example"},
        {"a@b@shop.example", "shop.example"},  // after the last "@"
        {"[2001:db8::1]:443", "2001:db8::1"},
        {"1.2.3.4:80", "1.2.3.4"},
        {" WWW.Example.COM. ", "example.com"},
        {"shop.example/path", "shop.example"},
        {"a:b:c", "a:b:c"},  // not a single port colon
        {"", ""},
    };
    for (const auto& [part, host] : cases) {
        SCOPED_TRACE(std::string(part));
        EXPECT_EQ(host_from_url_match(part), host);
    }
}

// Calls one page a scam, fronting another party.
class ScamPackage final : public HostKnowledge {
public:
    std::optional<PageSee> see(std::string_view address) const override {
        if (address == "https://front.example/") {
            // The only answer that names a party behind the page, which the longer sentence needs.
            return PageSee{.scam = true, .who = "behind.example", .glass = true};
        }
        // Leaves "who" unset, so the check has to fall back on the host itself.
        if (address == "https://plain.example/pay") return PageSee{.scam = true};
        // Calls a page under a safe tail a scam, to show that the tail outweighs the package.
        if (address == "https://login.paypal.com/") return PageSee{.scam = true};
        // An answer that holds a value but reports no scam, unlike the nullopt of an absent
        // package. It must not become a hit either.
        return PageSee{};
    }
    bool cdn(std::string_view) const override { return false; }
    bool tracker(std::string_view) const override { return false; }
    std::optional<std::string> host(std::string_view) const override { return std::nullopt; }
    std::optional<bool> track_url(std::string_view) const override { return std::nullopt; }
    bool game(std::string_view) const override { return false; }
};

TEST(SiteGuardWall, AsksThePackageAndNamesThePartyBehind) {
    EXPECT_FALSE(check_wall("front.example"));  // no package
    use_host_knowledge(std::make_shared<ScamPackage>());

    const std::optional<DeceptionHit> front = check_wall("front.example");
    ASSERT_TRUE(front);
    EXPECT_EQ(front->kind, "deception");
    EXPECT_EQ(front->signal, "W1");
    EXPECT_EQ(front->strength, "strong");
    EXPECT_EQ(front->who, "behind.example");
    EXPECT_EQ(front->glass, true);
    EXPECT_EQ(front->headline, "Hang on. This may not be a real site");
    EXPECT_EQ(front->plain,
              "front.example isn't a usual place to sign in or pay, and Kiv can see "
              "behind.example behind it. If it's you, go on.");

    const std::optional<DeceptionHit> plain =
        check_wall("plain.example", "https://plain.example/pay");
    ASSERT_TRUE(plain);
    // With no party named, "who" becomes the host, and the sentence below drops its part about who
    // is behind the page.
    EXPECT_EQ(plain->who, "plain.example");
    EXPECT_EQ(plain->plain,
              "plain.example isn't a usual place to sign in or pay. If it's you, go on.");

    EXPECT_FALSE(check_wall("login.paypal.com"));  // safe tail
    EXPECT_FALSE(check_wall("quiet.example"));
    // No earlier check hits this plain name, so the run gets as far as the package.
    EXPECT_EQ(check_host("front.example")->kind, "deception");  // the last check
    // The package in use is shared by the whole process. Left in place, it would go on answering
    // check_host in later tests.
    use_host_knowledge(nullptr);
}

// The order matters when a name could fit several checks: "xn--pypal-4ve.com" must come out as
// punycode, though it also imitates a brand. An empty kind in the table means that no check hits.
TEST(SiteGuardCheckHost, TakesTheFirstCheckThatHits) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[::1]", "ip_literal"},
        {"xn--pypal-4ve.com", "punycode"},  // before the lookalike
        {"paypa1-login.com", "lookalike"},
        {"web.mail.example", "email_site"},
        {"quiet.example", ""},
        {"paypal.com", ""},
    };
    for (const auto& [host, kind] : cases) {
        SCOPED_TRACE(std::string(host));
        const std::optional<DeceptionHit> hit = check_host(host);
        EXPECT_EQ(hit ? hit->kind : "", kind);
    }
}

// Punycode and IP literals are hard whatever their strength. A lookalike, clone or deception is
// hard only when strong, while a fresh name or a shortener stays soft even then.
TEST(SiteGuardHardness, HoldsForNameTricksAndStrongImitations) {
    struct Case {
        std::string_view kind, strength;
        bool hard;
    };
    const Case cases[] = {
        {"punycode", "", true},         {"ip_literal", "", true},   {"lookalike", "strong", true},
        {"lookalike", "medium", false}, {"clone", "strong", true},  {"deception", "strong", true},
        {"deception", "weak", false},   {"fresh", "strong", false}, {"shortener", "strong", false},
        {"email_site", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.strength));
        const DeceptionHit hit{.kind = std::string(c.kind), .strength = std::string(c.strength)};
        // Takes a pointer so that null can mean no hit, which is not hard.
        EXPECT_EQ(deception_is_hard(&hit), c.hard);
    }
    EXPECT_FALSE(deception_is_hard(nullptr));
}

}  // namespace
}  // namespace kiv::sense
