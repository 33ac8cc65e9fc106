// The site-reputation look over a fake service, and the site-brief wording made of a rating.
#include "core/sense/site/site_reputation.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/test_os.h"

namespace kiv::sense {
namespace {

constexpr const char* KEY = "k3y-s3cret";

// Answers every request with `reply`; records what was asked.
struct FakeService {
    // The default is a successful, scored answer, so a request that should not have been sent
    // would produce a rating and fail the test visibly.
    net::ServiceReply reply{.status = 200, .body = R"({"score": 91})"};
    std::vector<net::ServiceRequest> asked;

    // The callback holds this object's address, so the fake must outlive the lookup and stay in
    // place. The reply is read at call time, which lets a test change it after the callback was
    // handed over.
    net::ServiceGet get() {
        return [this](const net::ServiceRequest& request) {
            asked.push_back(request);
            return reply;
        };
    }
};

TEST(SiteReputation, NothingIsSentWithoutAUsableKey) {
    // Blank text and pasted commands, links or host names all count as no key; each must lead to
    // an empty api_key() and no request.
    const std::vector<std::string> unusable = {
        "", "   ", "curl -H 'x' https://api.scamadviser.cloud/v3/url/get",
        "https://example.test/v3/url/get?APIKEY=abc", "see api.scamadviser.cloud"};
    for (const std::string& key : unusable) {
        SCOPED_TRACE(key);
        // The variable is set before the lookup exists, so a fallback to it would show up as
        // "from-env" in api_key().
        test::set_env("SCAMADVISER_API_KEY", "from-env");
        FakeService service;
        SiteReputation reputation({.api = "https://api.scamadviser.cloud"}, service.get());
        // Passing an unusable key still counts as configuring, which shuts out the environment
        // value.
        reputation.configure(key);
        EXPECT_EQ(reputation.api_key(), "");
        EXPECT_FALSE(reputation.fetch("shop.example"));
        EXPECT_TRUE(service.asked.empty()) << "the environment does not count once configured";
    }
    FakeService service;
    // Without a configure() call the environment variable supplies the key, the opposite of the
    // loop above.
    SiteReputation unconfigured({}, service.get());
    EXPECT_EQ(unconfigured.api_key(), "from-env");
    // The environment belongs to the whole process, so a value left behind could supply a key to
    // later tests.
    test::unset_env("SCAMADVISER_API_KEY");
}

TEST(SiteReputation, ARatingIsReadFromTheAnswerAndKeptForADay) {
    // Time stands still unless advanced, so the age of the kept answer is exact.
    test::FakeClock clock;
    FakeService service;
    // The body mixes padded strings, a count sent as text and a reasons list of uneven entries.
    // Padded text is trimmed, an object gives its "reason", the empty label and the number 7 are
    // dropped, and the fifth entry is left out even though only two were kept.
    service.reply.body = R"({
        "score": 72, "blacklisted": false, "domain": " shop.example ", "score_status": "ok ",
        "meta": {"description": "  A shop that sells garden tools online.  ", "title": "Shop",
                 "score_reasons": ["ignored: the answer's own list comes first"]},
        "score_reasons": ["  Old domain ", {"reason": "Valid TLS"}, {"label": ""}, 7,
                          "Fifth is cut"],
        "reviews": {"rating": 4.6, "count": "120"}
    })";
    SiteReputation reputation({.api = "https://rep.test"}, service.get());
    // The key is padded on both sides, while the expected URL holds it trimmed.
    reputation.configure(std::string(" ") + KEY + " ");

