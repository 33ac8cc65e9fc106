// The quiet-site ask over the real state file and a real list manager, with a notifier that
// records what it was handed: a site-shaped tracker opens one ask and one notice per registrable
// name; the answers land on the registrable name and every host under it; asks run out after
// 120 s, also when nobody lists them; threats and the person's own rules are never asked about or
// let through; and on the verdict path nothing is saved or sent until the worker runs, however
// many asks open at once.
#include "core/act/quiet_site_ask.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/flow/notifier.h"
#include "core/persist/app_state.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// One recorded notify_site_tip call. It owns its strings because the call hands over views, which
// need not outlive it.
struct SiteTip {
    std::string domain, headline, plain;
};

// Every other channel reports success and records nothing, so the counts taken from seen() are of
// site tips alone.
class RecordingNotifier final : public flow::Notifier {
public:
    bool show_toast(const flow::Toast&) override { return true; }
    bool notify_high_severity(std::string_view, std::string_view, std::string_view,
                              const Json&) override {
        return true;
    }
    bool notify_visible_stop(std::string_view, std::string_view, const Json&) override {
        return true;
    }
    bool notify_money_pause(std::string_view, std::string_view, std::string_view) override {
        return true;
    }
    bool notify_site_tip(std::string_view domain, std::string_view headline,
                         std::string_view plain) override {
        std::lock_guard lock(mutex);
        tips.push_back({std::string(domain), std::string(headline), std::string(plain)});
        return true;
    }
    // Returns a copy made under the lock, so a test can keep and index the result while later tips
    // are still being added.
    std::vector<SiteTip> seen() {
        std::lock_guard lock(mutex);
        return tips;
    }

private:
    std::mutex mutex;
    std::vector<SiteTip> tips;
};

class QuietSiteAsk : public testing::Test {
protected:
    // The default notifier is shared by the whole process. TearDown clears it so that a later test
    // does not send its notices to this fixture's recorder.
    void SetUp() override { flow::set_default(notifier_); }
    void TearDown() override { flow::set_default(nullptr); }

    // Reads the saved state, not what the ask code holds in memory. That difference is how the
    // tests tell an ask that is merely open from one that has been saved.
    static Json stored_pending() { return persist::get(persist::state::QUIET_SITE_PENDING); }
    static Json stored_decisions() { return persist::get(persist::state::QUIET_SITE_DECISIONS); }

    // Time moves only through advance(), so the tests can stand exactly on the limit: an ask 120 s
    // old is open, one 121 s old has run out.
    test::FakeClock clock_;
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

// Joins choice and category, so "ask/" is an ask with an empty category and "starve/malware" keeps
// the reason. This is no pure read: asking about a site-shaped tracker opens an ask, and the tests
// use it for that effect too.
std::string answer_of(std::string_view host, std::string_view category) {
    const trackers::QuietSiteAnswer answer = consider_quiet_site(host, category);
    return answer.choice + "/" + answer.category;
}

TEST_F(QuietSiteAsk, ASiteShapedTrackerOpensOneAskPerRegistrableName) {
    EXPECT_EQ(answer_of("Bakery-Town.com.", "tracker"), "ask/");
    // The state is read straight after the question. Tests that install no executor rely on the
    // save and the notice being done by the time the answer returns.
    const Json pending = stored_pending();
    ASSERT_TRUE(pending.contains("bakery-town.com")) << pending.dump();
    EXPECT_EQ(pending["bakery-town.com"]["at"], clock_.now());
    EXPECT_EQ(pending["bakery-town.com"]["category"], "tracker");
    EXPECT_EQ(pending["bakery-town.com"]["seen"], "bakery-town.com");

    clock_.advance(30);
    EXPECT_EQ(answer_of("www.bakery-town.com", "ad"), "ask/");
    // The copy was taken before the clock moved. Equality therefore also shows that "category"
    // stays "tracker" and "seen" keeps the first host, though this sighting was an "ad" on the www
    // host.
    EXPECT_EQ(stored_pending(), pending);  // no second row, no new time
    const std::vector<SiteTip> tips = notifier_->seen();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].domain, "bakery-town.com");
    EXPECT_EQ(tips[0].headline, "This looks like a real site");
    EXPECT_EQ(tips[0].plain,
              "bakery-town.com is on Kiv's stop list, but it looks like a site people open. "
              "Continue to let it load, or Block to keep it starved.");

    const std::vector<QuietSiteCard> cards = list_quiet_sites();
    ASSERT_EQ(cards.size(), 1u);
    const Json card = cards[0].to_json();
    // The id is built from the registrable name, not from the host that was seen, so each name has
    // one stable card.
    EXPECT_EQ(card["id"], "quiet-site:bakery-town.com");
    EXPECT_EQ(card["kind"], "quiet_site");
    EXPECT_EQ(card["hold_class"], "site");
    EXPECT_EQ(card["host"], "bakery-town.com");
    EXPECT_EQ(card["cta_primary"], "Continue");
    EXPECT_EQ(card["cta_secondary"], "Block");
}

