// Where each newly copied text goes: the moment engine's clipboard intake. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

class ClipboardIntake {
public:
    virtual ~ClipboardIntake() = default;
    // The text lives only for the call: keep nothing of it, log nothing of it. Gives the pause
    // the text opened, if any; a site tip for the copied link joins when it is built.
    virtual std::optional<moment::MoneyPause> take(std::string_view text) = 0;
};

// Not built yet: the moment engine's clipboard intake; meanwhile copied text is dropped.
std::shared_ptr<ClipboardIntake> moment_clipboard_intake();

}  // namespace kiv::moment
