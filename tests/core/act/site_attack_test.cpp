/*
 * Checks what happens when a blocked host counts as an attack. intercept() first filters the event
 * by type and category, then counts the host in the growth memory, calls the two callbacks and
 * puts a row in the feed highlights; note_growth() reaches the memory directly. growth_snapshot()
 * reads the memory back for the checks. Memory and feed live in the persisted state, so hits add
 * up from call to call and the expected numbers depend on the order of the calls. The last two
 * tests drive the memory and the feed past their limits.
 */
#include "core/act/site_attack.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// Records what intercept() passes to its callbacks. The functions it makes capture `this`, so the
// object must outlive them.
struct Calls {
    std::vector<std::string> remembered;
    std::vector<Json> told;
    // Read at the time of each notice, so a test can change it between two intercept() calls.
    bool notice_goes_out = true;

    AttackMemory memory() {
        return [this](const std::string& host, const std::string& category) {
            remembered.push_back(host + "/" + category);
        };
    }
    // Records the details even when it answers false, so `told` counts attempts and not notices
    // that went out.
    AttackNotice notice() {
        return [this](const std::string&, const std::string&, const std::string&,
                      const Json& details) {
            told.push_back(details);
            return notice_goes_out;
        };
    }
};

Json highlights() { return persist::get(persist::state::FEED_HIGHLIGHTS); }

TEST(AttackResponse, OnlyMalwareAndMinerBlocksAreAttacks) {
    // Type and category must both pass: "dns_allow" fails even with malware. An empty type passes,
    // and "MINER" shows that case does not matter.
    const struct {
        const char* type;
        const char* category;
        bool attack;
    } cases[] = {{"dns_block", "malware", true},
                 {"proxy_block", "MINER", true},
                 {"", "miner", true},
                 {"dns_allow", "malware", false},
                 {"dns_block", "tracker", false},
                 {"dns_block", "anomaly", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.category);
        EXPECT_EQ(is_attack(c.category, c.type), c.attack);
        Calls calls;
        const Json summary =
            intercept(c.type, "bad.example", c.category, {}, calls.memory(), calls.notice());
        // value() reads a missing "ok" as false, so a refused event may return either an empty
        // summary or an explicit false.
        EXPECT_EQ(summary.value("ok", false), c.attack);
    }
    // The refused events stored nothing: three attacks of one host were counted.
    EXPECT_EQ(growth_snapshot().total_hits, 3);
    EXPECT_EQ(growth_snapshot().hosts_known, 1);
}

TEST(AttackResponse, ASecondSightingGrowsTheMemory) {
    test::FakeClock clock;
    Calls calls;
    // The host is stored trimmed, in lower case and without its last dot. That is why
    // "bad.example" below counts as the second hit of the same host.
    const Json first =
        intercept("dns_block", " Bad.Example. ", "miner", {}, calls.memory(), calls.notice());
    EXPECT_EQ(first["domain"], "bad.example");
    EXPECT_EQ(first["hits"], 1);
    EXPECT_FALSE(first["grew"].get<bool>());
    EXPECT_TRUE(first["notified"].get<bool>());
    const double first_seen = clock.now();

    clock.advance(60);
    calls.notice_goes_out = false;  // held back by its cooldown
    const Json again =
        intercept("proxy_block", "bad.example", "malware", {}, calls.memory(), calls.notice());
    // The hit is counted although the notice is held back; only "notified" depends on what the
    // callback returns.
    EXPECT_EQ(again["hits"], 2);
    EXPECT_TRUE(again["grew"].get<bool>());
    EXPECT_FALSE(again["notified"].get<bool>());  // no notice went out

    // The memory callback runs on each sighting, with that sighting's category, and not only for a
    // new host.
    EXPECT_EQ(calls.remembered,
              (std::vector<std::string>{"bad.example/miner", "bad.example/malware"}));
    ASSERT_EQ(calls.told.size(), 2u);
    EXPECT_EQ(calls.told[1]["grew"], true);
    EXPECT_EQ(calls.told[1]["hits"], 2);

    const GrowthSnapshot snap = growth_snapshot();
    ASSERT_EQ(snap.recent.size(), 1u);
    // The category follows the latest sighting, while first_seen keeps the time from before the
    // clock moved.
    EXPECT_EQ(snap.recent[0].category, "malware");
    EXPECT_EQ(snap.recent[0].first_seen, first_seen);
    EXPECT_EQ(snap.line, "Kiv remembers 1 past attack. Next try gets cut faster.");

    // One attack row for the host, the newest, with an id the bank note can look up.
    Json rows = Json::array();
    // Keeps only attack rows, because the feed also holds rows of other surfaces.
    for (const Json& row : highlights())
        if (row.value("surface", "") == "attack") rows.push_back(row);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["outcome"], "grew");
    EXPECT_EQ(rows[0]["surface"], "attack");
    EXPECT_FALSE(rows[0].value("id", "").empty());
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), rows[0]["line"]);

    clear_growth();
    EXPECT_EQ(growth_snapshot().line, "Kiv grows from attacks it catches on this PC. Nothing yet.");
    // After clearing, the same host starts again at one hit. The empty callbacks also show that
    // intercept() works without them.
    EXPECT_EQ(intercept("dns_block", "bad.example", "malware", {}, {}, {})["hits"], 1);
}