TEST_F(QuietSiteAsk, NamesThatAreNoSiteOrNoTrackerStayStarved) {
    // The category comes back in normal form: "Miner" as "miner", and an empty one as "tracker".
    // The long host has five labels, and "pixel." is three labels without www, so neither is
    // site-shaped.
    const struct {
        const char* host;
        const char* category;
        const char* answer;
    } cases[] = {
        {"bakery-town.com", "malware", "starve/malware"},
        {"bakery-town.com", "Miner", "starve/miner"},
        {"bakery-town.com", "custom", "starve/custom"},  // the person's own rule
        {"co.uk", "tracker", "starve/tracker"},          // a public suffix
        {"doubleclick.net", "ads", "starve/ads"},        // a network name
        {"a.b.c.bakery-town.com", "tracker", "starve/tracker"},
        {"", "tracker", "starve/tracker"},
        {"pixel.bakery-town.com", "", "starve/tracker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.category);
        EXPECT_EQ(answer_of(c.host, c.category), c.answer);
    }
    // All rows share one state, so a single ask opened by any of them would still be visible here
    // after the loop.
    EXPECT_EQ(stored_pending(), Json::object());
    EXPECT_TRUE(notifier_->seen().empty());
}

TEST_F(QuietSiteAsk, ContinueLetsTheRegistrableNameLoadButNeverAThreat) {
    trackers::BlocklistManager lists(Json::object());
    // An ask has to be open first, otherwise the empty pending map checked below would not show
    // that the answer removed it.
    ASSERT_EQ(answer_of("www.bakery-town.com", "tracker"), "ask/");
    const QuietSiteChoice chosen = choose_continue("WWW.bakery-town.com", &lists);
    EXPECT_EQ(chosen.to_json(), Json({{"ok", true},
                                      {"domain", "bakery-town.com"},
                                      {"decision", "continue"},
                                      {"line",
                                       "bakery-town.com can load. Kiv still watches fake "
                                       "links."}}));
    EXPECT_EQ(stored_decisions(), Json({{"bakery-town.com", "continue"}}));
    EXPECT_EQ(stored_pending(), Json::object());
    // One Continue must show in three places: the stored decision, the never-starved names and the
    // approvals of the manager passed in.
    EXPECT_TRUE(trackers::is_never_starved("bakery-town.com"));
    EXPECT_TRUE(lists.is_approved("bakery-town.com"));
    // The second host has four labels without www, so its shape alone would keep it starved.
    // "continue/" shows that the stored answer is consulted before the shape rules. It also
    // overrides "custom", which is starved while no answer exists.
    for (const char* host : {"bakery-town.com", "cdn.shop.bakery-town.com"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(answer_of(host, "tracker"), "continue/");
        EXPECT_EQ(answer_of(host, "custom"), "continue/");
        EXPECT_EQ(answer_of(host, "malware"), "starve/malware");  // a threat always wins
    }

    // A name the lists hold as an attack keeps its answer but is not approved.
    lists.remember_attack("evil-bakery.com", "malware");
    // No ask was opened for this name, so an answer does not depend on one. The result is ok even
    // though approval is withheld, so ok must not be read as "approved".
    ASSERT_TRUE(choose_continue("evil-bakery.com", &lists).ok);
    EXPECT_FALSE(lists.is_approved("evil-bakery.com"));
    EXPECT_EQ(answer_of("evil-bakery.com", "malware"), "starve/malware");
}

TEST_F(QuietSiteAsk, BlockKeepsTheNameAndItsHostsStarvedWithoutAsking) {
    ASSERT_EQ(answer_of("bakery-town.com", "tracker"), "ask/");
    // The host answered on is not site-shaped itself; only its registrable name matters here.
    const QuietSiteChoice chosen = choose_block("shop.bakery-town.com");
    EXPECT_EQ(chosen.to_json(), Json({{"ok", true},
                                      {"domain", "bakery-town.com"},
                                      {"decision", "block"},
                                      {"line", "Kiv will keep starving bakery-town.com."}}));
    EXPECT_EQ(stored_pending(), Json::object());
    EXPECT_FALSE(trackers::is_never_starved("bakery-town.com"));
    for (const char* host : {"bakery-town.com", "www.bakery-town.com", "x.y.bakery-town.com"}) {
        SCOPED_TRACE(host);
        // A refusal by answer reads "block/", apart from the "starve/" of a name nobody decided
        // on, and it carries the category of the question, not that of the first ask.
        EXPECT_EQ(answer_of(host, "ads"), "block/ads");
    }
    // The one tip belongs to the ask that opened the test. The www host is site-shaped and would
    // have asked again had the decision not covered it.
    EXPECT_EQ(notifier_->seen().size(), 1u);
}

TEST_F(QuietSiteAsk, AnAnswerNeedsARegistrableName) {
    trackers::BlocklistManager lists(Json::object());
    // An answer covers every host under its name, so accepting "co.uk" or "github.io" would decide
    // for all the unrelated sites below that suffix.
    for (const char* host : {"", "   ", "co.uk", "github.io", "localhost"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(choose_continue(host, &lists).to_json(),
                  Json({{"ok", false}, {"error", "Need a site name"}}));
        EXPECT_FALSE(choose_block(host).ok);
    }
    // A refused answer must leave nothing behind in any of the places a Continue writes to.
    EXPECT_EQ(stored_decisions(), Json::object());
    EXPECT_TRUE(trackers::never_starve_hosts().empty());
    EXPECT_TRUE(lists.get_approved_sites().empty());
}

TEST_F(QuietSiteAsk, AnAskRunsOutAfterTwoMinutesWhetherListedOrNot) {
    const double opened = clock_.now();
    ASSERT_EQ(answer_of("bakery-town.com", "tracker"), "ask/");
    // Exactly at the limit the ask is still open: the question reuses it and the card is still
    // listed.
    clock_.advance(120);
    EXPECT_EQ(answer_of("bakery-town.com", "tracker"), "ask/");
    EXPECT_EQ(stored_pending()["bakery-town.com"]["at"], opened);  // still the first ask
    EXPECT_EQ(list_quiet_sites().size(), 1u);

    // Nobody listed it: the verdict path itself sees the ask ran out and asks again.
    clock_.advance(1);
    EXPECT_EQ(answer_of("www.bakery-town.com", "tracker"), "ask/");
    EXPECT_EQ(stored_pending()["bakery-town.com"]["at"], clock_.now());
    // One tip came from the first ask and one from the new ask at 121 s. The question at exactly
    // 120 s added none.
    EXPECT_EQ(notifier_->seen().size(), 2u);

    // Listed 121 s later, the ask is dropped and the map saved.
    clock_.advance(121);
    // The age counts from the second ask, made at 121 s. Listing does the clean-up itself, with no
    // new question needed.
    EXPECT_TRUE(list_quiet_sites().empty());
    EXPECT_EQ(stored_pending(), Json::object());
}

TEST_F(QuietSiteAsk, TheVerdictPathOnlyHandsTheSaveAndTheNoticesOn) {
    std::vector<std::function<void()>> jobs;
    // Jobs are queued and run only when the test calls them, which makes the moment before the
    // worker runs observable.
    use_quiet_site_executor([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
    constexpr int NAMES = 70;
    for (int i = 0; i < NAMES; ++i) {
        const std::string host = "bakery-" + std::to_string(i) + ".com";
        SCOPED_TRACE(host);
        // The limit of 64 open asks is reached at i = 63, so names 64 to 69 are starved instead of
        // asked about.
        EXPECT_EQ(answer_of(host, "tracker"), i < 64 ? "ask/" : "starve/tracker");
        // A second host of an open name joins its ask and takes no new place; otherwise the limit
        // would be reached after 32 names.
        EXPECT_EQ(answer_of("www." + host, "tracker"), i < 64 ? "ask/" : "starve/tracker");
    }
    // Nothing was written or sent on the asking thread, and one job holds it all.
    EXPECT_EQ(stored_pending(), Json::object());
    EXPECT_TRUE(notifier_->seen().empty());
    // Asks opened while a job is waiting join it instead of queuing their own. Once it has run,
    // the next ask queues a new one, as the second job below shows.
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]();
    EXPECT_EQ(stored_pending().size(), QUIET_SITE_OPEN_MOST);
    // Notices have their own limit. Asks beyond it are still saved, and only their notices are
    // dropped and counted.
    EXPECT_EQ(notifier_->seen().size(), QUIET_SITE_NOTICES_MOST);
    const QuietSiteCounts counts = quiet_site_counts();
    EXPECT_EQ(counts.refused, 12u);  // each sighting of the six late names
    EXPECT_EQ(counts.notices_dropped, QUIET_SITE_OPEN_MOST - QUIET_SITE_NOTICES_MOST);

    // Once they ran out, new names find room again.
    clock_.advance(121);
    EXPECT_EQ(answer_of("late-bakery.com", "tracker"), "ask/");
    ASSERT_EQ(jobs.size(), 2u);
    jobs[1]();
    // The save also removes the 64 asks that ran out, leaving only the new name.
    EXPECT_EQ(stored_pending().size(), 1u);
    // The executor holds `jobs` by reference, so it must be replaced before that vector goes out
    // of scope.
    use_quiet_site_executor({});
}

TEST_F(QuietSiteAsk, StoredAsksAndAnswersAreReadByTheirRules) {
    // Written straight into the state, so names and rows arrive in forms that must be normalised
    // or skipped: "Kept.COM" is read as "kept.com", and "maybe" is no answer, so odd.com is asked
    // about.
    persist::save_state(
        {{"quiet_site_pending",
          {{"Bakery-Town.com.", {{"at", clock_.now() - 10}, {"category", "ad"}}},
           {"broken.com", "not a row"}}},
         {"quiet_site_decisions",
          {{"Kept.COM", "block"}, {"odd.com", "maybe"}, {"open.com", "continue"}}}});
    EXPECT_EQ(answer_of("kept.com", "tracker"), "block/tracker");
    EXPECT_EQ(answer_of("www.open.com", "tracker"), "continue/");
    EXPECT_EQ(answer_of("odd.com", "tracker"), "ask/");
    const std::vector<QuietSiteCard> cards = list_quiet_sites();
    // The row for broken.com is not a map and gives no card. The stored bakery ask is 10 s old and
    // still open, and odd.com was asked just now.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].domain, "odd.com");  // newest first
    EXPECT_EQ(cards[1].domain, "bakery-town.com");
    EXPECT_EQ(cards[1].category, "ad");
}

}  // namespace
}  // namespace kiv::act
