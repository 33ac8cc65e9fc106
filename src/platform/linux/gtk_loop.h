// The one GTK thread of the process ("kiv-gtk"): GTK objects are made, changed and dropped on
// it alone, and every other thread reaches them by posting a job. Any thread.
#pragma once

#include <functional>

namespace kiv::platform {

// Starts the thread on the first call and gives whether GTK opened a display; false at once
// when no display is named.
bool gtk_loop_ready();

// Runs `job` on the GTK thread, in the order posted; never waits for it. Dropped when the loop
// is not ready.
void on_gtk(std::function<void()> job);

}  // namespace kiv::platform
