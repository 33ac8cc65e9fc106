/*
 * Adapts the ClipboardIntake interface to the ingest road: the text goes through
 * ingest::run_clipboard, and ingest::held_pause picks the pause out of its result.
 */
#include "core/moment/intake/clipboard_intake.h"

#include "common/hook.h"
#include "core/moment/intake/ingest.h"

namespace kiv::moment {
namespace {

class IngestingIntake final : public ClipboardIntake {
public:
    // Both ingest steps run inside the attempt, so a failure in either is covered.
    std::optional<moment::MoneyPause> take(std::string_view text) override {
        // No subject: the copied text is never logged.
        return hook::attempt({"clipboard_intake", "The clipboard intake"},
                             [&] { return ingest::held_pause(ingest::run_clipboard(text)); });
    }
};

}  // namespace

std::shared_ptr<ClipboardIntake> moment_clipboard_intake() {
    return std::make_shared<IngestingIntake>();
}

}  // namespace kiv::moment
