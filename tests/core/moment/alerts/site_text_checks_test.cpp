// The site guard's copied-text checks: the link host parts, scam e-mail text with its lookalike
// brand, and the copied-link check with bare hosts, short links followed to where they land and
// the ranking of the first five link hosts.
#include "core/moment/alerts/site_text_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/sense/brands/site_guard.h"

namespace kiv::moment {
namespace {

TEST(LinkHostParts, TakeTheRunAfterTheSchemeUpToAPathQueryOrFragment) {
    EXPECT_EQ(
        link_host_parts("see https://user@a.example:8/x?y and HTTP://b.example#f, "
                        "http://c.example?q ftp://d.example https://e.example\tnext"),
        (std::vector<std::string>{"user@a.example:8", "b.example", "c.example", "e.example"}));
    EXPECT_TRUE(link_host_parts("no links here").empty());
}

TEST(EmailText, NamesTheLookalikeBrandOrTheLinkHost) {
    struct Case {
        std::string text;
        std::optional<std::string> plain;  // nullopt: no hit
        std::string brand, domain;
    };
    const Case cases[] = {
        {"URGENT: verify your account now https://paypa1-login.com/x",
         "Copied text pushes you to sign in fast on paypa1-login.com. You can continue if you "
         "trust it.",
         "PayPal", "paypa1-login.com"},
        {"Please confirm your email within a day: https://user@quiet.example:81/a",
         "Copied text asks you to verify an account in a hurry via quiet.example. You can "
         "continue if you trust it.",
         "", "quiet.example"},
        {"Urgent: verify your purchase account https://purchase.example/",  // no Chase here
         "Copied text asks you to verify an account in a hurry via purchase.example. You can "
         "continue if you trust it.",
         "", "purchase.example"},
        {"We saw an unusual sign-in to your mailbox",
         "Copied text asks you to verify an account in a hurry. You can continue if you trust "
         "it.",
         "", ""},
        {"Urgent: verify your account https://www.paypal.com/signin", std::nullopt, "", ""},
        {"Lunch at noon? https://paypa1-login.com/", std::nullopt, "", ""},
        {std::string(800, 'x') + " urgent verify account", std::nullopt, "", ""},  // past 800
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::optional<sense::DeceptionHit> hit = check_email_text(c.text);
        ASSERT_EQ(hit.has_value(), c.plain.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->kind, "email_scam");
        EXPECT_EQ(hit->signal, "W8");
        EXPECT_EQ(hit->headline, "This message looks like a scam email");
        EXPECT_EQ(hit->plain, *c.plain);
        EXPECT_EQ(hit->brand, c.brand);
        EXPECT_EQ(hit->domain, c.domain);
    }
}

// Reports no short link, which keeps a test on the hosts in the text itself. This differs from an
// engaged answer with ok false, where a short link was found but did not land.
std::optional<sense::FollowedShortLink> no_expansion(std::string_view) { return std::nullopt; }

// A name without a scheme is checked too; capitals, the trailing dot and the word after it do not
// stop the match. pasted_host marks such a hit and must reach the JSON as well.
TEST(ClipboardUrl, ChecksALoneHostNameAsAHost) {
    const std::optional<sense::DeceptionHit> hit =
        check_clipboard_url("  PayPa1-Login.com. thanks ");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, "lookalike");
    EXPECT_TRUE(hit->pasted_host);
    EXPECT_EQ(hit->to_json()["pasted_host"], true);

    for (const std::string_view text : {"hello there", "@paypa1-login.com", "quiet.example", ""}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(check_clipboard_url(text, no_expansion));
    }
}

TEST(ClipboardUrl, RanksTheFirstFiveLinkHosts) {
    // Each of these hosts could give a hit: punycode, a bare IP address and a lookalike. The
    // lookalike comes last in the text and still wins, so rank decides and not position.
    const std::optional<sense::DeceptionHit> best = check_clipboard_url(
        "https://xn--80ak6aa92e.example/a https://10.0.0.1/b https://paypa1-login.com/c",
        no_expansion);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->kind, "lookalike");
    EXPECT_EQ(best->domain, "paypa1-login.com");
    EXPECT_EQ(best->headline, "That link may not be the real site");
    EXPECT_EQ(best->plain,
              "Copied link goes to paypa1-login.com, which looks like PayPal but is not the usual "
              "site. Check story vs address before you continue.");

    const std::optional<sense::DeceptionHit> ip_over_nothing =
        check_clipboard_url("https://quiet.example/ then https://10.0.0.1:8080/x", no_expansion);
    ASSERT_TRUE(ip_over_nothing);
    EXPECT_EQ(ip_over_nothing->kind, "ip_literal");
    EXPECT_EQ(ip_over_nothing->domain, "10.0.0.1");

    // The lookalike is the sixth distinct host: never looked at.
    const std::string six =
        "https://a.example/ https://a.example/again https://b.example/ https://c.example/ "
        "https://xn--80ak6aa92e.example/ https://d.example/ https://paypa1-login.com/";
    // The first five distinct hosts are a, b, c, the xn-- one and d; the second a.example link
    // adds none. Of those five only the xn-- host gives a hit, so punycode is the answer although
    // a higher-ranked lookalike follows.
    const std::optional<sense::DeceptionHit> fifth = check_clipboard_url(six, no_expansion);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->kind, "punycode");
    EXPECT_EQ(fifth->signal, "W2");

    EXPECT_FALSE(check_clipboard_url("https://quiet.example/ https://paypal.com/x", no_expansion));
}

