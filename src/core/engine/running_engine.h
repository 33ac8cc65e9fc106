// The command words that act on the Kiv already running for this user, from a terminal: they
// ask it through its local API on the dashboard port, with the API token this user's data
// folder holds. Any thread; each call opens one loopback connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace kiv::core {

struct EngineReply {
    int status = 0;  // the HTTP status
    Json body;       // the answer's JSON (null when it was not JSON)
};

// One call to the running engine. Fails with the word "not_running" when nothing answers on the
// dashboard port, and "no_token" when this data folder holds no readable API token.
Result<EngineReply> ask_running_engine(std::string_view method, std::string_view path,
                                       const Json& body = nullptr);

// `kiv link`: prints a fresh one-use sign-in link from the running engine (status 0), or says
// why there is none (status 1).
int print_boot_link();

// `kiv off`: a running engine turns its browser protection off and keeps it off until the
// person turns it on again; without one, this process restores normal browsing itself. Prints
// "ok" or "fail" first, then what was done.
int turn_protection_off(const std::vector<std::string>& args);

}  // namespace kiv::core
