/*
 * Drives the clipboard watcher through its two ways in: take_change, which hands a new text to the
 * intake, and look_now, which also reports the shape and link it found. Many tests call these
 * directly on the test thread; the others start the watcher's thread, which listens through the
 * message pump or polls when the pump cannot start. The recording intake, pump and tick counter
 * are shared with that thread, so they lock their state and offer bounded waits instead of sleeps.
 * A clipboard that cannot be read must not count as a change, and copied text must not reach the
 * log.
 */
#include "core/moment/intake/clipboard_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/x11_display.h"

namespace kiv::moment {
namespace {

// Used from the test thread and from the watcher's thread, so the list of texts is only touched
// under the mutex.
class RecordingIntake final : public ClipboardIntake {
public:
    std::optional<moment::MoneyPause> take(std::string_view text) override {
        {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        }
        // Notified after the lock is released, so the woken waiter does not run straight into a
        // held mutex.
        taken_.notify_all();
        return opens;
    }
    // Returns a copy, so a test can compare the list while the watcher's thread may still be
    // adding to it.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // Waits for the watcher's thread to hand in `count` texts; the bound only fails the test.
    bool await(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so a text handed in before the wait began is
        // counted and no wake-up can be missed.
        return taken_.wait_for(lock, std::chrono::seconds(30),
                               [&] { return texts_.size() >= count; });
    }

    // Not guarded by the mutex, so set it before the watcher's thread can call take.
    std::optional<moment::MoneyPause> opens;  // what each text handed in opens

private:
    mutable std::mutex mutex_;
    std::condition_variable taken_;
    std::vector<std::string> texts_;
};

// The flag decides the watcher's mode: a start that succeeds makes it listen, and a start that
// fails makes it fall back to polling.
class RecordingPump final : public platform::MessagePump {
public:
    explicit RecordingPump(bool listener_starts) : listener_starts_(listener_starts) {}
    Status start() override {
        return listener_starts_ ? Status::success()
                                : Status::failure(ErrorCode::not_supported, "no listener");
    }
    void stop() override {}
    void set_clipboard_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    bool has_handler() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    void report_change() {
        std::lock_guard lock(mutex_);
        // Runs the handler on the caller's thread with the mutex held. Clearing the handler
        // therefore waits for a running report to end, and the handler must not call back into
        // this pump, since the mutex is not recursive. With no handler, as in poll mode, a report
        // does nothing.
        if (handler_) handler_();
    }

private:
    bool listener_starts_;
    mutable std::mutex mutex_;
    std::function<void()> handler_;
};

// A clipboard with the means to copy to it: the in-memory stand-in, or the X11 clipboard of a
// private Xvfb display with a test program owning the selection.
// The display is declared first so that it ends last, after every connection to it.
struct Desk {
    std::optional<test::PrivateDisplay> display;
    std::unique_ptr<test::ClipboardOwner> owner;
    std::shared_ptr<platform::Clipboard> clipboard;
    std::function<void(const std::string&)> copy;
};

// Any kind other than "stand_in" means the X11 desk. On failure it returns null and `why` holds
// the reason for the skip message.
std::unique_ptr<Desk> open_desk(const std::string& kind, std::string& why) {
    auto desk = std::make_unique<Desk>();
    if (kind == "stand_in") {
        auto memory = std::make_shared<platform::MemoryClipboard>();
        desk->copy = [memory](const std::string& text) { memory->copy(text); };
        desk->clipboard = memory;
        return desk;
    }
    desk->display = test::PrivateDisplay::start(why);
    if (!desk->display) return nullptr;
    // The owner and the clipboard are separate connections to the same display, so a copied text
    // really passes through the X server. Both need the display's name, so the display has to be
    // running first.
    desk->owner = test::ClipboardOwner::open(desk->display->name());
    desk->clipboard = platform::open_x11_clipboard(desk->display->name());
    if (!desk->owner || !desk->clipboard) {
        why = "the private display " + desk->display->name() + " did not open";
        return nullptr;
    }
    // A plain pointer is enough here: the desk owns the owner, and `copy` is declared after it and
    // so is destroyed before it.
    desk->copy = [owner = desk->owner.get()](const std::string& text) { owner->copy(text); };
    return desk;
}

class ClipboardWatchOn : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string why;
        desk_ = open_desk(GetParam(), why);
        // A skip in SetUp also keeps the test body from running, so the body may use `desk_`
        // without a null check.
        if (!desk_) GTEST_SKIP() << "no X11 clipboard to test on: " << why;
    }
    std::unique_ptr<Desk> desk_;
};

