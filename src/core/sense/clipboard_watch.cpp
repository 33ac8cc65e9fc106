/*
 * Each start call writes one debug line and each stop call does nothing, so stopping twice or
 * without a start is harmless.
 */
#include "core/sense/clipboard_watch.h"

#include "common/logging.h"

namespace kiv::sense {

void start_message_pump() {
    kiv::log::get("clipboard_watch")->debug("message pump not built yet: nothing to start");
}

void stop_message_pump() {}

void start_clipboard_watcher() {
    kiv::log::get("clipboard_watch")->debug("clipboard watcher not built yet: nothing to start");
}

void stop_clipboard_watcher() {}

}  // namespace kiv::sense
