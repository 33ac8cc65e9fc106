// The pause question on the engine loop: it answers from the cache and leaves the evaluation,
// the Check, the opening and any fetch to the pool.
#include "core/moment/pause/pause_question.h"

#include <map>

#include <gtest/gtest.h>

#include "core/moment/pause/pause_fast.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

MomentSnapshot snapshot_of(bool hit, std::string band, std::string reason = {}) {
    MomentSnapshot snapshot;
    snapshot.hit = hit;
    snapshot.band = std::move(band);
    if (!reason.empty()) snapshot.reason = reason;
    const bool held = snapshot.band == "hold" || snapshot.band == "full";
    snapshot.should_pause = held;
    snapshot.should_block = held;
    return snapshot;
}

// The evaluation's answers by host, the jobs posted to the pool, and the pauses asked for.
class PauseQuestionTest : public ::testing::Test {
protected:
    void SetUp() override { pause_fast::flush(); }
    void TearDown() override { pause_fast::flush(); }

    PauseVerdict ask(std::string_view host) { return answer(host).verdict; }
    PauseAnswer answer(std::string_view host) {
        return check_pause_hostname(
            host,
            [this](std::function<void()> job) {
                if (pool_full) return false;
                jobs.push_back(std::move(job));
                return true;
            },
            [this](const std::string& key, const PauseVerdict& verdict) {
                judged.emplace_back(key, verdict);
                judged_before_opening.push_back(opened.size());
            },
            sources);
    }
    void run_jobs() {
        std::vector<std::function<void()>> now;
        now.swap(jobs);
        for (const auto& job : now) job();
    }

    test::FakeClock clock;
    std::map<std::string, Result<PureEvaluation>> answers;
    std::optional<MomentSnapshot> finished;  // what the fetching part gives
    bool pool_full = false;
    std::vector<std::string> evaluated;
    std::vector<std::string> opened;
    std::vector<std::function<void()>> jobs;
    std::vector<std::pair<std::string, PauseVerdict>> judged;
    std::vector<std::size_t> judged_before_opening;  // pauses opened when each verdict came
    PauseQuestionSources sources{
        .quiet_mode = [] { return std::string("normal"); },
        .evaluate =
            [this](std::string_view host, std::string_view mode) {
                EXPECT_EQ(mode, "normal");
                evaluated.emplace_back(host);
                const auto found = answers.find(std::string(host));
                return found != answers.end()
                           ? found->second
                           : Result<PureEvaluation>{
                                 .value = {.snapshot = snapshot_of(false, "quiet")}};
            },
        .finish =
            [this](const FetchStep&) {
                return Result<MomentSnapshot>{.value =
                                                  finished.value_or(snapshot_of(false, "quiet"))};
            },
        .open_pause =
            [this](const MomentSnapshot& snapshot, std::string_view source) {
                opened.push_back(std::string(source) + ":" + snapshot.reason.value_or(""));
                return std::optional<MoneyPause>{};
            },
    };
};

