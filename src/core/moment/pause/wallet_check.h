// The reported-wallet list: Bitcoin and Ethereum addresses found in a text, looked up in a local
// list of addresses that public scam reports named (DATA/blocklists/reported_wallets.txt, one
// address a line, "#" lines skipped, never written by Kiv). Nothing is looked up on the network.
// Any thread: the list is read once, at the first lookup, and replaced whole, so a reader sees
// the empty list or the full one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::moment {

inline constexpr std::size_t WALLET_SCAN_CHARACTERS = 800;
inline constexpr std::size_t WALLET_ADDRESSES_MAX = 4;

inline constexpr std::string_view WALLET_HOW =
    "Kiv checks a public scam-report list on this PC. No perfect registry. A new address is not "
    "proof it is clean.";
inline constexpr std::string_view WALLET_SOFT_REPORTED = "Hang on. This address has been reported.";
inline constexpr std::string_view WALLET_SOFT_CLEAR = "This address is not on Kiv's report list.";

std::filesystem::path reported_wallets_path();

// A payment link at the very start ("bitcoin:", "ethereum:") gives its one address; else the
// Bitcoin then Ethereum addresses within the first 800 characters, each once, at most 4. An
// "0x" address comes lower-cased, any other as written.
std::vector<std::string> extract_addresses(std::string_view text);

bool looks_like_wallet(std::string_view text);

// Reads the list when it has not been read.
bool is_reported(std::string_view address);

struct ReportedWalletHit {
    bool hit = false;
    std::string reason;  // "clipboard_crypto_reported" with a hit; empty without
};

// Whether an address the text holds is on the list; a list that cannot be read gives no hit.
ReportedWalletHit clipboard_reported_hit(std::string_view text);

// The wallet check in the shape of a Check result, by case: no address (`ok` false, "Not a
// wallet"), a reported address ("likely_fake", +28) or an address not on the list ("unknown",
// +8). Fields the case leaves out stay empty.
struct WalletCheckResult {
    bool ok = false;
    std::string verdict = "unknown";
    std::string label;
    std::string plain;
    int score_delta = 0;
    std::vector<std::string> signals;
    std::string product = "kiv_check";
    std::string surface = "pay";
    std::string soft_line;
    std::string education_line;
    std::string feed_line;
    std::string kicker;
    std::string card_plain;
    std::string how{WALLET_HOW};
    bool wallet = true;
    std::optional<bool> listed;
    std::string shape;
};

WalletCheckResult check_wallet(std::string_view text);

// Reads `path` (the list file by default) as the list: UTF-8 with bad bytes dropped, lines
// trimmed, empty and "#" lines skipped, an "0x" line lower-cased. A missing file is an empty
// list. Replaces the list; gives its size.
std::size_t load_reported(const std::filesystem::path& path = reported_wallets_path());

void ensure_loaded();

}  // namespace kiv::moment