    const std::optional<ScamRating> rating = reputation.fetch("https://www.Shop.Example./x");
    ASSERT_TRUE(rating);
    ASSERT_EQ(service.asked.size(), 1u);
    // This refers into the recorded list, so it must not be used after the later fetch that adds a
    // second request and may move the elements.
    const net::ServiceRequest& request = service.asked[0];
    EXPECT_EQ(request.url,
              std::string("https://rep.test/v3/url/get?apikey=") + KEY + "&url=shop.example");
    // The key travels in the query string, so the request has to be marked as carrying a secret.
    EXPECT_TRUE(request.carries_secret);
    EXPECT_EQ(request.timeout_seconds, 8.0);
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"accept", "application/json"}, {"User-Agent", "Kiv-Look/1"}}));
    EXPECT_EQ(rating->host, "shop.example");
    EXPECT_EQ(rating->score, 72);
    EXPECT_EQ(rating->description, "A shop that sells garden tools online.");
    EXPECT_EQ(rating->domain, "shop.example");
    EXPECT_EQ(rating->score_status, "ok");
    EXPECT_EQ(rating->score_reasons, (std::vector<std::string>{"Old domain", "Valid TLS"}));
    EXPECT_EQ(rating->reviews_summary, "About 120 public reviews · 4.6/5.");
    EXPECT_EQ(rating->reviews_count, 120);

    // The bare host finds the answer stored for the full link, because both reduce to the same
    // host; the count stays at one.
    EXPECT_TRUE(reputation.fetch("shop.example"));
    EXPECT_EQ(service.asked.size(), 1u);
    // Moving by exactly the keeping time already makes the answer stale, so the limit itself is
    // outside the kept period.
    clock.advance(SiteReputation::KEEP_SECONDS);
    EXPECT_TRUE(reputation.fetch("shop.example"));
    EXPECT_EQ(service.asked.size(), 2u);
    EXPECT_FALSE(reputation.fetch("localhost")) << "a host without a dot is never asked about";
    EXPECT_EQ(service.asked.size(), 2u);
}

TEST(SiteReputation, RefusalsAreKeptPassingFailuresAreNotAndTheKeyIsNeverLogged) {
    // {reply, kept as no rating, warning logged}
    const std::vector<std::tuple<net::ServiceReply, bool, bool>> cases = {
        {{.status = 403, .body = "no"}, true, true},
        {{.status = 404}, true, false},
        {{.status = 200, .body = "[1, 2]"}, true, false},
        {{.status = 500}, false, false},
        {{.status = 200, .body = "not json"}, false, false},
        {{.failure = "timed out"}, false, false},
    };
    for (const auto& [reply, kept, warned] : cases) {
        SCOPED_TRACE(std::to_string(reply.status) + reply.body + reply.failure);
        // A new capture for each case keeps an earlier case's warning from satisfying a later one.
        test::LogCapture logs;
        FakeService service;
        service.reply = reply;
        SiteReputation reputation({}, service.get());
        reputation.configure(KEY);
        EXPECT_FALSE(reputation.fetch("shop.example"));
        EXPECT_FALSE(reputation.fetch("shop.example"));
        // Two fetches cost one request when the empty result was kept and two when it was not.
        EXPECT_EQ(service.asked.size(), kept ? 1u : 2u);
        EXPECT_EQ(logs.contains("ScamAdviser rejected the API key"), warned);
        // The key is part of the request URL, so logging that URL would break this check.
        EXPECT_FALSE(logs.contains(KEY));
    }
}

TEST(SiteReputation, ReviewPackSummaries) {
    // {answer, summary}
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"reviews", {{"score", 4.6}, {"count", 120}}}}, "About 120 public reviews · 4.6/5."},
        {{{"ratings", {{"stars", 92}, {"total", 8.9}}}}, "About 8 public reviews · 4.6/5."},
        {{{"review", {{"avg", 85}}}}, "Public review rating around 4.2/5."},
        {{{"reviews", {{"average", 4}}}}, "Public review rating around 4.0/5."},
        {{{"count", 33}}, "About 33 public reviews on record."},
        {{{"reviews", {{"count", -1}}}, {"n", 0}}, ""},
        {{{"reviews", {{"summary", "Too short"}, {"text", "  People like the fast delivery.  "}}}},
         "People like the fast delivery."},
        {{{"score", 90}}, ""},  // the trust score is no review score
    };
    for (const auto& [answer, summary] : cases) {
        SCOPED_TRACE(answer.dump());
        EXPECT_EQ(review_pack(answer, Json::object()).summary, summary);
    }
    // The answer itself is empty here, so both values come from the meta part. The written summary
    // wins over a line built from the rating, yet the rating of 2 is still reported as the score.
    const Json meta = {{"reviews_summary", "Mixed reviews about refunds."},
                       {"consumer_reviews", {{"rating", 2}}}};
    EXPECT_EQ(review_pack(Json::object(), meta).summary, "Mixed reviews about refunds.");
    EXPECT_EQ(review_pack(Json::object(), meta).score, 2);
}

