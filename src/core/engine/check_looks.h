// The moment engine's payment-site look and wallet check in the records the Check asks for, so
// the Check (a layer below) reaches them through its peers. Blocking as the looks are: the
// payment-site look makes a TLS handshake and may open the page (workers only). Any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/check/check_sources.h"
#include "core/moment/face/payment_legit.h"

namespace kiv::core {

check::LegitResult payment_site_for_check(
    std::string_view host, const check::PaymentAsk& ask,
    const moment::LegitSources& sources = moment::default_legit_sources());

// None when the text holds no wallet address.
std::optional<check::WalletLook> wallet_for_check(std::string_view text);

}  // namespace kiv::core