// The memory keeps the 200 hosts seen last, while the total counts every hit.
TEST(AttackResponse, TheMemoryKeepsTheHostsSeenLast) {
    test::FakeClock clock;
    // The `<=` gives 201 hosts, h0 to h200, one over the limit. Advancing a second before each
    // gives them distinct times, so h0 is clearly the oldest and the one dropped.
    for (int i = 0; i <= static_cast<int>(MAX_GROWTH_HOSTS); ++i) {
        clock.advance(1);
        note_growth("h" + std::to_string(i) + ".example", "malware");
    }
    const GrowthSnapshot snap = growth_snapshot(100);
    EXPECT_EQ(snap.hosts_known, static_cast<int>(MAX_GROWTH_HOSTS));
    // The total is 201 because the hit of the forgotten h0 still counts.
    EXPECT_EQ(snap.total_hits, static_cast<std::int64_t>(MAX_GROWTH_HOSTS) + 1);
    EXPECT_EQ(snap.recent.size(), 24u);
    EXPECT_EQ(snap.recent[0].host, "h200.example");
    // The requested number of recent rows is bounded: asking for 100 gives 24, and asking for 0
    // gives 8.
    EXPECT_EQ(growth_snapshot(0).recent.size(), 8u);
    const Json hosts = persist::get(persist::state::ATTACK_GROWTH)["hosts"];
    EXPECT_FALSE(hosts.contains("h0.example"));
    EXPECT_TRUE(hosts.contains("h1.example"));
}

// A burst of attacks caps only its own rows: a resolved hold's row stays for the bank note.
TEST(AttackResponse, ABurstKeepsTheFeedsOtherRows) {
    // The hold's row is put in first, so it is older than the whole burst and would be the first
    // to go if one limit covered all rows.
    persist::patch(
        persist::state::FEED_HIGHLIGHTS,
        Json::array({{{"id", "hold-1"}, {"surface", "pay"}, {"domain", "pay.example"}}}));
    // Each attack uses a new host, because repeated attacks of one host share a single row and
    // would never reach the limit.
    for (int i = 0; i < 40; ++i)
        intercept("dns_block", "b" + std::to_string(i) + ".example", "malware", {}, {}, {});
    const Json rows = highlights();
    int attacks = 0;
    bool hold_kept = false;
    for (const Json& row : rows) {
        attacks += row.value("surface", "") == "attack";
        hold_kept = hold_kept || row.value("id", "") == "hold-1";
    }
    EXPECT_EQ(attacks, static_cast<int>(ATTACK_HIGHLIGHTS_KEEP));
    EXPECT_TRUE(hold_kept) << rows.dump();
    // The newest row stands first, so the last host of the burst, i = 39, is at the front.
    EXPECT_EQ(rows[0]["domain"], "b39.example");
}

}  // namespace
}  // namespace kiv::act
