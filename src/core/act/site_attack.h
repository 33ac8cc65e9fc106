// The attack response to a malware or miner event, as the event flow starts it on a worker
// thread. Synchronous; any thread.
// Not built yet: the attack response, brought by the act subsystem. Meanwhile it only logs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::act {

// Remembers the host as an attack (host, category).
using AttackMemory = std::function<void(const std::string& host, const std::string& category)>;
// Sends the high-severity notice (type, host, category, details).
using AttackNotice = std::function<void(const std::string& type, const std::string& host,
                                        const std::string& category, const Json& details)>;

// {ok, quench, domain, category, notified, headline, plain, grew, hits, ...}; ok false for any
// event but malware and miner.
Json intercept(std::string_view event_type, std::string_view host, std::string_view category,
               const Json& details, const AttackMemory& memory, const AttackNotice& notice);

}  // namespace kiv::act
