/*
 * Supplies an intake that ignores the text it is given, so callers need no special case.
 */
#include "core/sense/clipboard_intake.h"

namespace kiv::sense {
namespace {

class DroppingIntake final : public ClipboardIntake {
public:
    void take(std::string_view) override {}
};

}  // namespace

std::shared_ptr<ClipboardIntake> moment_clipboard_intake() {
    return std::make_shared<DroppingIntake>();
}

}  // namespace kiv::sense
