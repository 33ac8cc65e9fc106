// The host verdict the DNS server and the proxy act on: the list verdict wrapped with Ease,
// the approvals and the quiet-site ask. Any thread; never throws. `for_dns` and `for_connect`
// allocate nothing for ordinary names.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "core/trackers/verdict/block_verdict.h"

namespace kiv::trackers {

class BlocklistManager;

enum class HostAction { walk, ease, approve, continue_, ask, starve };

// "walk", "ease", "approve", "continue", "ask" or "starve".
std::string_view action_word(HostAction action);

struct HostVerdict {
    std::string host;  // normal form
    HostAction action = HostAction::walk;
    std::string category;   // for ask and starve; "" otherwise
    bool ease = false;      // true only for ease
    bool approved = false;  // true for approve and continue

    Json to_json() const;
};

// `blocklist` is the engine's manager; with none the host walks. Only `starve` blocks.
HostVerdict decide(std::string_view host, const BlocklistManager* blocklist);

// (true, category) when `decide` says starve, else (false, "").
BlockVerdict for_dns(std::string_view host, const BlocklistManager* blocklist);
BlockVerdict for_connect(std::string_view host, const BlocklistManager* blocklist);

}  // namespace kiv::trackers