// The loop never evaluates: a new name fails open and the pool evaluates it once for all its
// twins, whose look-ups the kept verdict answers for 45 s.
TEST_F(PauseQuestionTest, ANewNameFailsOpenAndIsEvaluatedOnThePoolOnce) {
    EXPECT_EQ(ask("quiet.example"), PauseVerdict{});
    EXPECT_TRUE(evaluated.empty());
    EXPECT_EQ(ask("www.quiet.example."), PauseVerdict{});
    ASSERT_EQ(jobs.size(), 1u);
    run_jobs();
    EXPECT_EQ(evaluated, std::vector<std::string>{"quiet.example"});
    clock.advance(44);
    EXPECT_EQ(ask("Quiet.Example"), PauseVerdict{});
    EXPECT_TRUE(jobs.empty());
    clock.advance(2);
    ask("quiet.example");
    EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(PauseQuestionTest, APauseOpensOnThePoolAndItsVerdictAnswersTheNextLookUpsFor8Seconds) {
    answers["bank.example"] = {
        .value = {.snapshot = snapshot_of(true, "full", "bank_during_remote")}};
    EXPECT_EQ(ask("bank.example"), PauseVerdict{});
    EXPECT_TRUE(opened.empty());
    run_jobs();
    EXPECT_EQ(opened, std::vector<std::string>{"pause_check:bank_during_remote"});

    const PauseVerdict paused{true, "bank_during_remote", true};
    EXPECT_EQ(ask("www.bank.example"), paused) << "the proxy's CONNECT after the DNS answer";
    clock.advance(7);
    EXPECT_EQ(ask("bank.example"), paused);
    EXPECT_TRUE(jobs.empty());
    clock.advance(2);
    EXPECT_EQ(ask("bank.example"), PauseVerdict{});
    EXPECT_EQ(jobs.size(), 1u);
}

// The look-up that posted the job, and its repeats meanwhile, learn that the name is being
// judged; the job hands its verdict over before the pause opens (whose Check may fetch).
TEST_F(PauseQuestionTest, TheVerdictIsHandedToTheWaitingLookUpsBeforeThePauseOpens) {
    answers["bank.example"] = {
        .value = {.snapshot = snapshot_of(true, "full", "bank_during_remote")}};
    const PauseAnswer first = answer("bank.example");
    EXPECT_TRUE(first.judging);
    EXPECT_TRUE(first.posted);
    EXPECT_EQ(first.key, "bank.example");
    const PauseAnswer repeat = answer("www.bank.example.");
    EXPECT_TRUE(repeat.judging);
    EXPECT_FALSE(repeat.posted);
    EXPECT_EQ(repeat.key, "bank.example");
    ASSERT_EQ(jobs.size(), 1u);
    run_jobs();
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0].first, "bank.example");
    EXPECT_EQ(judged[0].second, (PauseVerdict{true, "bank_during_remote", true}));
    EXPECT_EQ(judged_before_opening, std::vector<std::size_t>{0});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(answer("bank.example").judging);

    // A failed evaluation still answers the look-ups waiting on it, unpaused.
    answers["broken.example"] = {.status = Status::failure(ErrorCode::cant_read, "state")};
    answer("broken.example");
    run_jobs();
    ASSERT_EQ(judged.size(), 2u);
    EXPECT_EQ(judged[1], (std::pair<std::string, PauseVerdict>{"broken.example", {}}));
}

TEST_F(PauseQuestionTest, AHitThatDoesNotPauseKeepsItsReasonAndOpensNothing) {
    answers["fresh.example"] = {.value = {.snapshot = snapshot_of(true, "whisper", "fresh")}};
    ask("fresh.example");
    run_jobs();
    EXPECT_EQ(ask("fresh.example"), (PauseVerdict{false, "fresh", false}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(jobs.empty());
}

TEST_F(PauseQuestionTest, AShortLinkIsFollowedOnThePoolBeforeItsVerdictIsKept) {
    answers["sho.rt"] = {.value = {.fetch = FetchStep{.kind = FetchStep::Kind::follow_short_link,
                                                      .link = "https://sho.rt/x"}}};
    finished = snapshot_of(true, "hold", "lookalike");
    EXPECT_EQ(ask("sho.rt"), PauseVerdict{});
    run_jobs();
    EXPECT_EQ(opened, std::vector<std::string>{"pause_check:lookalike"});
    EXPECT_EQ(ask("sho.rt"), (PauseVerdict{true, "lookalike", true}));
    EXPECT_EQ(evaluated.size(), 1u);
}

TEST_F(PauseQuestionTest, AFailingEvaluationFailsOpen) {
    answers["broken.example"] = {.status = Status::failure(ErrorCode::cant_read, "state")};
    EXPECT_EQ(ask("broken.example"), PauseVerdict{});
    run_jobs();
    EXPECT_EQ(ask("broken.example"), PauseVerdict{});
    EXPECT_TRUE(opened.empty());
}

// A flood fills the pool's hand-off: the dropped name keeps no verdict, so it is asked again.
TEST_F(PauseQuestionTest, ANameWhoseJobWasDroppedIsPostedAgain) {
    pool_full = true;
    const PauseAnswer dropped = answer("bank.example");
    EXPECT_EQ(dropped.verdict, PauseVerdict{});
    EXPECT_FALSE(dropped.judging) << "past the pool's bound a name is answered at once";
    pool_full = false;
    ask("bank.example");
    EXPECT_EQ(jobs.size(), 1u);
}

// A router's page or a dev server on this PC is reached by its address: none is a site to pause.
TEST_F(PauseQuestionTest, LocalNamesAndAddressesAreNeverEvaluated) {
    for (const char* name : {"printer", "localhost", "broadcasthost", "nas.local", "127.0.0.1",
                             "192.168.1.1", "10.0.0.8", "[::1]", "169.254.3.4"}) {
        EXPECT_EQ(ask(name), PauseVerdict{}) << name;
    }
    EXPECT_TRUE(jobs.empty());
    ask("8.8.8.8");
    EXPECT_EQ(jobs.size(), 1u);
}

}  // namespace
}  // namespace kiv::moment