TEST(SiteReputation, TrustWordingAndRecommendations) {
    // {score, blacklisted, tone, detail}
    const std::vector<std::tuple<Json, bool, std::string, std::string>> facts = {
        {85, true, "bad", "Listed as risky (trust score 85/100)."},
        {80, false, "ok", "Trust score 80/100 — widely seen as legitimate."},
        {"65", false, "ok", "Trust score 65/100 — mixed but mostly fine."},
        {40.9, false, "warn", "Trust score 40/100 — take a second look."},
        {12, false, "bad", "Trust score 12/100 — often flagged as risky."},
    };
    for (const auto& [score, blacklisted, tone, detail] : facts) {
        SCOPED_TRACE(score.dump());
        const std::optional<TrustFact> fact =
            trust_fact(ScamRating{.score = score, .blacklisted = blacklisted});
        ASSERT_TRUE(fact);
        EXPECT_EQ(fact->tone, tone);
        EXPECT_EQ(fact->detail, detail);
    }
    // A score that is no number gives no fact, the same result as having no rating.
    EXPECT_FALSE(trust_fact(ScamRating{.score = "high"}));
    EXPECT_FALSE(trust_fact(std::nullopt));

    // {tone, score, blacklisted, id, status}
    const std::vector<
        std::tuple<std::string, std::optional<double>, bool, std::string, std::string>>
        rules = {
            {"", 85, true, "careful", "bad"},   {"STOP", {}, false, "careful", "bad"},
            {"", 30, false, "careful", "bad"},  {"", 65, false, "careful", "warn"},
            {"", 75, false, "neutral", "warn"}, {"", 85, false, "trust", "ok"},
            {"fog", {}, false, "fog", "warn"},  {"ok", 75, false, "trust", "ok"},
        };
    for (const auto& [tone, score, blacklisted, id, status] : rules) {
        // The -1 only labels a missing score in the failure trace; recommend_for() gets the empty
        // optional.
        SCOPED_TRACE(tone + std::to_string(score.value_or(-1)));
        const Recommendation said = recommend_for(tone, score, blacklisted);
        EXPECT_EQ(said.id, id);
        EXPECT_EQ(said.status, status);
    }
    EXPECT_EQ(recommend_for("", 85, true).line, "Be careful — Kiv would not trust this site yet.");
    EXPECT_EQ(recommend_for("", 75, false).line, "Use your judgment on this site.");
}

TEST(SiteReputation, CardsLinesAndLogos) {
    // This rating has neither score nor review summary, so its single reason has to serve as the
    // reviews line.
    const ScamRating reasons_only{.domain = "shop.example", .score_reasons = {"Young domain"}};
    const std::optional<TrustCard> card = trust_card(trust_fact(reasons_only), reasons_only);
    ASSERT_TRUE(card) << "a reviews line alone makes a card";
    EXPECT_EQ(card->score, std::nullopt);
    EXPECT_EQ(card->status, "warn");
    EXPECT_EQ(card->reviews_summary, "Young domain");
    // With neither a fact nor a reviews line there is nothing to show, so no card is made.
    EXPECT_FALSE(trust_card(std::nullopt, ScamRating{}));

    const ScamRating scored{.score = 88};
    EXPECT_EQ(trust_card(trust_fact(scored), scored)->detail,
              "Trust score 88/100 — widely seen as legitimate.");

    // A rating with no title or description falls back to a sentence around its domain, while a
    // title is used as it stands.
    EXPECT_EQ(about_line(reasons_only), "Public site listed as shop.example.");
    EXPECT_EQ(about_line(ScamRating{.title = "Garden Tools Ltd UK"}), "Garden Tools Ltd UK");
    EXPECT_EQ(about_line(std::nullopt), "");

    const ReputationHosts hosts{.favicon = "https://icons.test",
                                .favicon_fallback = "https://g.test"};
    EXPECT_EQ(logo_url(hosts, "WWW.Shop.Example"), "https://icons.test/ip3/shop.example.ico");
    EXPECT_EQ(logo_fallback_url(hosts, "shop.example"),
              "https://g.test/s2/favicons?domain=shop.example&sz=128");
    // A host without a dot gets no logo address, in line with fetch() refusing such hosts.
    EXPECT_EQ(logo_url(hosts, "intranet"), "");
}

}  // namespace
}  // namespace kiv::sense
