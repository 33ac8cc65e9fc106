#include "core/moment/pause/wallet_check.h"

namespace kiv::moment {

ReportedWalletHit clipboard_reported_hit(std::string_view) { return {}; }

}  // namespace kiv::moment
