// The pause hold keeps the loop free: the real DNS server on a loopback socket, the event flow's
// pause question over a pool whose evaluation of a money name is held back by the test. While it
// is held, another client's question for a listed name is answered; the held name's answer comes
// after the evaluation, marked as paused. Order of answers only, no durations.
#include "core/engine/pause_hold.h"

#include <array>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/engine/event_flow.h"
#include "core/engine/idle_flow_parts.h"
#include "core/moment/pause/pause_question.h"
#include "core/trackers/dns/dns_resolver_harness.h"
#include "support/fake_waits.h"

namespace kiv::core {
namespace {
using asio::ip::udp;
using trackers::test_support::Harness;

// A flow whose only live part is the moment engine's pause question over `sources`.
class QuestionOnlyParts final : public IdleFlowParts {
public:
    explicit QuestionOnlyParts(moment::PauseQuestionSources sources)
        : sources_(std::move(sources)) {}
    moment::PauseAnswer check_pause(const std::string& host, const moment::PauseWork& later,
                                    const moment::PauseJudged& judged) override {
        return moment::check_pause_hostname(host, later, judged, sources_);
    }

private:
    moment::PauseQuestionSources sources_;  // read by the pool's jobs while the flow lives
};

class Client {
public:
    explicit Client(asio::io_context& io) : socket_(io, udp::v4()) {}
    void ask(int port, std::string_view name) {
        socket_.send_to(
            asio::buffer(test::make_query(9, std::string(name))),
            udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    }
    std::string answer() {
        std::array<char, 1500> bytes{};
        udp::endpoint from;
        const std::size_t size = socket_.receive_from(asio::buffer(bytes), from);
        return std::string(bytes.data(), size);
    }

private:
    udp::socket socket_;
};

TEST(PauseHold, ASlowEvaluationHoldsOnlyItsOwnAnswer) {
    std::promise<void> entered;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    moment::PauseQuestionSources sources;
    sources.quiet_mode = [] { return std::string("soft"); };
    sources.evaluate = [&entered, released](std::string_view, std::string_view) {
        entered.set_value();
        released.wait();
        moment::MomentSnapshot paused;
        paused.hit = true;
        paused.reason = "sketchy_money:slow";
        paused.should_pause = true;
        paused.should_block = true;
        return Result<moment::PureEvaluation>{.value = {.snapshot = paused}};
    };
    sources.finish = [](const moment::FetchStep&) { return Result<moment::MomentSnapshot>{}; };
    sources.open_pause = [](const moment::MomentSnapshot&, std::string_view) {
        return std::optional<moment::MoneyPause>{};
    };

    Harness h;
    asio::thread_pool pool(2);
    // The deadline waits for the verdict (up to a minute): only the evaluation releases it.
    auto flow = std::make_shared<EventFlow>(std::make_shared<QuestionOnlyParts>(sources),
                                            h.loop.get_executor(), &pool, FlowLimits{},
                                            std::make_shared<test::FakeWaits>());
    trackers::DNSResolverHooks hooks = h.hooks();
    hooks.pause_check = [&flow](const std::string& host,
                                const std::function<trackers::PauseDone()>& wait) {
        return flow->pause_check(host, wait);
    };
    trackers::DNSResolverOptions options = Harness::any_port();
    options.listen_addresses = {"127.0.0.1"};
    trackers::DNSResolver& resolver = h.make(hooks, options);
    ASSERT_TRUE(resolver.start().ok);
    std::thread loop([&h] { h.loop.run(); });

    asio::io_context io;
    Client money(io);
    Client other(io);
    money.ask(resolver.live_port(), "pay.slow-money.example");
    entered.get_future().wait();  // its question was asked and is being judged on the pool
    other.ask(resolver.live_port(), "ads.tracker.example");
    const std::string listed = other.answer();
    release.set_value();
    const std::string held = money.answer();

    h.loop.stop();
    loop.join();
    resolver.stop();
    flow->close();
    pool.join();

    EXPECT_EQ(test::read16(listed, 0), 9);
    EXPECT_EQ(test::read16(held, 0), 9);
    EXPECT_EQ(trackers::test_support::answer_address(held, held.size() - 4), "192.0.2.1");
    const std::vector<flow::FlowEvent> events = h.take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event_type, "dns_block") << "the listed name was answered first";
    EXPECT_EQ(events[0].domain, "ads.tracker.example");
    EXPECT_EQ(events[1].event_type, "hold_pause") << "the held answer carries the verdict";
    EXPECT_EQ(events[1].domain, "pay.slow-money.example");
}

}  // namespace
}  // namespace kiv::core
