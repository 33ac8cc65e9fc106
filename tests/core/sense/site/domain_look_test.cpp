// The domain-age look over a fake registry: what is asked, what is read and what is kept.
#include "core/sense/site/domain_look.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

// Serves both as the address given to DomainLook and as a key in the fake registry's answers, so
// the two have to be the same string.
constexpr const char* BOOTSTRAP = "https://bootstrap.test/rdap/dns.json";

// 2024-01-01T00:00:00Z.
constexpr double JAN_2024 = 1704067200.0;

// Each entry pairs a list of suffixes with a list of servers. The com entry puts a plain http
// server first, so a reader has to look past it; uk and co.uk overlap, so the longer one has to
// win; org has no https server at all.
Json services() {
    return Json::array({
        Json::array({Json::array({"com", "net"}),
                     Json::array({"http://plain.test/", "https://rdap.com.test/v1"})}),
        Json::array({Json::array({"uk"}), Json::array({"https://rdap.uk.test/"})}),
        Json::array({Json::array({"co.uk"}), Json::array({"https://rdap.co-uk.test/"})}),
        Json::array({Json::array({"org"}), Json::array({"http://only-plain.test/"})}),
    });
}

// Another event stands first, so code that simply took the first date would answer 2023-05-05
// instead of the given one.
Json registered(const std::string& date) {
    return {{"events", Json::array({{{"eventAction", "last changed"}, {"eventDate", "2023-05-05"}},
                                    {{"eventAction", "registration"}, {"eventDate", date}}})}};
}

// Answers by URL; counts every request.
struct FakeRegistry {
    std::map<std::string, Json> answers;
    std::vector<std::string> asked;

    net::ServiceGet get() {
        // The returned function captures this, so the registry must outlive the DomainLook. It
        // looks answers up at each request, which lets a test add or erase them between looks; an
        // address without an entry gets a 404.
        return [this](const net::ServiceRequest& request) -> net::ServiceReply {
            asked.push_back(request.url);
            EXPECT_EQ(request.timeout_seconds, 4.0);
            const auto found = answers.find(request.url);
            if (found == answers.end()) return {.status = 404, .body = "{}"};
            return {.status = 200, .body = found->second.dump()};
        };
    }
};

TEST(DomainLook, ApexIsTheRegistrableNameInAsciiForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"www.Shop.Example.co.uk.", "example.co.uk"},
        {"https://user@a.b.example.com:8443/path?q", "example.com"},
        {"x.gov.uk", "x.gov.uk"},
        {"münchen.de", "xn--mnchen-3ya.de"},
        {"localhost", ""},
        {"co.uk", ""},
        {"bad_name.example.com", ""},
        {"-dash.example.com", ""},
        {"example.com/..%2f", ""},  // a path without a scheme is no host name
        {"", ""},
    };
    for (const auto& [host, apex] : cases) EXPECT_EQ(rdap_apex(host), apex) << host;
}

TEST(DomainLook, ServerIsTheLongestSuffixWithAnHttpsServer) {
    EXPECT_EQ(rdap_server(services(), "example.com"), "https://rdap.com.test/v1");
    // shop.co.uk fits both uk and co.uk and takes the longer; shop.org.uk has only uk to fall back
    // on.
    EXPECT_EQ(rdap_server(services(), "shop.co.uk"), "https://rdap.co-uk.test/");
    EXPECT_EQ(rdap_server(services(), "shop.org.uk"), "https://rdap.uk.test/");
    EXPECT_EQ(rdap_server(services(), "example.org"), std::nullopt) << "plain http only";
    EXPECT_EQ(rdap_server(services(), "example.dev"), std::nullopt);
    EXPECT_EQ(rdap_server(Json::object(), "example.com"), std::nullopt);
}

TEST(DomainLook, CreatedPrefersTheRegistrationEvent) {
    const Json both = {
        {"events", Json::array({{{"eventAction", "created"}, {"eventDate", "A"}},
                                {{"eventAction", "Registration"}, {"eventDate", " B "}}})}};
    // The registration event wins although created stands before it; its action matches in any
    // letter case and its date is trimmed.
    EXPECT_EQ(rdap_created(both), "B");
    const Json created = {
        {"events", Json::array({"junk",
                                {{"eventAction", "registered"}, {"eventDate", ""}},
                                {{"eventAction", "created"}, {"eventDate", "C"}}})}};
    // An entry that is no object is skipped, and an event with an empty date does not end the
    // search.
    EXPECT_EQ(rdap_created(created), "C");
    EXPECT_EQ(rdap_created({{"events", "none"}}), "");
}

