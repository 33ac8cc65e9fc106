// Whether a Bitcoin-shaped word is a real Bitcoin address rather than a look-alike such as a
// commit id or a digest: a legacy address ("1" or "3") must carry its Base58 check, a segwit
// address ("bc1") its Bech32 or Bech32m checksum. Mainnet only. Pure; any thread.
#pragma once

#include <string_view>

namespace kiv::moment {

// True when `word` (the whole address, nothing around it) is a mainnet pay-to-key or
// pay-to-script address with a good Base58 check, or a lower-case "bc1" address with a good
// Bech32 or Bech32m checksum.
bool bitcoin_address_checks(std::string_view word);

}  // namespace kiv::moment