TEST_P(ClipboardWatchOn, HandsInEachNewTextOnceAndNeverLogsIt) {
    test::LogCapture logs;
    auto intake = std::make_shared<RecordingIntake>();
    // The watch is not started, so take_change runs on the test thread and each step has a
    // definite answer.
    ClipboardWatch watch(desk_->clipboard, std::make_shared<RecordingPump>(false), intake);

    struct Step {
        std::string copied;
        bool handed_in;
    };
    // A text is compared only with the one before it: the second secret-A is a repeat, but the
    // last one follows secret-B and is handed in again.
    const std::vector<Step> steps = {
        {"secret-A", true}, {"secret-A", false}, {"secret-B", true}, {"secret-A", true}};
    for (const Step& step : steps) {
        desk_->copy(step.copied);
        EXPECT_EQ(watch.take_change(), step.handed_in) << step.copied;
    }
    EXPECT_EQ(intake->texts(), (std::vector<std::string>{"secret-A", "secret-B", "secret-A"}));
    // The common prefix covers both texts, whichever of them a log line might quote.
    EXPECT_FALSE(logs.contains("secret-"));
}

INSTANTIATE_TEST_SUITE_P(Clipboards, ClipboardWatchOn, testing::Values("stand_in", "x11"));

TEST(X11Clipboard, GivesNoReadOnceTheServerIsGone) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << "no X11 display to test on: " << why;
    std::unique_ptr<platform::Clipboard> clipboard = platform::open_x11_clipboard(display->name());
    ASSERT_NE(clipboard, nullptr);
    // An empty string means the clipboard was read and holds no text; nullopt means it could not
    // be read. The watcher relies on the difference.
    EXPECT_EQ(clipboard->read_text(), std::string());  // nobody owns the selection
    display->shut_down();
    EXPECT_EQ(clipboard->read_text(), std::nullopt);
    // Read again because the first failure must leave the object usable: later reads also give
    // nullopt instead of ending the process.
    EXPECT_EQ(clipboard->read_text(), std::nullopt);
}

TEST(ClipboardWatch, HeldClipboardKeepsTheLastTextForTheNextRead) {
    auto clipboard = std::make_shared<platform::MemoryClipboard>();
    auto intake = std::make_shared<RecordingIntake>();
    ClipboardWatch watch(clipboard, std::make_shared<RecordingPump>(false), intake);
    clipboard->copy("first");
    ASSERT_TRUE(watch.take_change());
    clipboard->copy("second");
    // Held, the clipboard gives no read. The failed take_change must leave "first" as the last
    // text seen, so that "second" still counts as new after the release.
    clipboard->hold(true);
    EXPECT_FALSE(watch.take_change());
    clipboard->hold(false);
    EXPECT_TRUE(watch.take_change());
    EXPECT_EQ(intake->texts(), (std::vector<std::string>{"first", "second"}));
}

