// The engine's stop request as the API keeps it for the quit route and the idle stop. Any
// thread; the function itself must accept calls from any thread.
#pragma once

#include <functional>

namespace kiv::dashboard {

void keep_shutdown_callback(std::function<void()> callback);
// The kept callback; empty when none was set.
std::function<void()> shutdown_callback();

}  // namespace kiv::dashboard
