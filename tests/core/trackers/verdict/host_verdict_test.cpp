// One table through every step of the list verdict and the host verdict, with the switches
// turned off one at a time.
#include "core/trackers/verdict/host_verdict.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "support/alloc_count.h"
#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {

BlockVerdict pass() { return {}; }
BlockVerdict blocked(const char* category) { return BlockVerdict::block(category); }

// The list verdict and the host verdict are expected separately because they can differ:
// resting.example is blocked by the lists, yet its action is ease.
struct Row {
    const char* host;
    BlockVerdict listed;  // is_blocked
    HostAction action;    // decide
    // Stays empty for walk, approve, ease and continue_; an ask keeps the category of the list
    // that caught the host.
    const char* category =
        "";  // decide's category; for_dns blocks with it when the action is starve
};

// The folders are made first because an ofstream does not create them. The stream is a temporary,
// so the file is flushed and closed by the end of the statement and can be read straight after.
void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Each peer answers by fixed host names, so a row picks the step it meets through its name alone.
// Two of the peers throw for one name each, to show that a failure inside a peer neither escapes
// nor lifts a block: both hosts still end as starve with "tracker".
VerdictPeers fake_peers() {
    VerdictPeers peers;
    peers.session_allowed = [](std::string_view host) {
        if (host == "throws.example") throw std::runtime_error("state unreadable");
        return host == "allowed.example";
    };
    peers.never_starved = [](std::string_view host) { return host == "never.example"; };
    // The list verdict asks this one, so eased.example is not even listed as blocked. The name
    // with "evil" in it is also in the malware set, to show that Ease loses against a threat.
    peers.ease_live = [](std::string_view host) {
        return host == "eased.example" || host == "eased-evil.example";
    };
    // Only the host verdict takes account of this one: is_blocked still says "tracker" for
    // resting.example while decide answers ease.
    peers.host_eased = [](std::string_view host) {
        return host == "resting.example" || host == "resting-evil.example";
    };
    peers.quiet_site = [](std::string_view host, std::string_view category) -> QuietSiteAnswer {
        // The category is empty here, yet the verdict still says "tracker", because an ask falls
        // back on the category of the list.
        if (host == "asking.example") return {"ask", ""};
        if (host == "going.example") return {"continue", ""};
        // A block answer may change the category: the list says "tracker", and the host is starved
        // as "custom".
        if (host == "relabel.example") return {"block", "custom"};
        // A word that is not a known action counts as starve, and the "ad" beside it is ignored in
        // favour of the list's "tracker".
        if (host == "odd.example") return {"shrug", "ad"};
        if (host == "failing.example") throw std::runtime_error("no toast");
        return {"starve", std::string(category)};
    };
    return peers;
}

// Fills every source of the verdict once, with some hosts in several sources at a time, so that
// the expected answer shows which step comes first. The fixture is built anew for each test, so a
// switch turned off in one test does not reach the manager of the next.
class HostVerdictTable : public ::testing::Test {
protected:
    void SetUp() override {
        const auto lists = test::data_dir() / "blocklists";
        // The files are written before the manager exists, so they are in place whenever it first
        // reads them.
        write(lists / "crypto_miners.txt", "# pools\npool.example\n\n");
        // The expiry lies 1000 s ahead on the fake clock, which these tests do not move, so the
        // row stays live throughout.
        const std::string until = std::to_string(static_cast<long long>(clock_.now() + 1000));
        write(lists / "attack_remember.json", "{\"filed.example\": [" + until + ", \"malware\"]}");

        manager_ = std::make_unique<BlocklistManager>(Json::object(), fake_peers());
        // A hit in the first set gives "tracker", a hit in the second "ad". The overlaps fix the
        // order: both.example is in both and comes out as "ad", while x.ads.shop.example meets
        // ads.shop.example in the first set before the shorter shop.example in the second, and so
        // comes out as "tracker".
        manager_->replace_tracker_sets(
            {"tracker.example", "both.example", "ads.shop.example", "allowed.example",
             "eased.example", "never.example", "resting.example", "asking.example", "going.example",
             "relabel.example", "odd.example", "failing.example", "download.windowsupdate.com",
             "acme.okta.com", "cdn.approved.example", "throws.example"},
            {"both.example", "shop.example", "a1.a2.a3.a4.a5.a6.a7.ads9.example"});
        // custom-too.example also gets a custom rule below, so it can show which of the two wins
        // and what is left when custom rules are off.
        manager_->replace_malware_set({"evil.example", "custom-too.example", "6.6.6.6",
                                       "eased-evil.example", "resting-evil.example"});
        ASSERT_TRUE(manager_->add_custom_rule("custom-too.example", "test").ok);
        ASSERT_TRUE(manager_->add_custom_rule("cdn.approved.example").ok);
        // The rule is accepted, but it has no effect on the verdict: the login host step comes
        // earlier and the name walks.
        ASSERT_TRUE(manager_->add_custom_rule("accounts.google.com").ok);
        ASSERT_TRUE(manager_->approve_site("approved.example").ok);
        // The category comes back in lower case: the table expects "miner".
        manager_->remember_attack("attacker.example", "Miner");
        manager_->remember_cloak("cloaked.example", "ads");
    }