// Builds the result of a short link that was followed to its end. final_host is copied before
// destination is moved; in the other order it would be read from a moved-from string.
sense::FollowedShortLink expansion_to(std::string destination) {
    sense::FollowedShortLink expansion;
    expansion.ok = true;
    expansion.shortener = "sho.rt";
    expansion.start_host = "sho.rt";
    expansion.start_url = "https://sho.rt/abc";
    expansion.final_host = destination;
    expansion.destination = std::move(destination);
    return expansion;
}

TEST(ClipboardUrl, FollowsAShortLinkToWhereItLands) {
    struct Case {
        std::string destination;
        std::string kind, signal, headline, plain_end;
    };
    // The landing host is judged by itself: a brand lookalike gives W1 and a new-looking host
    // gives W4 as fresh. A host with neither trait still gives W4, because the short link hid
    // where it goes.
    const Case cases[] = {
        {"paypa1-login.com", "lookalike", "W1", "Hang on. This may not be real PayPal",
         ", which does not look like the real site."},
        {"a-b-1.xyz", "fresh", "W4", "That short link hides a new site",
         ", which Kiv has not seen as a usual brand site."},
        {"quiet.example", "shortener", "W4", "Copied short link hides the destination",
         ". Check the real address before you continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        std::string asked;
        // Assigning the view to a string copies the text, so asked can still be compared after the
        // call. It holds the whole trimmed text, not just the link.
        const auto expand = [&](std::string_view text) {
            asked = text;
            return std::optional<sense::FollowedShortLink>(expansion_to(c.destination));
        };
        const std::optional<sense::DeceptionHit> hit =
            check_clipboard_url(" pay here https://sho.rt/abc ", expand);
        EXPECT_EQ(asked, "pay here https://sho.rt/abc");
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->kind, c.kind);
        EXPECT_EQ(hit->domain, c.destination);
        EXPECT_EQ(hit->signal, c.signal);
        EXPECT_EQ(hit->headline, c.headline);
        EXPECT_EQ(hit->plain,
                  "Copied short link on sho.rt lands on " + c.destination + c.plain_end);
        EXPECT_EQ(hit->via, "sho.rt");
        ASSERT_TRUE(hit->short_link);
        EXPECT_EQ(hit->short_link->start_url, "https://sho.rt/abc");
        EXPECT_EQ(hit->to_json()["short_link"]["destination"], c.destination);
    }
}

TEST(ClipboardUrl, FallsBackToTheLinksWhenAShortLinkHasNoLanding) {
    // The answer is engaged but not ok: there was a short link, its fetch failed and it has no
    // destination to judge.
    const auto dead_end = [](std::string_view) {
        sense::FollowedShortLink expansion = expansion_to("");
        expansion.ok = false;
        expansion.error = "fetch_failed";
        return std::optional<sense::FollowedShortLink>(expansion);
    };
    const std::optional<sense::DeceptionHit> hit =
        check_clipboard_url("https://sho.rt/abc https://paypa1-login.com/", dead_end);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, "lookalike");
    EXPECT_FALSE(hit->short_link);  // only a shortener hit carries the dead end
}

}  // namespace
}  // namespace kiv::moment

namespace kiv::moment {
namespace {

TEST(ClipboardUrl, LooksOnlyAtTheFirst1200Characters) {
    const std::string link = " https://paypa1-login.com/";
    // The link with its leading space is 26 characters, so 1150 + 26 = 1176 fits within 1200,
    // while after 1200 letters nothing of it is left to see.
    EXPECT_TRUE(check_clipboard_url(std::string(1150, 'x') + link, no_expansion));
    EXPECT_FALSE(check_clipboard_url(std::string(1200, 'x') + link, no_expansion));
    // Characters, not bytes: 1150 two-byte letters still leave room for the link.
    std::string wide;
    // Each letter takes two bytes, 2300 in all, so a limit counted in bytes would cut the link
    // off.
    for (int i = 0; i < 1150; ++i) wide += "\xc3\xa9";
    EXPECT_TRUE(check_clipboard_url(wide + link, no_expansion));
}

TEST(SiteGuardOddInput, GivesNoHitRatherThanFailing) {
    // The explicit length 11 keeps the zero byte and what follows it; without it the string would
    // end after the a.
    const std::string odd[] = {
        std::string("a\0b.example", 11),
        "\xff\xfe.example",
        "https://\xc3(/x",
        std::string(5000, '.'),
        std::string(300, 'a') + ".example",
        "https://" + std::string(3000, '@') + "/",
        "[",
        "%",
        "%zz%2",
        "https://[::1/",
    };
    for (const std::string& text : odd) {
        SCOPED_TRACE(text.substr(0, 40));
        // The results of these calls are dropped because they only have to return; an exception
        // would fail the test.
        sense::check_host(text);
        sense::check_fresh_host(text);
        check_email_text(text);
        check_clipboard_url(text, no_expansion);
        sense::host_from_url_match(text);
        EXPECT_FALSE(check_email_text(text));
    }
    EXPECT_FALSE(sense::check_fresh_host(std::string(5000, '.')));
    // A label too long for any host name is no PayPal name, so its "xn--" counts.
    EXPECT_TRUE(sense::check_punycode("xn--" + std::string(70, 'a') + ".paypal.com"));
}

}  // namespace
}  // namespace kiv::moment
