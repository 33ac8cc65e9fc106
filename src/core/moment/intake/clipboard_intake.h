// Where each newly copied text goes: the moment engine's clipboard intake. Any thread but the
// engine loop.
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
    // the text opened, if any, for the watcher to put in front of the person.
    virtual std::optional<moment::MoneyPause> take(std::string_view text) = 0;
};

// The moment intake's road for copied text (ingest::run_clipboard); a failure on it reads as
// nothing opened.
std::shared_ptr<ClipboardIntake> moment_clipboard_intake();

}  // namespace kiv::moment
