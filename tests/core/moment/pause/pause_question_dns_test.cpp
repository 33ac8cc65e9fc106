// The pause question on the real road: dig asks the loopback DNS server for a bank while a
// remote-access tool runs; the answer goes out at once, the money pause opens when the pool runs
// the evaluation the question left it, and the bank's next look-up reads the paused verdict.
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "core/moment/pause/pause_fast.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pause_question.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/rush_probe.h"
#include "core/trackers/dns/dns_resolver_harness.h"
#include "platform/child_process.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using trackers::test_support::Harness;

std::string dig(int port, const std::string& name) {
    const platform::RunResult run = platform::run(
        {"dig", "@127.0.0.1", "-p", std::to_string(port), "+tries=1", "+time=5", name, "A"},
        {.timeout = std::chrono::milliseconds(20000)});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
}

long paused_queries(const std::vector<flow::FlowEvent>& events) {
    return std::count_if(events.begin(), events.end(),
                         [](const flow::FlowEvent& e) { return e.event_type == "hold_pause"; });
}

TEST(PauseQuestionOnTheDnsRoad, ABankDuringARemoteSessionIsAnsweredThenPaused) {
    if (platform::run({"dig", "-v"}).exit_code != 0)
        GTEST_SKIP() << "dig (dnsutils) is not installed";
    use_rush_probe([] { return true; });
    pause_fast::flush();

    pause_fakes::PauseRecorder rec;
    PauseCollaborators with = rec.with();
    with.emit_check = [&with](const PauseRequest& request) { return create_pause(request, with); };
    PauseQuestionSources sources = default_pause_question_sources();
    sources.quiet_mode = [] { return std::string("soft"); };
    sources.open_pause = [&with](const MomentSnapshot& snapshot, std::string_view source) {
        return open_from_evaluation(snapshot, source, with);
    };
    std::mutex mutex;
    std::vector<std::function<void()>> pool;  // run by the test, after the answers

    Harness h;
    trackers::DNSResolverHooks hooks = h.hooks();
    // The bare question, without the engine's hold: the look-up reads what it answers at once.
    hooks.pause_check = [&](const std::string& host, const auto&) {
        return check_pause_hostname(
                   host,
                   [&](std::function<void()> job) {
                       std::lock_guard lock(mutex);
                       pool.push_back(std::move(job));
                       return true;
                   },
                   {}, sources)
            .verdict;
    };
    trackers::DNSResolverOptions options = Harness::any_port();
    options.listen_addresses = {"127.0.0.1"};
    trackers::DNSResolver& resolver = h.make(hooks, options);
    ASSERT_TRUE(resolver.start().ok);
    std::thread loop([&h] { h.loop.run(); });

    const std::string bank = dig(resolver.live_port(), "www.chase.com");
    EXPECT_NE(bank.find("status: NOERROR"), std::string::npos) << bank;
    EXPECT_NE(bank.find("192.0.2.1"), std::string::npos) << bank;
    // Asked again before the pool ran: the kept quiet verdict answers and nothing more is posted.
    dig(resolver.live_port(), "chase.com.");
    EXPECT_TRUE(list_pending_with(with).empty()) << "no pause before the pool has run";
    EXPECT_EQ(paused_queries(h.take_events()), 0) << "the first answers fail open";

    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex);
        jobs.swap(pool);
    }
    ASSERT_EQ(jobs.size(), 1u);
    jobs[0]();

    // The pool's verdict answers the next look-up of the bank (the browser's CONNECT, or here a
    // second dig): still answered, and logged as a paused query.
    const std::string again = dig(resolver.live_port(), "chase.com");
    EXPECT_NE(again.find("192.0.2.1"), std::string::npos) << again;
    h.loop.stop();
    loop.join();
    resolver.stop();

    const std::vector<MoneyPause> pending = list_pending_with(with);
    ASSERT_EQ(pending.size(), 1u);
    const MoneyPause& pause = pending[0];
    EXPECT_EQ(pause.source, "pause_check");
    EXPECT_EQ(pause.reason, "bank_during_remote");
    EXPECT_EQ(pause.band, "full");
    EXPECT_TRUE(RE2::FullMatch(pause.gate_nonce, "[A-Za-z0-9_-]{24}")) << pause.gate_nonce;
    // A full band with the remote and wire rails: the strict timer, and no skipping it.
    EXPECT_EQ(pause.cool_seconds, 28);
    EXPECT_TRUE(pause.hide_bypass);
    EXPECT_EQ(paused_queries(h.take_events()), 1);
    use_rush_probe(nullptr);
}

}  // namespace
}  // namespace kiv::moment