// The look's text tests: "risky" marks a wallet shape; a link is the first word holding "://".
ClipboardTests fake_tests() {
    return {
        .risky =
            [](std::string_view text) {
                return text.find("risky") != std::string_view::npos
                           ? moment::ClipboardRisk{true, "clipboard_crypto_shape"}
                           : moment::ClipboardRisk{};
            },
        .first_url = [](std::string_view text) -> std::optional<std::string> {
            const std::size_t at = text.find("://");
            if (at == std::string_view::npos) return std::nullopt;
            const std::size_t start = text.rfind(' ', at);
            const std::size_t begin = start == std::string_view::npos ? 0 : start + 1;
            // When no space follows, find gives npos and the length is huge; substr cuts it at the
            // end of the text.
            return std::string(text.substr(begin, text.find(' ', at) - begin));
        },
    };
}

TEST(ClipboardWatch, LookNowTellsTheShapeAndLinkAndHandsInOnlyWhatMatters) {
    auto clipboard = std::make_shared<platform::MemoryClipboard>();
    auto intake = std::make_shared<RecordingIntake>();
    // Each text handed in opens a pause, so `look.hold` is set exactly when the look handed the
    // text in.
    intake->opens = moment::MoneyPause{.id = "pause-1"};
    ClipboardWatch watch(clipboard, std::make_shared<RecordingPump>(false), intake, {},
                         fake_tests());
    struct Case {
        std::string copied;
        std::string shape, host;
        bool has_url, handed_in;
    };
    // A shape or a link alone is enough to be handed in. The host is given in lower case without
    // its final dot, so Shop.Example. becomes shop.example, and a link without a host still counts
    // as a link.
    const std::vector<Case> cases = {
        {"plain words", "", "", false, false},
        {"see https://Shop.Example./pay?x=1 now", "", "shop.example", true, true},
        {"risky 0xabc", "clipboard_crypto_shape", "", false, true},
        {"go to bank.example", "", "", false, false},  // no scheme: no link
        {"ftp://files.example/x", "", "files.example", true, true},
        {"x://", "", "", true, true},  // a link that does not parse has no host
    };
    // A running total over all rows, since the intake keeps its texts from one row to the next.
    std::size_t handed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        clipboard->copy(c.copied);
        const ClipboardLook look = watch.look_now();
        EXPECT_TRUE(look.seen);
        EXPECT_EQ(look.shape, c.shape);
        EXPECT_EQ(look.host, c.host);
        EXPECT_EQ(look.has_url, c.has_url);
        EXPECT_EQ(look.hold.has_value(), c.handed_in);
        if (c.handed_in) ++handed;
        EXPECT_EQ(intake->texts().size(), handed);
        // A text the look handed in is not handed in again by the watcher; any other is.
        EXPECT_EQ(watch.take_change(), !c.handed_in);
        // The take_change above has just handed in the plain text, so the total goes up in this
        // case too.
        if (!c.handed_in) ++handed;
    }

    clipboard->copy("risky again");
    // Here the watcher comes first, the reverse of the loop. Having seen the text does not stop a
    // look from handing it in again, because the caller of the look needs the hold.
    ASSERT_TRUE(watch.take_change());
    EXPECT_TRUE(watch.look_now().hold) << "a risky text is handed in though the watcher did";
    EXPECT_FALSE(watch.look_now(false).hold) << "without ingest nothing is handed in";

    // A failed read must be reported as unseen, not as an empty clipboard, and must not reuse what
    // the last look found.
    clipboard->hold(true);
    const ClipboardLook unseen = watch.look_now();
    EXPECT_FALSE(unseen.seen);
    EXPECT_FALSE(unseen.has_url);
    EXPECT_FALSE(unseen.hold);
}

TEST(ClipboardWatch, PollsWhenTheListenerFailsAndReadsAtOnce) {
    auto clipboard = std::make_shared<platform::MemoryClipboard>();
    auto intake = std::make_shared<RecordingIntake>();
    auto pump = std::make_shared<RecordingPump>(false);
    ClipboardWatch watch(clipboard, pump, intake);
    // Copied before the start, so the thread's first read already has a text to find and no change
    // report is needed.
    clipboard->copy("polled");
    watch.start();
    EXPECT_FALSE(watch.listening());
    EXPECT_FALSE(pump->has_handler());
    ASSERT_TRUE(intake->await(1));
    watch.stop();
    EXPECT_EQ(intake->texts(), (std::vector<std::string>{"polled"}));
}

