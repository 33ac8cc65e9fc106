// The API frame on cpp-httplib: every request the server parses goes through the frame, and the
// server's timeouts are short enough that a stop ends within the engine's 1.5 s join even with
// an idle keep-alive connection open. Set up before the server listens.
#pragma once

#include <memory>

#include <httplib.h>

#include "dashboard/api_frame.h"

namespace kiv::dashboard {

// Idle keep-alive connections are dropped after this long, and so is an answer's write that
// stalls; a half-sent request has its own deadline (GateSettings::request_seconds).
inline constexpr int CONNECTION_IDLE_SECONDS = 1;
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

void mount_frame(httplib::Server& server, std::shared_ptr<const ApiFrame> frame);

}  // namespace kiv::dashboard