    // Runs each host through all four entry points, so a row cannot pass with the list verdict
    // right and the DNS or connect verdict wrong.
    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.host);
            EXPECT_EQ(manager_->is_blocked(row.host), row.listed);
            const HostVerdict verdict = decide(row.host, manager_.get());
            EXPECT_EQ(action_word(verdict.action), action_word(row.action));
            EXPECT_EQ(verdict.category, row.category);
            EXPECT_EQ(verdict.ease, row.action == HostAction::ease);
            // Both the user's approval and a "continue" from the quiet-site ask count as approved;
            // an ease does not.
            EXPECT_EQ(verdict.approved,
                      row.action == HostAction::approve || row.action == HostAction::continue_);
            // Only starve blocks at the DNS and connect level. An ask passes there, so
            // asking.example is blocked by is_blocked and let through by for_dns.
            const BlockVerdict dns =
                row.action == HostAction::starve ? blocked(row.category) : pass();
            EXPECT_EQ(for_dns(row.host, manager_.get()), dns);
            EXPECT_EQ(for_connect(row.host, manager_.get()), dns);
        }
    }

    // Declared before the manager, so it is in place when SetUp reads the time and is destroyed
    // after the manager, members being destroyed in reverse order.
    test::FakeClock clock_;
    std::unique_ptr<BlocklistManager> manager_;
};

