// The signals that ask this program to stop: interrupt and terminate, and on this system also
// hang-up, the stand-in for the Windows log-off. Signal numbers as Boost.Asio's signal_set
// takes them. stop_signals is pure; any thread.
#pragma once

#include <functional>
#include <vector>

namespace kiv::platform {

std::vector<int> stop_signals();

// From now on each stop signal runs `handler` with its number on a thread of its own instead of
// ending the process (the console control handler of Windows). Call from the main thread before
// any other thread starts: the signals are blocked in the caller and in threads it starts later.
void handle_stop_signals(std::function<void(int)> handler);

// The asks to stop that this system does not send as signals reach the handlers of
// stop_signals() as signals: on Windows closing the console, log-off, shut-down and a close or
// session-end message to the program's hidden window (what `taskkill` without /f sends) are
// raised as terminate, and the close, log-off and shut-down wait for the program's own end
// before Windows may end it. Nothing to do on Linux, where they are signals already. Call once
// the handlers are in place: a terminate no one handles ends the process at once.
void raise_stop_events_as_signals();

}  // namespace kiv::platform