TEST(ClipboardWatch, ListensForChangesAndForgetsTheHandlerOnStop) {
    auto clipboard = std::make_shared<platform::MemoryClipboard>();
    auto intake = std::make_shared<RecordingIntake>();
    auto pump = std::make_shared<RecordingPump>(true);
    ClipboardWatch watch(clipboard, pump, intake);
    watch.start();
    ASSERT_TRUE(watch.listening());
    // The text must be in place before the report, because the report carries no text and only
    // tells the watcher to read.
    clipboard->copy("reported");
    pump->report_change();
    ASSERT_TRUE(intake->await(1));
    watch.stop();
    EXPECT_FALSE(watch.listening());
    // Had the handler stayed in the pump, a later report could call into a watcher that is gone.
    EXPECT_FALSE(pump->has_handler());
    EXPECT_EQ(intake->texts(), (std::vector<std::string>{"reported"}));
}

// Counts the PC-clear ticks the watcher's thread runs.
class TickCount {
public:
    // The tick keeps a pointer to this counter, so the counter must outlive the watch; the test
    // below declares it first for that reason.
    std::function<void()> tick() {
        return [this] {
            {
                std::lock_guard lock(mutex_);
                ++ticks_;
            }
            ticked_.notify_all();
        };
    }
    // Waits for the thread to reach `count` ticks; the bound only fails the test.
    bool await(int count) {
        std::unique_lock lock(mutex_);
        return ticked_.wait_for(lock, std::chrono::seconds(30), [&] { return ticks_ >= count; });
    }
    int ticks() const {
        std::lock_guard lock(mutex_);
        return ticks_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ticked_;
    int ticks_ = 0;
};

// The PC-clear tick runs at the start and again once its gap of Kiv's clock has passed, in both
// modes; a change report alone does not bring it forward.
TEST(ClipboardWatch, RunsThePcClearTickAtTheStartAndAfterEachGap) {
    for (const bool listens : {false, true}) {
        SCOPED_TRACE(listens ? "listener" : "poll");
        // A new clock for each mode: its time moves only through advance, so a slow machine cannot
        // make a second tick due early.
        test::FakeClock clock;
        auto clipboard = std::make_shared<platform::MemoryClipboard>();
        auto intake = std::make_shared<RecordingIntake>();
        auto pump = std::make_shared<RecordingPump>(listens);
        TickCount count;
        ClipboardWatch watch(clipboard, pump, intake, count.tick());
        watch.start();
        ASSERT_TRUE(count.await(1));

        clipboard->copy("one");
        // In listener mode this wakes the watcher; in poll mode no handler is set, and the text is
        // found by the next poll.
        pump->report_change();
        ASSERT_TRUE(intake->await(1));
        // The text was read but the clock has not moved, so the count must still be the one tick
        // from the start.
        EXPECT_EQ(count.ticks(), 1);

        // Moves the clock by exactly one gap, the earliest moment at which the second tick may
        // run.
        clock.advance(PC_CLEAR_EVERY);
        clipboard->copy("two");
        pump->report_change();
        ASSERT_TRUE(count.await(2));
        watch.stop();
    }
}

TEST(ClipboardWatch, EngineWatcherStartsAndStopsWithItsThreadJoined) {
    // Uses the program's own pump and watcher. The test has no assertions: it passes if each call
    // returns, so a thread that is not joined or a stop that hangs would show as a crash or a
    // timeout.
    start_message_pump();
    start_clipboard_watcher();
    start_clipboard_watcher();  // a second start finds the thread running
    stop_clipboard_watcher();
    stop_message_pump();
    stop_clipboard_watcher();  // nothing left to stop
}

}  // namespace
}  // namespace kiv::moment
