// Whether copied text looks like a remote-session id that a caller reads out to be let in.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

struct SessionIdLook {
    bool risky = false;
    std::string reason;  // "clipboard_remote_shape" when risky
};

// A remote-tool word with a session id is risky at any time; a spaced id ("123 456 789") alone
// only while `rush` holds. Looks at the first 800 characters.
SessionIdLook clipboard_shape(std::string_view text, bool rush);

}  // namespace kiv::sense
