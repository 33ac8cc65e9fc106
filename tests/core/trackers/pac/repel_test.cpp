/*
 * Checks which hosts count as fire: the tails drawn from the tracker lists and the bound package,
 * and the live hosts that were noted or starved one at a time. Starving a host puts it in the live
 * fire, hands it to a bound memory callback and tells the package, and the tests follow all three.
 * The live fire and the bound package belong to the process, so the fixture resets the first after
 * each test and the tests that install a package take it out again.
 */
#include "core/trackers/pac/repel.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/net_intelligence.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

// One host a line; empty lines and lines starting with '#' are skipped.
std::vector<std::string> fixture_hosts(const std::string& name) {
    const auto text = read_file(std::string(KIV_FIXTURES) + "/trackers/fire/" + name);
    // ASSERT cannot be used in a function that returns a value, so a missing file is recorded here
    // and the loop condition then gives an empty list.
    EXPECT_TRUE(text.has_value()) << name;
    std::vector<std::string> hosts;
    std::size_t at = 0;
    while (text && at < text->size()) {
        const std::size_t end = text->find('\n', at);
        std::string line = text->substr(at, end - at);
        // A last line without a newline gives npos: substr has already cut the length to what is
        // left, and moving to the end stops the loop.
        at = end == std::string::npos ? text->size() : end + 1;
        if (!line.empty() && line.front() != '#') hosts.push_back(std::move(line));
    }
    return hosts;
}

