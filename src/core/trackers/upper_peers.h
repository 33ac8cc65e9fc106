// What the network guard asks of the moment engine, which sits above it: the quiet mode, the
// rush stack, where a signal goes, the pause verdicts an Ease change makes stale and the fix an
// Ease of a host notes. The engine binds them once at start; until then the mode is "soft", no
// stack is live, a signal goes nowhere and nothing is flushed or noted. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::trackers {

struct UpperPeers {
    std::function<std::string()> quiet_mode;
    std::function<bool()> rush_stack_active;
    std::function<void(std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail)>
        record_signal;
    // The host's family (every host when empty) is asked the pause question afresh.
    std::function<void(std::string_view host)> flush_pause_verdicts;
    // The person eased the host because its page was stuck: the moment engine keeps the fix and
    // counts the host familiar.
    std::function<void(std::string_view host)> note_quiet_fix;
};

// Replaces the bound peers; a member left empty answers as unbound.
void bind_upper_peers(UpperPeers peers);

// The bound peers, every member callable: an empty one answers as unbound.
std::shared_ptr<const UpperPeers> upper_peers();

}  // namespace kiv::trackers
