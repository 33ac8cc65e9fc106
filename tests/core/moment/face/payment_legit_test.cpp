/*
 * Runs check_payment_site against fake TLS and page sources and pins the verdict, score delta,
 * signals and wording it returns. A test sets what the fake should answer, passes sources() to the
 * check, then reads the result and, where it matters, the call counters. The counters show whether
 * an answer came from a new fetch, from a kept result or from a page the caller supplied. Results
 * that saw a page are kept between calls, so asking twice about one host needs force to reach the
 * sources again.
 */
#include "core/moment/face/payment_legit.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// The digit 1 stands where the brand has the letter l, which is what earns the "lookalike:PayPal"
// signal in the table below.
constexpr std::string_view LOOKALIKE = "paypa1-secure.com";

// Sources that answer from the test's own fields and count their calls.
struct FakeReach {
    net::TlsProbe tls{.ok = true, .issuer = "Test CA"};
    std::optional<std::string> page;  // none: the fetch fails
    std::string final_host;
    int tls_calls = 0;
    int gets = 0;

    // Both lambdas hold a pointer to this object, so it must outlive the returned sources and stay
    // where it is. They read the fields at call time, which lets a test change tls or page between
    // two checks.
    LegitSources sources() {
        return {.tls =
                    [this](std::string_view) {
                        ++tls_calls;
                        return tls;
                    },
                .get =
                    [this](std::string_view url, const sense::GateAsk& ask) {
                        ++gets;
                        net::FetchResult fetch;
                        fetch.url = std::string(url);
                        fetch.final_url = std::string(url);
                        // An empty final_host means the fetch ended on the host that was asked
                        // for, so a test gets a page without a redirect unless it sets one.
                        fetch.final_host =
                            final_host.empty() ? std::string(ask.hostname) : final_host;
                        if (page) {
                            fetch.ok = true;
                            fetch.status = 200;
                            fetch.body = *page;
                        } else {
                            fetch.error = "connect_failed";
                        }
                        // The recorded depth has to agree with the fetch: a page gives
                        // DEPTH_PUBLIC_PAGE, a failed fetch DEPTH_COULD_NOT_SEE. The gate allows
                        // both, so a missing page here always means a failed connection and not a
                        // refused request.
                        return sense::record(
                            {.depth = page ? sense::DEPTH_PUBLIC_PAGE : sense::DEPTH_COULD_NOT_SEE,
                             .gate = sense::GATE_CHECK,
                             .allowed = true,
                             .fetch = fetch});
                    }};
    }
};

constexpr std::string_view PLAIN_PAGE = "<html><title>Welcome</title><p>Hello there</p></html>";

