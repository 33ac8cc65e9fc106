// Where each newly copied text goes: the moment engine's clipboard intake. Any thread.
#pragma once

#include <memory>
#include <string_view>

namespace kiv::sense {

class ClipboardIntake {
public:
    virtual ~ClipboardIntake() = default;
    // The text lives only for the call: keep nothing of it, log nothing of it.
    virtual void take(std::string_view text) = 0;
};

// Not built yet: the moment engine's clipboard intake; meanwhile copied text is dropped.
std::shared_ptr<ClipboardIntake> moment_clipboard_intake();

}  // namespace kiv::sense
