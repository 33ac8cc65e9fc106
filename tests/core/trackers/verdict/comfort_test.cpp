// Ease against the real state file in the test's data folder, under the fake clock: window
// lengths and their clamps, the registrable name, never-starve, the global soften window,
// restore, public suffixes refused, the stored form, and the PAC rebuilt after each change.
#include "core/trackers/verdict/comfort.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/site_apex.h"
#include "core/engine/layer_peers.h"
#include "core/moment/decide/miss_learn.h"
#include "core/moment/pause/pause_fast.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/pac/pac.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

// The map iterates in name order, so the lists compared with this result must be sorted by name,
// not by the order of easing.
std::vector<std::string> keys(const std::map<std::string, double>& windows) {
    std::vector<std::string> out;
    for (const auto& [name, end] : windows) out.push_back(name);
    return out;
}

// Spaces, case and a final dot are dropped before the lookup. github.io is itself a public suffix,
// so the name kept is one label longer, me.github.io. A name with nothing registrable in it, such
// as co.uk or localhost, comes back as it is.
TEST(PageRecovery, ApexIsTheRegistrableNameFromThePublicSuffixList) {
    const struct {
        const char* host;
        const char* apex;
    } cases[] = {
        {"www.example.com", "example.com"},
        {" Cdn.Example.COM. ", "example.com"},
        {"a.b.example.co.uk", "example.co.uk"},
        {"www.hmrc.gov.uk", "hmrc.gov.uk"},
        {"shop.example.co.jp", "example.co.jp"},
        {"a.me.github.io", "me.github.io"},
        {"example.com", "example.com"},
        {"localhost", "localhost"},
        {"co.uk", "co.uk"},
        {"www", "www"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(site_apex(c.host), c.apex);
    }
}

// Zero counts as no length given and becomes 15, but a negative length is a real value and is
// raised to the minimum: -5 gives 1. At the other end 90 is cut to 60.
TEST(Ease, WindowLengthsAreClampedAndNoneOrZeroMeansFifteen) {
    test::FakeClock clock;
    const struct {
        const char* host;
        std::optional<std::int64_t> minutes;
        int length;
    } cases[] = {
        {"zero.example", 0, 15},     {"none.example", std::nullopt, 15}, {"long.example", 90, 60},
        {"negative.example", -5, 1}, {"default.example", 10, 10},        {"hour.example", 60, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const EaseResult result = ease_host(c.host, c.minutes, "page");
        EXPECT_EQ(result.minutes, c.length);
        EXPECT_EQ(result.host, c.host);
        EXPECT_EQ(result.line, "This page can load. Kiv still watches fake links.");
        // Windows are stored as absolute end times in seconds, so long.example, asked for 90
        // minutes, ends 60 * 60 = 3600 seconds from the fake clock's now.
        EXPECT_DOUBLE_EQ(eased_hosts().at(c.host), clock.now() + c.length * 60.0);
    }
    EXPECT_EQ(ease_host("later.example").minutes, AUTO_MINUTES_DEFAULT);
}

TEST(Ease, ASubNameEasesItsRegistrableNameAndEverythingUnderIt) {
    test::FakeClock clock;
    ease_host("a.b.example.co.uk", 10, "page");
    // One call opens two windows, for the name as given and for its registrable name. The second
    // is what lets other.example.co.uk through below.
    EXPECT_EQ(keys(eased_hosts()),
              (std::vector<std::string>{"a.b.example.co.uk", "example.co.uk"}));

    const struct {
        const char* host;
        bool eased;
    } cases[] = {
        {"a.b.example.co.uk", true},
        {"other.example.co.uk", true},
        {"deep.a.b.example.co.uk", true},
        {"b.example.co.uk", true},  // a name under it is eased
        {"example.co.uk", true},
        {"co.uk", false},  // public suffixes never
        {"uk", false},
        {"other.co.uk", false},
        {"example.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_host_eased(c.host), c.eased);
    }
    EXPECT_TRUE(has_live_ease("x.example.co.uk"));
    // A name is matched from its end, label by label; having an eased name at its start does not
    // count.
    EXPECT_FALSE(has_live_ease("b.example.co.uk.evil.example"));

    // A two-label host and its registrable name are one entry.
    ease_host("example.org", 10, "page");
    EXPECT_EQ(eased_hosts().count("example.org"), 1u);
    // Two entries from the first call plus one for example.org.
    EXPECT_EQ(eased_hosts().size(), 3u);
}

TEST(Ease, WindowsEndByTimeAndTheReasonStays) {
    test::FakeClock clock;
    ease_host("shop.example.com", 10, "page");
    EXPECT_TRUE(is_softened());
    EXPECT_EQ(remaining_seconds(), 600);
    clock.advance(599.5);
    EXPECT_TRUE(is_host_eased("shop.example.com"));
    // Half a second is left, so a remaining time of 0 does not prove that the window has closed;
    // is_host_eased decides that.
    EXPECT_EQ(remaining_seconds(), 0);  // cut to whole seconds
    // The clock now stands exactly at the end, 600 seconds in, and the window no longer counts:
    // the end itself is outside it.
    clock.advance(0.5);
    EXPECT_FALSE(is_host_eased("shop.example.com"));
    EXPECT_FALSE(is_softened());

    const EaseStatus after = status();
    EXPECT_FALSE(after.softened);
    EXPECT_EQ(after.remaining_seconds, 0);
    EXPECT_EQ(after.reason, "page");
    EXPECT_TRUE(after.eased_hosts.empty());
    EXPECT_EQ(after.message,
              "If a page gets stuck, Kiv lets it through. Kiv still watches fake links.");

    // The expired entries stayed stored until this change dropped them.
    EXPECT_EQ(persist::get(persist::state::COMFORT_EASED_HOSTS).size(), 2u);
    // example.net is its own registrable name, so a single entry is stored, ending 5 * 60 = 300
    // seconds from now. The overlong reason is cut to its first 80 characters rather than refused.
    ease_host("example.net", 5, std::string(200, 'r'));
    EXPECT_EQ(persist::get(persist::state::COMFORT_EASED_HOSTS),
              Json({{"example.net", clock.now() + 300}}));
    EXPECT_EQ(status().reason, std::string(80, 'r'));
    EXPECT_EQ(status().message, "This page can load. Kiv still watches fake links.");
}

TEST(Ease, NeverStarveListsHostAndApexExactlyAndCanBeUndone) {
    test::FakeClock clock;
    // An empty reason is stored as "keep".
    const EaseResult result = never_starve_host("cdn.shop.example", "");
    EXPECT_TRUE(result.never_starved);
    EXPECT_EQ(result.minutes, NEVER_STARVE_MINUTES);
    EXPECT_EQ(result.line, "Kiv will always let this load. Kiv still watches fake links.");
    EXPECT_EQ(status().reason, "keep");
    const Json json = result.to_json();
    EXPECT_EQ(json["never_starve"], true);
    EXPECT_EQ(json["host"], "cdn.shop.example");
    EXPECT_EQ(never_starve_hosts(), (std::vector<std::string>{"cdn.shop.example", "shop.example"}));

    // Restoring closes the timed windows only. The never-starve list is kept separately and goes
    // on easing its names until stop_easing removes them.
    restore_protection();
    EXPECT_TRUE(eased_hosts().empty());
    EXPECT_TRUE(is_host_eased("cdn.shop.example"));  // no window, still eased
    EXPECT_TRUE(is_never_starved("shop.example"));
    EXPECT_FALSE(is_never_starved("x.shop.example"));
    EXPECT_FALSE(is_host_eased("x.cdn.shop.example"));  // exact names only

    // The result tells whether anything was removed, so the second call for the same host further
    // down returns false.
    EXPECT_TRUE(stop_easing("cdn.shop.example"));
    EXPECT_TRUE(never_starve_hosts().empty());
    EXPECT_FALSE(is_host_eased("cdn.shop.example"));
    EXPECT_FALSE(stop_easing("cdn.shop.example"));
    EXPECT_TRUE(persist::get(persist::state::COMFORT_NEVER_STARVE).empty());

    // The windows of the host and its registrable name close too; others stay open.
    never_starve_host("www.site.example");
    ease_host("other.example", 10, "page");
    EXPECT_TRUE(stop_easing("www.site.example"));
    EXPECT_FALSE(is_host_eased("www.site.example"));
    EXPECT_FALSE(is_host_eased("site.example"));
    EXPECT_EQ(keys(eased_hosts()), std::vector<std::string>{"other.example"});
    // The window of other.example alone keeps the softened state on.
    EXPECT_TRUE(is_softened());
}

TEST(Ease, PublicSuffixesAndEmptyNamesChangeNothing) {
    test::FakeClock clock;
    for (const char* suffix : {"com", "co.uk", "github.io", "com."}) {
        SCOPED_TRACE(suffix);
        const EaseResult eased = ease_host(suffix, 30, "page");
        // A refused name is reported by leaving both minutes and host empty. Easing "com" would
        // otherwise let through each site below it.
        EXPECT_FALSE(eased.minutes.has_value());
        EXPECT_FALSE(eased.host.has_value());
        const EaseResult kept = never_starve_host(suffix);
        EXPECT_FALSE(kept.never_starved);
    }
    // A blank name is not an error: the status is ok although nothing is stored.
    EXPECT_TRUE(never_starve_host("  ").status.ok);
    start_recovery(10, "page", "co.uk", {"com", ""});
    EXPECT_TRUE(eased_hosts().empty());
    EXPECT_TRUE(never_starve_hosts().empty());
    EXPECT_FALSE(is_host_eased("anything.com"));
    EXPECT_EQ(persist::get(persist::state::COMFORT_EASED_HOSTS), Json::object());
}

// Missing arguments get defaults: no length means 15 minutes and an empty reason becomes
// "something_wrong". The softened state opens no host, so tracker.example is still not eased.
TEST(Ease, RecoveryWithoutNamesOnlySoftens) {
    test::FakeClock clock;
    const EaseResult result = start_recovery(std::nullopt, "");
    EXPECT_EQ(result.minutes, DEFAULT_RECOVERY_MINUTES);
    EXPECT_FALSE(result.host.has_value());
    EXPECT_TRUE(is_softened());
    EXPECT_EQ(remaining_seconds(), 15 * 60);
    EXPECT_EQ(status().reason, "something_wrong");
    EXPECT_FALSE(is_host_eased("tracker.example"));
    EXPECT_TRUE(eased_hosts().empty());
    // An empty host in ease_host is a recovery too.
    EXPECT_EQ(ease_host("", 5, "page").minutes, 5);
    // The new window replaces the longer one: 900 seconds were left, now 300.
    EXPECT_EQ(remaining_seconds(), 5 * 60);
}

TEST(Ease, AShortRecoveryShortensTheGlobalWindowButNotTheHostWindows) {
    test::FakeClock clock;
    ease_host("media.example", 60, "page");
    start_recovery(1, "something_wrong", "", {"cdn.other.example", " "});
    // The stored global end is overwritten, not kept at the later of the two, so it falls from 60
    // minutes ahead to one.
    EXPECT_DOUBLE_EQ(persist::get(persist::state::COMFORT_SOFTENED_UNTIL).get<double>(),
                     clock.now() + 60);
    EXPECT_EQ(keys(eased_hosts()),
              (std::vector<std::string>{"cdn.other.example", "media.example", "other.example"}));
    clock.advance(120);
    EXPECT_TRUE(is_softened());
    // The global window ended a minute ago, yet the remaining time follows the longest host window
    // still open: 3600 - 120 = 3480 seconds.
    EXPECT_EQ(remaining_seconds(), 3600 - 120);
    EXPECT_TRUE(is_host_eased("media.example"));
    EXPECT_FALSE(is_host_eased("cdn.other.example"));
}

TEST(Ease, RestoreEndsEveryWindowAndSaysSo) {
    test::FakeClock clock;
    ease_host("a.example", 30, "page");
    const EaseResult restored = restore_protection();
    EXPECT_EQ(restored.line, "Kiv is stopping trackers again. Kiv still watches fake links.");
    EXPECT_FALSE(restored.minutes.has_value());
    EXPECT_FALSE(is_softened());
    EXPECT_FALSE(is_host_eased("a.example"));
    // Unlike a window that runs out, which leaves its reason behind, a restore clears it.
    EXPECT_EQ(status().reason, "");
    EXPECT_EQ(persist::get(persist::state::COMFORT_SOFTENED_UNTIL), 0);
}

// Easing a host asks the pause question afresh for its family; a recovery or a restore for
// every host.
TEST(Ease, ChangesFlushThePauseQuestionsCachedVerdicts) {
    // The moment engine above answers, as in the running program.
    core::bind_layer_peers();
    namespace pause_fast = moment::pause_fast;
    test::FakeClock clock;
    moment::use_rush_probe([] { return false; });
    struct Case {
        const char* name;
        std::function<void()> change;
        bool ours_left;
        bool other_left;
    };
    const Case cases[] = {
        {"ease", [] { ease_host("www.pay.example", 10, "page"); }, false, true},
        {"never starve", [] { never_starve_host("pay.example"); }, false, true},
        {"recovery", [] { start_recovery(); }, false, false},
        {"restore", [] { restore_protection(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pause_fast::remember("pay.example", {.paused = true, .reason = "gift_card"});
        pause_fast::remember("other.example", {});
        c.change();
        EXPECT_EQ(pause_fast::peek("pay.example").used, c.ours_left);
        EXPECT_EQ(pause_fast::peek("other.example").used, c.other_left);
        // Clears what this case left, so that the next one starts from its own two verdicts.
        pause_fast::flush();
    }
    moment::use_rush_probe(nullptr);
}

// Easing a stuck page tells the moment engine, which then counts the host familiar; softening
// without a host names nobody.
TEST(Ease, EasingAHostNotesTheQuietFix) {
    core::bind_layer_peers();
    test::FakeClock clock;
    // Softening without a host comes first, to show that it alone does not make the host familiar.
    start_recovery();
    EXPECT_FALSE(moment::is_familiar("stuck.example"));
    ease_host("stuck.example", 10, "page");
    EXPECT_TRUE(moment::is_familiar("stuck.example"));
}

TEST(Ease, ReadsTheStoredKeysWithTheirRules) {
    test::FakeClock clock;
    const double later = clock.now() + 300;
    // Writes the stored form directly, past the checks in ease_host, so the readers must apply the
    // rules themselves: names are normalised, and an end that is not a number, an empty name or a
    // public suffix is skipped.
    persist::save_state({
        {"comfort_eased_hosts",
         {{"Old.Example.", later}, {"bad.example", "soon"}, {"", later}, {"com", later}}},
        {"comfort_never_starve", {"Keep.Example", "keep.example", "", 7, "co.uk"}},
        {"comfort_softened_reason", "keep"},
    });
    EXPECT_EQ(keys(eased_hosts()), std::vector<std::string>{"old.example"});
    // The two spellings become one entry; the number and the suffix are dropped.
    EXPECT_EQ(never_starve_hosts(), std::vector<std::string>{"keep.example"});
    EXPECT_FALSE(is_host_eased("x.com"));
    EXPECT_EQ(status().reason, "keep");
}

TEST(Ease, EveryChangeRebuildsThePacForTheBoundProxy) {
    test::FakeClock clock;
    ASSERT_TRUE(trackers::write_bind_state(5353, 51299).ok());
    std::atomic<int> builds{0};
    trackers::bind_pac_source([&] {
        ++builds;
        return trackers::PacInputs{};
    });
    ease_host("a.example", 10, "page");
    // Binding the source built nothing; the first build comes from the change itself.
    EXPECT_EQ(builds.load(), 1);
    // The source returns default inputs, so this port comes from the bind state written above.
    EXPECT_EQ(trackers::current_pac()->proxy_port, 51299);
    never_starve_host("b.example");
    start_recovery(5);
    restore_protection();
    EXPECT_TRUE(stop_easing("b.example"));
    // One build for each of the five changes: ease, never starve, recovery, restore and stop.
    EXPECT_EQ(builds.load(), 5);
    // The source holds a reference to the local counter, so it must be unbound before this test
    // returns.
    trackers::bind_pac_source({});
}

TEST(Ease, QuestionsFromOtherThreadsSeeWholeChanges) {
    test::FakeClock clock;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Both names are always eased together or not at all.
                const auto windows = eased_hosts();
                EXPECT_EQ(windows.count("a.pair.example"), windows.count("pair.example"));
                // These answers may differ from one moment to the next, so they are not checked;
                // the calls only run alongside the writer.
                is_host_eased("a.pair.example");
                status();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        ease_host("a.pair.example", 10, "page");
        restore_protection();
    }
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& reader : readers) reader.join();
    // The last round ended with a restore, so no window is left.
    EXPECT_FALSE(is_host_eased("a.pair.example"));
}

}  // namespace
}  // namespace kiv::trackers
