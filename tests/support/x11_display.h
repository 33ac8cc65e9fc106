// A private X server for tests (Xvfb on a display number it picks itself) and a program that
// owns the CLIPBOARD selection on it, as a text editor does after a copy. One test thread
// drives each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace kiv::test {

class PrivateDisplay {
public:
    // Starts Xvfb; nullopt with `why` filled when it cannot start here.
    static std::optional<PrivateDisplay> start(std::string& why);
    // ":N", for XOpenDisplay.
    const std::string& name() const { return name_; }
    // Ends the server, as when the person's session ends.
    void shut_down() { server_.reset(); }

    PrivateDisplay(PrivateDisplay&&) = default;
    PrivateDisplay& operator=(PrivateDisplay&&) = default;

private:
    PrivateDisplay(std::unique_ptr<Program> server, std::string name)
        : server_(std::move(server)), name_(std::move(name)) {}
    std::unique_ptr<Program> server_;
    std::string name_;
};

// Owns the CLIPBOARD selection on a display and answers requests for its text from a thread.
class ClipboardOwner {
public:
    // nullptr when the display does not open.
    static std::unique_ptr<ClipboardOwner> open(const std::string& display_name);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Takes the selection again with `text`, as a new copy does; returns once the server knows.
    void copy(const std::string& text);

private:
    struct State;
    explicit ClipboardOwner(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A window of this test process that the display's hints name as the active one and the only
// one in the stacking list, as a window manager keeps them. The window lives with the object.
class ActiveWindow {
public:
    // nullptr when the display does not open.
    static std::unique_ptr<ActiveWindow> open(const std::string& display_name,
                                              const std::string& title);
    ~ActiveWindow();
    ActiveWindow(const ActiveWindow&) = delete;
    ActiveWindow& operator=(const ActiveWindow&) = delete;
    std::uint64_t id() const { return window_; }

private:
    ActiveWindow(void* display, std::uint64_t window) : display_(display), window_(window) {}
    void* display_;  // the Xlib Display, kept out of this header
    std::uint64_t window_;
};

// Writes the whole screen of the display as a PNG file, for a person to look at after the test;
// false when the display or the file cannot be had.
bool save_screenshot(const std::string& display_name, const std::filesystem::path& png);

}  // namespace kiv::test
