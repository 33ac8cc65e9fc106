// The cross-origin layer, inside the no-cache rule and outside the guard: only the dashboard's
// own two origins (http://127.0.0.1:PORT and http://localhost:PORT, the guard's port) may read
// answers or pass a preflight; no credentials. Preflights are answered here and never reach the
// guard. Any thread.
#pragma once

#include "dashboard/http_call.h"

namespace kiv::dashboard {

// An OPTIONS call with an Origin and Access-Control-Request-Method: 200 with the allow headers
// for an allowed origin, 400 without any for another. Every other call goes to `inner`, and its
// answer carries the allow-origin header when the call came from an allowed origin.
ApiReply with_cors(const HttpCall& call, const Responder& inner);

}  // namespace kiv::dashboard
