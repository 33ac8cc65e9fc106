// The window message pump (clipboard listener, log-off) and the clipboard watcher, as the
// engine starts and stops them. Any thread; each runs on its own thread.
// Not built yet: the message pump and the clipboard watcher, brought by the sense subsystem.
// Meanwhile they only log.
#pragma once

namespace kiv::sense {

void start_message_pump();
void stop_message_pump();
void start_clipboard_watcher();
void stop_clipboard_watcher();

}  // namespace kiv::sense
