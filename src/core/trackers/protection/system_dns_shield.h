// The optional Full PC DNS mode: every connected adapter's DNS set to 127.0.0.1, answered on
// port 53 there (UDP and TCP, loopback only) by a relay to Kiv's DNS server at the port the
// bind state records. The adapters' earlier servers are kept in the state file, so any stop
// path, a later engine or the watch process can put them back.
//
// Any thread but the engine loop: enable and disable block on netsh child processes (each up
// to SHIELD_COMMAND_TIMEOUT). Operations run one at a time; get_state may be read meanwhile.
#pragma once

#include <chrono>
#include <string>

#include "common/json.h"

namespace kiv::trackers {

inline constexpr int SYSTEM_DNS_PORT = 53;
inline constexpr std::chrono::seconds SHIELD_COMMAND_TIMEOUT{12};

struct SystemShieldState {
    bool enabled = false;      // the state file records the mode as on
    int listen_port = 0;       // the DNS server port the relay leads to; 0 before any enable
    bool dns_routed = false;   // at least one adapter took the DNS setting at the last enable
    bool listening = false;    // this process answers on the mode's port 53
    std::string last_error;    // the first failure of the last enable or disable
    bool needs_admin = false;  // that failure was for want of administrator rights
};

struct SystemShieldReply {
    bool ok = false;
    std::string message;
    std::string error;
    SystemShieldState state;
};

struct SystemShieldOptions {
    int listen_port = SYSTEM_DNS_PORT;  // tests listen elsewhere
};

SystemShieldState get_system_dns_shield_state();

// {ok: true, the state's fields, layers: the four protection layers, each id, label, detail}.
Json system_dns_shield_status();

// Turns the mode on, or leaves it off and says why: Kiv's DNS server has no bound port, port 53
// cannot be bound, the relay gets no answer, or no adapter took the setting. Adapters already
// recorded keep their first saved servers. A failure while the state records the mode on (a
// crashed engine's) puts the adapters back rather than leave them pointed at nobody.
SystemShieldReply enable_system_dns_shield(const SystemShieldOptions& options = {});

// Puts every recorded adapter's earlier DNS servers back and stops answering on port 53; runs no
// command when the mode is not recorded on. An adapter that could not be put back makes the
// reply fail and stays recorded (and answered), so the next disable tries it again.
SystemShieldReply disable_system_dns_shield();

// For a process that is not the engine (the watch): disables a mode left on without a live
// engine. True when it did.
bool clear_stale_system_dns_shield(bool engine_alive);

}  // namespace kiv::trackers