TEST(PaymentLegit, ThePointTable) {
    test::FakeClock clock;
    struct Case {
        std::string host;
        bool tls_ok;
        std::string tls_error;
        std::optional<std::string> page;
        std::string verdict;
        int delta;
        // Only the leading signals are compared, in this order; a result may carry more after
        // them.
        std::vector<std::string> first_signals;
    };
    // Rows for one host differ in few inputs, so the table shows what each fact adds. The
    // lookalike with good TLS gets 14 and caution; the same host and page with a failed connection
    // gets 28 and likely_fake. For quiet-shop.example a failed connection with no page stays at 0
    // and unknown, so being unreachable does not count against a host by itself. A likely_legit
    // verdict comes with -8 for the known brand but 0 for an ordinary shop.
    const Case cases[] = {
        {"www.paypal.com",
         true,
         "",
         std::string(PLAIN_PAGE),
         "likely_legit",
         -8,
         {"known_good_tail", "tls_ok", "page_reachable"}},
        {std::string(LOOKALIKE),
         true,
         "",
         std::string(PLAIN_PAGE),
         "caution",
         14,
         {"lookalike:PayPal", "tls_ok", "page_reachable"}},
        {std::string(LOOKALIKE),
         false,
         "connect_failed",
         std::string(PLAIN_PAGE),
         "likely_fake",
         28,
         {"lookalike:PayPal", "tls_fail_or_unreachable", "page_reachable"}},
        {"quiet-shop.example",
         false,
         "connect_failed",
         std::nullopt,
         "unknown",
         0,
         {"tls_fail_or_unreachable", "could_not_see"}},
        // A certificate for another name is a name fact, even unseen: 35 is caution.
        {"quiet-shop.example",
         false,
         "cert_name_mismatch",
         std::nullopt,
         "caution",
         14,
         {"tls_name_mismatch", "could_not_see"}},
        // Any other certificate failure is not.
        {"quiet-shop.example",
         false,
         "tls_untrusted",
         std::nullopt,
         "unknown",
         0,
         {"tls_untrusted", "could_not_see"}},
        {"quiet-shop.example",
         true,
         "",
         std::string(R"(<input type="password"> Act fast: verify your account)"),
         "likely_fake",
         28,
         {"tls_ok", "page_reachable", "password_form", "urgent_scam_copy"}},
        {"quiet-shop.example",
         true,
         "",
         std::string(PLAIN_PAGE),
         "likely_legit",
         0,
         {"tls_ok", "page_reachable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.tls_error + " " + c.page.value_or("(no page)"));
        FakeReach fake;
        fake.tls = {.ok = c.tls_ok, .issuer = c.tls_ok ? "Test CA" : "", .error = c.tls_error};
        fake.page = c.page;
        // The table repeats hosts with different answers. Without force, the second lookalike row
        // could be given the kept result of the first, 14 where 28 is expected.
        const LegitResult result = check_payment_site(c.host, {.force = true}, fake.sources());
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.score_delta, c.delta);
        // This has to stop the test when it fails, because the range below would otherwise run
        // past the end of signals.
        ASSERT_GE(result.signals.size(), c.first_signals.size());
        EXPECT_EQ(std::vector<std::string>(
                      result.signals.begin(),
                      result.signals.begin() + static_cast<long>(c.first_signals.size())),
                  c.first_signals);
    }
}

TEST(PaymentLegit, LabelsAndLines) {
    test::FakeClock clock;
    FakeReach fake;
    fake.page = std::string(PLAIN_PAGE);
    const LegitResult good = check_payment_site("www.paypal.com", {}, fake.sources());
    EXPECT_EQ(good.label, "Looks like a known brand site");
    EXPECT_EQ(good.tls.issuer, "Test CA");
    EXPECT_EQ(good.title, "Welcome");
    // Each check in this test asks about a different host, so no kept result can stand in for the
    // next one even though force is off.
    const LegitResult plain = check_payment_site("quiet-shop.example", {}, fake.sources());
    EXPECT_EQ(plain.label, "You're good");
    EXPECT_EQ(plain.plain,
              "Kiv checked quiet-shop.example. Nothing Kiv could see looked off. You can go.");
    fake.page.reset();
    // Assigning a whole new probe also drops the "Test CA" issuer, so nothing of the earlier good
    // answer is left.
    fake.tls = {.error = "connect_failed"};
    const LegitResult unseen = check_payment_site("gone-shop.example", {}, fake.sources());
    EXPECT_EQ(unseen.label, "Couldn't see");
}

TEST(PaymentLegit, ABrandInsideTheHostsOwnLabelIsNoMismatch) {
    test::FakeClock clock;
    FakeReach fake;
    fake.page = "<title>Chase</title><p>Welcome</p>";
    // Looks at the prefix only, since the signal carries more text after the colon and this test
    // does not pin it.
    const auto has_mismatch = [](const LegitResult& result) {
        return std::ranges::any_of(result.signals, [](const std::string& signal) {
            return signal.starts_with("brand_mismatch:");
        });
    };
    // The same page titled "Chase" is served to both hosts. In my-chase-rewards.example the brand
    // word is part of the host's own label, so no mismatch is raised; rewards-club.example has no
    // such word and gets one.
    EXPECT_FALSE(has_mismatch(check_payment_site("my-chase-rewards.example", {}, fake.sources())));
    EXPECT_TRUE(has_mismatch(check_payment_site("rewards-club.example", {}, fake.sources())));
}

TEST(PaymentLegit, SeenResultsAreKeptTenMinutesAndUnseenOnesNever) {
    test::FakeClock clock;
    FakeReach fake;
    fake.page = std::string(PLAIN_PAGE);
    check_payment_site("quiet-shop.example", {.url = "https://quiet-shop.example/pay/"},
                       fake.sources());
    check_payment_site("quiet-shop.example", {.url = "https://quiet-shop.example/pay"},
                       fake.sources());
    // The first two addresses differ only in the trailing slash and share one kept result, hence a
    // single fetch.
    EXPECT_EQ(fake.gets, 1);
    check_payment_site("quiet-shop.example",
                       {.url = "https://quiet-shop.example/pay", .force = true}, fake.sources());
    EXPECT_EQ(fake.gets, 2);
    // One second past the limit is enough to make the kept result too old, so the next check
    // fetches for the third time.
    clock.advance(LEGIT_CACHE_SECONDS + 1);
    check_payment_site("quiet-shop.example", {.url = "https://quiet-shop.example/pay"},
                       fake.sources());
    EXPECT_EQ(fake.gets, 3);

    fake.page.reset();
    check_payment_site("gone-shop.example", {}, fake.sources());
    check_payment_site("gone-shop.example", {}, fake.sources());
    // Two more fetches on top of the three above: a check that could not see the page is not kept,
    // so a site that was briefly down is tried again at once.
    EXPECT_EQ(fake.gets, 5);
}

TEST(PaymentLegit, TextsThatNameNoPublicHost) {
    FakeReach fake;
    // In turn: no dot, an all-digit last label, a space inside, and nothing at all.
    for (const std::string_view text : {"localhost", "shop.123", "two words.com", ""}) {
        SCOPED_TRACE(text);
        const LegitResult result = check_payment_site(text, {}, fake.sources());
        EXPECT_TRUE(result.need_actual_link);
        EXPECT_EQ(result.verdict, "unknown");
        EXPECT_EQ(result.score_delta, 0);
        // A site that could not be seen also gives unknown and 0 in the point table, but with
        // signals. Here there are none, and need_actual_link is set.
        EXPECT_TRUE(result.signals.empty());
    }
    // Neither counter ever goes down, so a sum of 0 proves that the text was turned away before
    // any source was asked.
    EXPECT_EQ(fake.tls_calls + fake.gets, 0);
}

TEST(PaymentLegit, AGivenPageIsReadWithoutAFetch) {
    FakeReach fake;
    net::FetchResult fetched;
    fetched.ok = true;
    fetched.status = 200;
    fetched.body = R"(<title>Pay</title><input type="password"> Send payment now. Act fast)";
    fetched.final_host = "quiet-shop.example";
    // The check gets a pointer to fetched, so that object has to live through the call. The fake
    // has no page of its own, which means the password form and urgent words behind likely_fake
    // can only have come from the page handed in.
    const LegitResult result =
        check_payment_site("quiet-shop.example", {.fetched = &fetched}, fake.sources());
    EXPECT_EQ(fake.gets, 0);
    EXPECT_EQ(result.verdict, "likely_fake");
    EXPECT_TRUE(std::ranges::find(result.signals, "unknown_brand_login") != result.signals.end());
}

}  // namespace
}  // namespace kiv::moment