// Judges no host itself. It offers one tail in mixed case with a final dot, to be normalised by
// the caller, and records how it was asked and told.
class FakePackage final : public NetIntelligence {
public:
    bool tracker(std::string_view) override { return false; }
    bool cdn(std::string_view) override { return false; }
    NetSee see(std::string_view, std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> track_tails() override {
        ++tails_asked;
        return {"Pkg.Tail.Example."};
    }
    // Keeps each call as its own entry, so a test can tell one batch of two hosts from two calls.
    void also(const std::vector<std::string>& hosts) override { told.push_back(hosts); }
    std::vector<std::vector<std::string>> told;
    int tails_asked = 0;
};

class FireTails : public ::testing::Test {
protected:
    void TearDown() override { repel::reset(); }
    BlocklistManager manager_{Json::object()};
};

TEST_F(FireTails, PacTailsAndExtrasOfTheFixture) {
    manager_.replace_tracker_sets(fixture_hosts("tracker_hosts.txt"),
                                  fixture_hosts("ad_hosts.txt"));
    repel::note_fire("live.four.example");
    repel::note_fire("sub.tracker-one.example");  // a tail covers it
    repel::note_fire("localhost");
    repel::note_fire("x.login.live.com");

    const std::vector<std::string> tails = repel::fire_tails(&manager_);
    // Every tail, before the PAC's filters: a login host's full name and an odd entry too.
    EXPECT_NE(std::find(tails.begin(), tails.end(), "accounts.google.com"), tails.end());
    EXPECT_NE(std::find(tails.begin(), tails.end(), "bad_host!.example"), tails.end());
    // co.nz is a registry suffix; as a tail it would cover every site registered under it.
    EXPECT_EQ(std::find(tails.begin(), tails.end(), "co.nz"), tails.end());

    const repel::PacFire fire = repel::pac_fire(&manager_);
    // Written out in the order returned, so the golden file pins the order as well as the names.
    std::string got;
    for (const std::string& tail : fire.tails) got += "tail " + tail + "\n";
    for (const std::string& extra : fire.extras) got += "extra " + extra + "\n";
    EXPECT_EQ(got,
              read_file(std::string(KIV_FIXTURES) + "/trackers/fire/pac_fire.golden").value_or(""));

    const std::vector<std::string> hosts = repel::fire_hosts(&manager_);
    EXPECT_EQ(hosts.back(),
              "sub.tracker-one.example");  // live hosts follow the tails, oldest first
    // The same name was among the tails above, so it is fire_hosts that leaves it out.
    EXPECT_EQ(std::find(hosts.begin(), hosts.end(), "accounts.google.com"), hosts.end());
}

TEST_F(FireTails, StopAtEightHundredInWalkOrder) {
    std::vector<std::string> trackers;
    // Starting at 1000 keeps every number at four digits. Each "pixel.tN.example" gives the tail
    // "tN.example", without its first label.
    for (int i = 0; i < 900; ++i) trackers.push_back(fmt::format("pixel.t{}.example", 1000 + i));
    manager_.replace_tracker_sets(trackers, {});
    FakePackage package;
    use_net_intelligence(&package);
    const std::vector<std::string> tails = repel::fire_tails(&manager_);
    // Unbound before the first ASSERT, which may return early and would otherwise leave a pointer
    // to a destroyed local.
    use_net_intelligence(nullptr);

    ASSERT_EQ(tails.size(), repel::MAX_TAILS);
    EXPECT_EQ(tails.front(), "pkg.tail.example");
    EXPECT_EQ(tails[1], "t1000.example");
    // One package tail plus 799 tracker tails fill the 800 places: t1000 up to t1798.
    EXPECT_EQ(tails.back(), "t1798.example");  // the package's tail took one of the 800 places
    EXPECT_TRUE(repel::fire_tails(nullptr).empty());
}

TEST_F(FireTails, ThePacsFireWalksTheTailsOnce) {
    manager_.replace_tracker_sets({"pixel.one.example"}, {});
    repel::note_fire("pixel.one.example");  // under its own tail: no extra
    repel::note_fire("live.example");
    FakePackage package;
    use_net_intelligence(&package);
    const repel::PacFire fire = repel::pac_fire(&manager_);
    use_net_intelligence(nullptr);
    // Tails and extras must come from one walk; working out the extras from a second one would ask
    // the package twice.
    EXPECT_EQ(package.tails_asked, 1);
    // The package's tail comes second here, though fire_tails put it first in the test above: do
    // not take the PAC's order for the walk order.
    EXPECT_EQ(fire.tails, (std::vector<std::string>{"one.example", "pkg.tail.example"}));
    EXPECT_EQ(fire.extras, std::vector<std::string>{"live.example"});
}

TEST_F(FireTails, LiveFireKeepsTheNewestFourHundred) {
    // 401 hosts for 400 places: h0 is pushed out and h1 becomes the oldest. Noting h1 again moves
    // it without adding a place, so h2 is left at the front.
    for (int i = 0; i < 401; ++i) repel::note_fire(fmt::format("h{}.example", i));
    repel::note_fire("h1.example");  // moves to the newest end
    // Without a manager there are no list tails, so only the live hosts are returned.
    const std::vector<std::string> hosts = repel::fire_hosts(nullptr);
    ASSERT_EQ(hosts.size(), repel::LIVE_CAP);
    EXPECT_EQ(hosts.front(), "h2.example");
    EXPECT_EQ(hosts.back(), "h1.example");
}

TEST_F(FireTails, StarveRemembersEachAcceptedHostOnce) {
    repel::bind([this](std::string_view host, std::string_view category,
                       std::optional<double> lifetime_seconds) {
        manager_.remember_cloak(host, category, lifetime_seconds);
    });
    FakePackage package;
    use_net_intelligence(&package);
    // Six names go in and two come out: the second bad.example repeats the first once that is
    // normalised, and localhost, the login host and the empty name are refused.
    const auto starved = repel::starve(
        {"Bad.Example.", "bad.example", "localhost", "x.accounts.google.com", "", "worse.example"},
        "Malware");
    EXPECT_EQ(starved, (std::vector<std::string>{"bad.example", "worse.example"}));
    // The package hears of the accepted hosts once per starve call, not once per host.
    ASSERT_EQ(package.told.size(), 1u);
    EXPECT_EQ(package.told[0], starved);
    // The category was passed as "Malware" and is stored in lower case.
    EXPECT_EQ(manager_.is_blocked("bad.example"), BlockVerdict::block("malware"));
    EXPECT_EQ(repel::starve({"quiet.example"}, "").size(), 1u);
    // An empty category is stored as "tracker".
    EXPECT_EQ(manager_.cloak_memory().at("quiet.example").category, "tracker");
    EXPECT_TRUE(repel::starve({"localhost"}).empty());
    EXPECT_EQ(package.told.size(), 2u);  // nothing starved, nothing told
    use_net_intelligence(nullptr);

    const std::vector<std::string> hosts = repel::fire_hosts(nullptr);
    EXPECT_EQ(hosts, (std::vector<std::string>{"bad.example", "worse.example", "quiet.example"}));
}

// A starve with a lifetime drops out of the live fire and the cloak memory once it passes on
// Kiv's clock; one without lasts, and a host starved both ways keeps the longer life.
TEST_F(FireTails, AStarveWithALifetimeLapsesOnKivsClock) {
    test::FakeClock clock(1000);
    repel::bind([this](std::string_view host, std::string_view category,
                       std::optional<double> lifetime_seconds) {
        manager_.remember_cloak(host, category, lifetime_seconds);
    });
    EXPECT_EQ(repel::starve({"page.example", "twice.example"}, "tracker", 60),
              (std::vector<std::string>{"page.example", "twice.example"}));
    repel::starve({"dns.example"});
    repel::note_fire("both.example");
    repel::starve({"both.example"}, "tracker", 60);
    // twice.example first ended at 1060; this moves its end to 1120 and the host itself to the
    // newest place.
    repel::starve({"twice.example"}, "tracker", 120);
    EXPECT_EQ(
        repel::fire_hosts(nullptr),
        (std::vector<std::string>{"page.example", "dns.example", "both.example", "twice.example"}));
    EXPECT_EQ(manager_.is_blocked("page.example"), BlockVerdict::block("tracker"));

    // The clock reads exactly 1060: a lifetime of 60 is over when 60 seconds have passed, not one
    // tick later.
    clock.advance(60);
    EXPECT_EQ(repel::fire_hosts(nullptr),
              (std::vector<std::string>{"dns.example", "both.example", "twice.example"}));
    EXPECT_EQ(repel::pac_fire(nullptr).extras,
              (std::vector<std::string>{"dns.example", "both.example", "twice.example"}));
    EXPECT_EQ(manager_.is_blocked("page.example"), BlockVerdict{});
    EXPECT_EQ(manager_.is_blocked("dns.example"), BlockVerdict::block("tracker"));

    clock.advance(60);
    EXPECT_EQ(repel::fire_hosts(nullptr),
              (std::vector<std::string>{"dns.example", "both.example"}));
    // Starved at 1120, so it ends at 1180; at 1179 it must still be there.
    repel::starve({"page.example"}, "tracker", 60);  // a lapsed host starts a life of its own
    clock.advance(59);
    EXPECT_EQ(repel::fire_hosts(nullptr).back(), "page.example");
}

// The bound memory is wrapped where it is bound: one that throws still leaves each host fire.
TEST_F(FireTails, AFailingMemoryLeavesTheHostsStarved) {
    repel::bind([](std::string_view, std::string_view, std::optional<double>) {
        throw std::runtime_error("disk full");
    });
    // The callback throws for a.example, and b.example must still be handled.
    EXPECT_EQ(repel::starve({"a.example", "b.example"}),
              (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(repel::fire_hosts(nullptr), (std::vector<std::string>{"a.example", "b.example"}));
}

}  // namespace
}  // namespace kiv::trackers
