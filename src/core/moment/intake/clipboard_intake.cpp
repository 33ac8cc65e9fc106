#include "core/moment/intake/clipboard_intake.h"

namespace kiv::moment {
namespace {

class DroppingIntake final : public ClipboardIntake {
public:
    std::optional<moment::MoneyPause> take(std::string_view) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<ClipboardIntake> moment_clipboard_intake() {
    return std::make_shared<DroppingIntake>();
}

}  // namespace kiv::moment