TEST(DomainLook, AgeInWholeDays) {
    // This is 2024-01-11 at 01:00 UTC. The extra hour makes part days visible: from 02:00 on 1
    // January it is 9 days and 23 hours, which counts as 9, while 01:00 at +02:00 is 10 days and 2
    // hours back, which counts as 10.
    const double now_at = JAN_2024 + 10 * 86400 + 3600;
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"2024-01-01", 10},                 // a plain date is midnight UTC
        {"2024-01-01T02:00:00Z", 9},        // a part day does not count
        {"2024-01-01T01:00:00+02:00", 10},  // 2023-12-31T23:00Z
        {"2024-01-01T00:00:00.123456Z", 10},
        {"2024-01-01T05:00:00", 9},        // no zone: UTC
        {"2024-01-01 and then some", 10},  // unreadable as a whole: its first ten characters
        {"2030-06-01T00:00:00Z", 0},       // in the future
        {"01/02/2024", std::nullopt},
        {"2024-13-01", std::nullopt},
    };
    for (const auto& [date, days] : cases) EXPECT_EQ(age_in_days(date, now_at), days) << date;
}

TEST(DomainLook, LooksUpAndKeepsAnswersAndMissesForAnHour) {
    test::FakeClock clock;
    // The clock stands at 2024-01-31, so 2023-12-02 is 30 + 30 = 60 days back.
    clock.set(JAN_2024 + 30 * 86400);
    FakeRegistry registry;
    registry.answers[BOOTSTRAP] = {{"services", services()}};
    registry.answers["https://rdap.com.test/v1/domain/example.com"] = registered("2023-12-02");
    DomainLook look(BOOTSTRAP, registry.get());

    const NameDate young = look.look("https://www.example.com/pay");
    EXPECT_EQ(young,
              (NameDate{.seen = true, .created = "2023-12-02", .age_days = 60, .young = true}));
    // Answers are kept by apex. Both hosts reduce to example.com, so this look sends no request.
    EXPECT_EQ(look.look("shop.example.com"), young);
    EXPECT_EQ(registry.asked.size(), 2u) << "the bootstrap and one answer";

    // A registry that refuses gives a miss that is answered from the cache for the next hour.
    EXPECT_EQ(look.look("gone.co.uk"), NameDate{.miss = true});
    // The co.uk server ends in a slash and the com server does not, yet both request addresses
    // have exactly one slash before "domain".
    EXPECT_EQ(registry.asked.back(), "https://rdap.co-uk.test/domain/gone.co.uk");
    EXPECT_EQ(look.look("gone.co.uk"), NameDate{.miss = true});
    EXPECT_EQ(registry.asked.size(), 3u);
    // At exactly the keep time an answer is already too old. The server list is still held, so the
    // next look adds one request and not two.
    clock.advance(DomainLook::ANSWER_KEEP_SECONDS);
    look.look("gone.co.uk");
    EXPECT_EQ(registry.asked.size(), 4u);

    // Without live nothing is asked, even for a kept domain; a name without a registrable part is
    // a miss at once.
    EXPECT_EQ(look.look("example.com", false), NameDate{});
    EXPECT_EQ(look.look("localhost"), NameDate{.miss = true});
    EXPECT_EQ(registry.asked.size(), 4u);
}

TEST(DomainLook, AFailedBootstrapKeepsTheListHeldBefore) {
    test::FakeClock clock;
    clock.set(JAN_2024);
    FakeRegistry registry;
    registry.answers[BOOTSTRAP] = {{"services", services()}};
    DomainLook look(BOOTSTRAP, registry.get());
    // This look is here to load the server list; the domain itself has no entry and gets a 404.
    look.look("a.example.com");
    registry.answers.erase(BOOTSTRAP);
    registry.answers["https://rdap.com.test/v1/domain/b-site.com"] = registered("2020-01-01");
    clock.advance(DomainLook::BOOTSTRAP_KEEP_SECONDS);
    EXPECT_TRUE(look.look("b-site.com").seen) << "the stale list still names the server";
    // A name not looked up before, so no kept answer can stand in for the request.
    look.look("c-site.com");
    // The three reads are the first, which succeeded, and one failed read for each of b-site.com
    // and c-site.com.
    EXPECT_EQ(std::count(registry.asked.begin(), registry.asked.end(), BOOTSTRAP), 3)
        << "a failed read leaves the list's time, so each look tries again";
}

}  // namespace
}  // namespace kiv::sense
