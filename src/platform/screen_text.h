// The text on the window in front of the person, read off the screen by text recognition in
// this process: the picture stays in memory and is dropped once read. Windows of this process
// (Kiv's own card and bar) are never read: when one is in front, the topmost window of another
// program is read instead. Any thread; each call opens the display afresh and keeps nothing.
//
// On this backend: X11 (the window manager's active window, else the topmost mapped window) and
// Tesseract with its English data. Without a display, a window or the data, nothing is read.
// The Windows build has no recogniser and reads nothing.
#pragma once

#include <optional>
#include <string>

namespace kiv::platform {

struct ScreenText {
    std::string text;   // as recognised, lines and all
    std::string title;  // the window's own title; may be empty
};

// `display_name` empty: the session's display.
std::optional<ScreenText> front_window_text(const std::string& display_name = {});

}  // namespace kiv::platform
