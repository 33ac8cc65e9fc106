// The reported-wallet list: whether copied text names a wallet address that people reported as
// a scam's. Any thread.
// Not built yet: the reported-wallet list; meanwhile no address is on it.
#pragma once

#include <string>
#include <string_view>

namespace kiv::moment {

struct ReportedWalletHit {
    bool hit = false;
    std::string reason;  // "clipboard_crypto_reported" with a hit; empty without
};

// Whether an address the text holds is on the list; a list that cannot be read gives no hit.
ReportedWalletHit clipboard_reported_hit(std::string_view text);

}  // namespace kiv::moment
