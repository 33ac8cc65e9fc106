// The wallet card: what the wallet check said of a copied or typed address, in the shape of a
// Check card. Nothing here reaches the network. Any thread.
#pragma once

#include <string_view>

#include "core/check/check_sources.h"
#include "core/check/kiv_check.h"

namespace kiv::check {

// The card for `look`, found in `text` (which the card's reach names); `hostname` is the host
// the caller asked about.
CheckCard wallet_card(const WalletLook& look, std::string_view text, std::string_view hostname);

}  // namespace kiv::check
