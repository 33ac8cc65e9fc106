// Hooks wrapped where they are handed over: answers and arguments pass through, a failure gives
// the fallback and one debug line, and an empty hook stays empty.
#include "common/hook.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "common/logging.h"
#include "support/log_capture.h"

namespace kiv {
namespace {

// Opens the debug level for one scope while the output is captured. The member is built before the
// constructor body runs and destroyed after the destructor body, so the capture spans both level
// changes. The level afterwards is info, whatever it was before.
struct DebugLogs {
    DebugLogs() { log::set_levels(log::Level::debug); }
    ~DebugLogs() { log::set_levels(log::Level::info); }
    test::LogCapture capture;
};

// The wrapped function takes a view and a string by value, and both must arrive unchanged. The
// fallback -1 differs from the answer 7, so a wrapper that always fell back would be noticed.
TEST(Hook, AWorkingHookAnswersAsItself) {
    std::string seen;
    const auto verdict = hook::guarded("dns_resolver", "DNS verdict",
                                       std::function<int(std::string_view, std::string)>(
                                           [&](std::string_view host, std::string wire) {
                                               seen = std::string(host) + " " + wire;
                                               return 7;
                                           }),
                                       -1);
    EXPECT_EQ(verdict("a.example", "bytes"), 7);
    EXPECT_EQ(seen, "a.example bytes");
}

TEST(Hook, AFailingHookGivesItsFallbackAndOneDebugLine) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* line;
    };
    // Takes any arguments, so one lambda fits every signature below. The return type must be
    // spelled out: a body that only throws would deduce void, which a std::function returning int
    // does not accept.
    const auto boom = [](auto...) -> int { throw std::runtime_error("boom"); };
    const std::vector<Case> cases = {
        {"a host by view names it",
         [&] {
             const auto hook = hook::guarded("dns_resolver", "DNS verdict",
                                             std::function<int(std::string_view)>(boom), -1);
             EXPECT_EQ(hook("ads.example"), -1);
         },
         "[DEBUG] dns_resolver: DNS verdict failed for ads.example: boom\n"},
        {"a host by reference names it",
         [&] {
             // No fallback is passed, so the answer is a value-initialised int, 0.
             const auto hook = hook::guarded("proxy", "pause check",
                                             std::function<int(const std::string&)>(boom));
             EXPECT_EQ(hook("pay.example"), 0);
         },
         "[DEBUG] proxy: pause check failed for pay.example: boom\n"},
        {"raw bytes by value stay out of the log",
         [&] {
             // The parameter type decides what is logged: a view or a const reference is named as
             // the host, while a string by value is not, so the expected line has no "for" part.
             const auto hook =
                 hook::guarded("dns_resolver", "forward", std::function<int(std::string)>(boom));
             EXPECT_EQ(hook("\x12\x34 raw"), 0);
         },
         "[DEBUG] dns_resolver: forward failed: boom\n"},
        {"a hook without an answer",
         [&] {
             // An int is thrown, not a std::exception, so there is no message to print and the
             // line says "unknown failure".
             const auto hook = hook::guarded("kiv", "event hand-off",
                                             std::function<void(int)>([](int) { throw 42; }));
             hook(1);
         },
         "[DEBUG] kiv: event hand-off failed: unknown failure\n"},
        {"one call",
         [&] {
             // The braces hold only two texts here, so the line names no host; the case below adds
             // a third, which appears after "for".
             EXPECT_TRUE(hook::attempt(
                 {"repel", "Ease test"}, []() -> bool { throw std::runtime_error("state gone"); },
                 true));
         },
         "[DEBUG] repel: Ease test failed: state gone\n"},
        {"one call about a host",
         [&] {
             hook::attempt({"event_flow", "network intake", "bad.example"},
                           [] { throw std::runtime_error("intake broke"); });
         },
         "[DEBUG] event_flow: network intake failed for bad.example: intake broke\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the newline count below covers this call alone.
        DebugLogs logs;
        c.call();
        const std::string text = logs.capture.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // Together with the search above, one newline means the expected line is the only one
        // logged.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

TEST(Hook, AnEmptyHookStaysEmpty) {
    // The wrapper must test false even though a fallback of true is given, so a caller can still
    // tell that no hook was set.
    EXPECT_FALSE(hook::guarded("kiv", "probe", std::function<bool()>(), true));
    EXPECT_FALSE(hook::guarded("kiv", "sink", std::function<void(int)>()));
}

TEST(Hook, AttemptGivesTheAnswerOfWorkThatSucceeds) {
    int runs = 0;
    hook::attempt({"kiv", "count"}, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hook::attempt({"kiv", "answer"}, [] { return std::string("yes"); }), "yes");
}

}  // namespace
}  // namespace kiv
