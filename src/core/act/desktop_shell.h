// The desktop shell (main window, overlay bar, Alt+K), as the engine and the start-up use it.
// start/stop/open_main from any thread; run_main on the main thread.
// Not built yet: the desktop shell's windows, brought by the act subsystem. Meanwhile the shell
// is never available and its window calls only log; start and stop run Alt+K, which toggles the
// overlay's bar.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace kiv::act {

// The API headers (token, origin) the shell's pages send.
using HeaderBuilder = std::function<std::map<std::string, std::string>()>;

// Whether the desktop web-view toolkit can be loaded here; decides the start-up's thread plan.
bool shell_toolkit_loadable();

// Gives true when the toolkit loaded and the shell is available.
bool start_shell(int dashboard_port, HeaderBuilder headers);
bool shell_available();
// Runs the window loop on the calling thread until it returns.
void run_shell_main();
void open_shell_main();
void stop_shell();

}  // namespace kiv::act
