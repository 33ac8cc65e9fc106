// The scam look: one look at a public page (fetched when allowed) for the face of a scam kit,
// and the pause its warning opens. Any thread but the engine loop: the look fetches.
// Not built yet: the scam look, brought by the moment subsystem; meanwhile no look runs and no
// warning opens a pause.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/pause/money_pause.h"

namespace kiv::moment::scam_look {

// What one look found.
struct ScamLookResult {
    bool warn = false;  // the page wears a scam face
    std::string host;
    std::string url;  // the address looked at
    std::string why;  // the warn reason tag, empty without a warning
};

// Looks at the page of `host` at `address` (its copied text when there is no page address).
// None when no look ran.
std::optional<ScamLookResult> look(std::string_view host, std::string_view address,
                                   std::string_view source, bool fetch);

// The pause a warning opens; none when the store opens none.
std::optional<MoneyPause> apply_know(const ScamLookResult& result, std::string_view source);

}  // namespace kiv::moment::scam_look
