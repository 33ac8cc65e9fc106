// The tray's and the desktop shell's calls to Kiv's own local API on 127.0.0.1, the only way
// they reach the rest of the system (never the engine loop). Blocking: call from the tray's or
// the shell's own threads. Any such thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace kiv::act {

inline constexpr double API_SECONDS = 4.0;
inline constexpr double PULSE_LINE_SECONDS = 3.0;

// Content-Type, X-Kiv-Token (the guard's token, else the sealed copy; left out when neither is
// there) and an Origin naming the dashboard's own loopback origin.
std::map<std::string, std::string> api_headers(int dashboard_port);

// One call: the answer's JSON object (an empty answer, or a value that is no object, gives an
// empty object). A failed connection, the time-out, a status of 400 or above and an answer that
// is no JSON fail; an error status fails with the word "status_NNN" and the answer's detail.
Result<Json> api_json(int dashboard_port, std::string_view method, std::string_view path,
                      const Json& body = nullptr, double seconds = API_SECONDS);

}  // namespace kiv::act
