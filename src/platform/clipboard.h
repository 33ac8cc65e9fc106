// The text clipboard of the person's desktop, and the pump that reports its changes. Any thread;
// each object serialises its own calls.
//
// On this backend the clipboard is the X11 CLIPBOARD selection when a display answers (DISPLAY
// set and the connection opens), otherwise an in-memory stand-in that tests and headless runs
// fill. The pump has no change listener here: its start fails, so the watcher polls.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

namespace kiv::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text as UTF-8; empty when it holds no text; nullopt when it could not be
    // read this time (another program holds it, the display went away).
    virtual std::optional<std::string> read_text() = 0;
};

// A clipboard held in memory, changed by its owner. Counts its reads.
class MemoryClipboard final : public Clipboard {
public:
    std::optional<std::string> read_text() override;
    void copy(std::string text);
    // The next reads give no result, as while another program holds the clipboard.
    void hold(bool held);
    int reads() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
    bool held_ = false;
    int reads_ = 0;
};

// The X11 clipboard of `display_name` (empty: $DISPLAY), or nullptr when no display answers.
std::unique_ptr<Clipboard> open_x11_clipboard(const std::string& display_name = {});

// The desktop's clipboard: the X11 one when a display answers, else a MemoryClipboard.
std::unique_ptr<Clipboard> open_desktop_clipboard();

// Wakes a watcher the moment the clipboard changes.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Ready when the listener runs; a failure means no change will ever be reported.
    virtual Status start() = 0;
    virtual void stop() = 0;
    // Replaces the handler called on each change (empty: none). Takes effect at once.
    virtual void set_clipboard_handler(std::function<void()> handler) = 0;
};

std::unique_ptr<MessagePump> make_message_pump();

}  // namespace kiv::platform
