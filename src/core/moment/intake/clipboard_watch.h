// The clipboard watcher: hands each newly copied text, once, to the clipboard intake, and puts a
// pause it opens in front of the person. It waits
// for the message pump's change reports when the pump's listener starts, and otherwise reads
// the clipboard every POLL_EVERY seconds. Its thread also runs the PC-clear tick every
// PC_CLEAR_EVERY seconds of Kiv's clock, whether or not a browser window is in view. The copied
// text is never stored, logged or returned: only its digest is kept. Any thread; the watcher owns
// its thread and joins it on stop.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/moment/intake/clipboard_intake.h"
#include "core/moment/intake/pasted_link.h"
#include "core/moment/pause/clipboard_shapes.h"
#include "core/moment/pause/money_pause.h"
#include "platform/clipboard.h"

namespace kiv::moment {

inline constexpr double POLL_EVERY = 0.4;
inline constexpr double PC_CLEAR_EVERY = 2.5;

// What an on-demand look at the clipboard saw. The copied text itself is never a field.
struct ClipboardLook {
    bool seen = false;  // false when the clipboard gave no read
    std::string shape;  // the risky-shape word, empty when the text is not risky
    std::string host;   // host of the first link, lower case; empty without one
    bool has_url = false;
    std::optional<moment::MoneyPause> hold;  // what handing the text in opened
};

// The tests a look puts the copied text to; the defaults are the moment engine's and the
// pasted-link look's.
struct ClipboardTests {
    std::function<moment::ClipboardRisk(std::string_view)> risky = moment::clipboard_metadata_risky;
    std::function<std::optional<std::string>(std::string_view)> first_url = sense::url_from_text;
};

class ClipboardWatch {
public:
    // `pc_tick` runs on the watcher's thread, first at its start; none: no tick.
    ClipboardWatch(std::shared_ptr<platform::Clipboard> clipboard,
                   std::shared_ptr<platform::MessagePump> pump,
                   std::shared_ptr<moment::ClipboardIntake> intake,
                   std::function<void()> pc_tick = {}, ClipboardTests tests = {});
    ~ClipboardWatch();
    ClipboardWatch(const ClipboardWatch&) = delete;
    ClipboardWatch& operator=(const ClipboardWatch&) = delete;

    // Starts the thread unless it runs; listener or poll mode is decided here until stop().
    void start();
    // Ends the thread and waits for it.
    void stop();
    bool listening() const;

    // Reads the clipboard and hands its text in unless it equals the text handed in last.
    // True when a text was handed in. A clipboard that gives no read changes nothing.
    bool take_change();

    // Reads the clipboard now and tells what it holds. With `ingest`, a risky text or one with a
    // link is handed in (even when it was before) and the watcher then skips it.
    ClipboardLook look_now(bool ingest = true);

private:
    void run();
    void wake();
    std::optional<moment::MoneyPause> hand_in(std::string_view text);

    std::shared_ptr<platform::Clipboard> clipboard_;
    std::shared_ptr<platform::MessagePump> pump_;
    std::shared_ptr<moment::ClipboardIntake> intake_;
    std::function<void()> pc_tick_;
    ClipboardTests tests_;

    std::mutex digest_mutex_;
    std::string last_digest_;

    std::mutex lifecycle_mutex_;  // start and stop, and thread_
    mutable std::mutex mutex_;    // the loop's state below
    std::condition_variable changed_;
    bool stopping_ = false;
    bool woken_ = false;
    bool listening_ = false;
    std::thread thread_;
};

// The engine's pump and watcher, on the desktop's clipboard. Any thread.
void start_message_pump();
void stop_message_pump();
void start_clipboard_watcher();
void stop_clipboard_watcher();
// The engine's watcher looks now, so the text it hands in is not handed in again later.
ClipboardLook look_at_clipboard();

}  // namespace kiv::moment