// No rebuild has run here, so the compact set holds just its built-in hosts and the sets by suffix
// give the finer answer, "ad" or "tracker". The next test repeats some of these hosts after a
// rebuild and gets other categories.
TEST_F(HostVerdictTable, EveryStepOfTheWalk) {
    check({
        {"", pass(), HostAction::walk},
        {"localhost", pass(), HostAction::walk},
        // Never-block, approvals, login hosts, the session allowance and Ease come first.
        {"download.windowsupdate.com", pass(), HostAction::walk},
        {"x.accounts.google.com", pass(), HostAction::walk},    // even with a custom rule
        {"cdn.approved.example", pass(), HostAction::approve},  // listed and a custom rule
        {"acme.okta.com", pass(), HostAction::walk},
        {"allowed.example", pass(), HostAction::walk},
        {"throws.example", blocked("tracker"), HostAction::starve,
         "tracker"},  // a failing peer is a "no"
        {"eased.example", pass(), HostAction::walk},
        {"never.example", pass(), HostAction::walk},
        {"resting.example", blocked("tracker"),
         HostAction::ease},  // the host verdict's own Ease test
        // Ease never lets a threat through, by either test.
        {"eased-evil.example", blocked("malware"), HostAction::starve, "malware"},
        {"resting-evil.example", blocked("malware"), HostAction::starve, "malware"},
        // Custom rules beat malware.
        {"custom-too.example", blocked("custom"), HostAction::starve, "custom"},
        // The attack memory holds exact names; a remembered attack also joins its set.
        {"filed.example", blocked("malware"), HostAction::starve, "malware"},
        {"x.filed.example", pass(), HostAction::walk},
        {"attacker.example", blocked("miner"), HostAction::starve, "miner"},
        {"sub.attacker.example", blocked("miner"), HostAction::starve, "miner"},
        {"a.pool.example", blocked("miner"), HostAction::starve, "miner"},
        {"evil.example", blocked("malware"), HostAction::starve, "malware"},
        {"6.6.6.6", blocked("malware"), HostAction::starve, "malware"},
        // The cloak memory gives the word it was remembered with.
        {"x.cloaked.example", blocked("ads"), HostAction::starve, "ads"},
        // The compact set (the built-in hosts before the first rebuild), then the sets by suffix.
        {"stats.g.doubleclick.net", blocked("tracker"), HostAction::starve, "tracker"},
        {"tracker.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"both.example", blocked("ad"), HostAction::starve, "ad"},
        {"x.ads.shop.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"ADS.Shop.EXAMPLE.", blocked("tracker"), HostAction::starve, "tracker"},
        {"cdn.shop.example", blocked("ad"), HostAction::starve, "ad"},
        // The shape test reads only the labels in front of the site.
        {"pixel.site.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"ads.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"www.events.example", pass(), HostAction::walk},
        {"www.ads.example", pass(), HostAction::walk},
        // The quiet-site ask.
        {"asking.example", blocked("tracker"), HostAction::ask, "tracker"},
        {"going.example", blocked("tracker"), HostAction::continue_},
        {"relabel.example", blocked("tracker"), HostAction::starve, "custom"},
        {"odd.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"failing.example", blocked("tracker"), HostAction::starve, "tracker"},
    });
}

// A rebuild takes the ad hosts into the compact set, which is asked before the sets and knows only
// "tracker", so both.example turns from "ad" into "tracker". The malware and cloak steps come
// earlier still and keep their own words. The limit of eight labels applies to the listed name,
// not to the one asked: the ten-label host is caught through its two-label suffix tracker.example.
TEST_F(HostVerdictTable, AfterARebuildTheCompactSetAnswersUpToEightLabels) {
    manager_->rebuild_kivset();
    check({
        {"both.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"cdn.shop.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"l1.l2.l3.l4.l5.l6.l7.l8.tracker.example", blocked("tracker"), HostAction::starve,
         "tracker"},
        // A listed name of nine labels is beyond the compact set's reach: the sets answer.
        {"a1.a2.a3.a4.a5.a6.a7.ads9.example", blocked("ad"), HostAction::starve, "ad"},
        {"evil.example", blocked("malware"), HostAction::starve, "malware"},
        {"x.cloaked.example", blocked("ads"), HostAction::starve, "ads"},
    });
}

// Each switch is turned on again before the next goes off, so each check sees one step missing and
// shows which later step catches the host instead.
TEST_F(HostVerdictTable, SwitchesTurnTheirStepsOff) {
    manager_->rebuild_kivset();
    // The attack memory goes off with this switch. filed.example is only in that memory, so it
    // walks, while attacker.example had also joined a set that the rebuild took in.
    ASSERT_TRUE(manager_->toggle_category("malware_c2", false));
    check({
        // The compact set holds malware and miner hosts too, so they stay blocked as trackers.
        {"evil.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"sub.attacker.example", blocked("tracker"), HostAction::starve, "tracker"},
        {"filed.example", pass(), HostAction::walk},
        {"custom-too.example", blocked("custom"), HostAction::starve, "custom"},
    });
    ASSERT_TRUE(manager_->toggle_category("malware_c2", true));
    // This one switch covers the sets, the compact set, the cloak memory and the shape test, as
    // the three walking hosts show.
    ASSERT_TRUE(manager_->toggle_category("ads_trackers", false));
    check({
        {"tracker.example", pass(), HostAction::walk},
        {"x.cloaked.example", pass(), HostAction::walk},
        {"pixel.site.example", pass(), HostAction::walk},
        {"evil.example", blocked("malware"), HostAction::starve, "malware"},
    });
    ASSERT_TRUE(manager_->toggle_category("ads_trackers", true));
    // With its rule off, custom-too.example falls through to the malware set. An approval does not
    // depend on this switch.
    ASSERT_TRUE(manager_->toggle_category("custom_rules", false));
    check({
        {"custom-too.example", blocked("malware"), HostAction::starve, "malware"},
        {"cdn.approved.example", pass(), HostAction::approve},
    });
}

// The names end at different steps, among them a compact set hit, a miss, the shape test, an
// approval, an ask and the nine-label fallback, so an allocation on any of these paths raises the
// count.
TEST_F(HostVerdictTable, TheDnsVerdictAllocatesNothing) {
    manager_->rebuild_kivset();
    const char* names[] = {"a.b.c.d.tracker.example",
                           "a.b.c.d.e.unlisted.example",
                           "x.y.pixel.site.example",
                           "www.events.example",
                           "x.cloaked.example",
                           "sub.attacker.example",
                           "evil.example",
                           "cdn.approved.example",
                           "asking.example",
                           "a1.a2.a3.a4.a5.a6.a7.ads9.example"};
    // Without this pass, tables built on first use would be counted in the rounds below.
    for (const char* name : names) for_dns(name, manager_.get());  // warm every lazy table
    // No EXPECT stands between this reading and the end of the rounds, since a check may allocate
    // by itself.
    const std::uint64_t before = test::allocations();
    for (int round = 0; round < 3; ++round) {
        for (const char* name : names) for_dns(name, manager_.get());
    }
    EXPECT_EQ(test::allocations(), before);
}

// With a manager the "pixel" label is enough to block; without one even that test is skipped. The
// host is still brought to normal form, and an empty category is written to JSON as null.
TEST(HostVerdict, WithoutAManagerEverythingWalks) {
    EXPECT_EQ(decide("pixel.shop.example", nullptr).action, HostAction::walk);
    EXPECT_EQ(for_dns("pixel.shop.example", nullptr), BlockVerdict{});
    const HostVerdict verdict = decide(" Pixel.Shop.Example. ", nullptr);
    EXPECT_EQ(verdict.host, "pixel.shop.example");
    EXPECT_EQ(
        verdict.to_json().dump(),
        R"({"host":"pixel.shop.example","action":"walk","category":null,"ease":false,"approved":false})");
}

}  // namespace
}  // namespace kiv::trackers
