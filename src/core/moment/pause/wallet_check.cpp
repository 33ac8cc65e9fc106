/*
 * Finds Bitcoin- and Ethereum-shaped words in a text and looks them up in a set of reported
 * addresses held in memory. List lines and queried addresses pass through the same normalization,
 * so equal addresses compare equal. The set is loaded by the first lookup, sits behind one mutex
 * and is replaced whole, not edited in place. Words are matched by shape alone; no checksum is
 * computed here.
 */
#include "core/moment/pause/wallet_check.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include <re2/re2.h>

#include "common/text.h"
#include "core/settings/folders.h"
#include "core/voice/kiv_voice_lines.h"
#include "platform/atomic_file.h"

namespace kiv::moment {
namespace {

using Addresses = std::set<std::string, std::less<>>;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct ReportedList {
    std::mutex mutex;
    std::shared_ptr<const Addresses> addresses;  // guarded by mutex; null until loaded
};

ReportedList& reported_list() {
    static ReportedList list;
    return list;
}

// The pointer is copied under the lock and the set is searched after it is released; a reload
// meanwhile leaves the caller's old set alive and unchanged.
std::shared_ptr<const Addresses> loaded_list() {
    ensure_loaded();
    ReportedList& list = reported_list();
    std::lock_guard lock(list.mutex);
    return list.addresses;
}

struct Patterns {
    // The 25 to 62 counts what follows the prefix, so a "1" or "3" word is 26 to 63 characters
    // long and a "bc1" word 28 to 65.
    RE2 btc{R"(\b((?:bc1|[13])[a-zA-HJ-NP-Z0-9]{25,62})\b)"};
    RE2 eth{R"(\b(0x[a-fA-F0-9]{40})\b)"};
    RE2 bitcoin_uri{R"((?i)^bitcoin:([a-zA-HJ-NP-Z0-9]{25,90}))"};
    RE2 ethereum_uri{R"((?i)^ethereum:(0x[a-fA-F0-9]{40}))"};
};

const Patterns& patterns() {
    static const Patterns built;
    return built;
}

// Hex digits mean the same in either case, so "0xAB..." becomes "0xab..."; Base58 tells case
// apart, so other addresses keep theirs.
std::string normalized(std::string_view address) {
    const std::string_view trimmed = trim_view(address);
    return starts_with_ci(trimmed, "0x") ? to_lower_ascii(trimmed) : std::string(trimmed);
}

// Appends to what `found` already holds, and the limit counts both calls: four Bitcoin addresses
// leave no room for an Ethereum one. A repeated address takes no second place.
void each_match(std::string_view text, const RE2& pattern, std::vector<std::string>& found) {
    re2::StringPiece rest(text.data(), text.size());
    re2::StringPiece word;
    while (found.size() < WALLET_ADDRESSES_MAX && RE2::FindAndConsume(&rest, pattern, &word)) {
        std::string address = normalized(std::string_view(word.data(), word.size()));
        if (std::ranges::find(found, address) == found.end()) found.push_back(std::move(address));
    }
}

}  // namespace

std::filesystem::path reported_wallets_path() {
    return core::data_dir() / "blocklists" / "reported_wallets.txt";
}

std::vector<std::string> extract_addresses(std::string_view text) {
    const std::string_view trimmed = trim_view(text);
    if (trimmed.empty()) return {};
    std::string uri;
    // Both patterns are anchored at the start and ignore case, so "BITCOIN:" works too; whatever
    // follows the link's address is not scanned.
    if (RE2::PartialMatch(trimmed, patterns().bitcoin_uri, &uri) ||
        RE2::PartialMatch(trimmed, patterns().ethereum_uri, &uri)) {
        return {normalized(uri)};
    }
    const std::string head = utf8_prefix(trimmed, WALLET_SCAN_CHARACTERS);
    std::vector<std::string> found;
    each_match(head, patterns().btc, found);
    each_match(head, patterns().eth, found);
    return found;
}

bool looks_like_wallet(std::string_view text) { return !extract_addresses(text).empty(); }

// An empty address is answered before the list is touched, so it does not trigger a load.
bool is_reported(std::string_view address) {
    const std::string key = normalized(address);
    if (key.empty()) return false;
    const std::shared_ptr<const Addresses> list = loaded_list();
    return list != nullptr && list->contains(key);
}

ReportedWalletHit clipboard_reported_hit(std::string_view text) {
    for (const std::string& address : extract_addresses(text)) {
        if (is_reported(address)) return {.hit = true, .reason = "clipboard_crypto_reported"};
    }
    return {};
}

WalletCheckResult check_wallet(std::string_view text) {
    const std::vector<std::string> addresses = extract_addresses(text);
    if (addresses.empty()) {
        return {.label = "Not a wallet",
                .plain = "Kiv needs a Bitcoin or Ethereum address to check.",
                .soft_line = std::string(WALLET_SOFT_CLEAR)};
    }
    // One listed address is enough to give the whole text the reported result.
    const bool listed = std::ranges::any_of(addresses, is_reported);
    if (listed) {
        return {.ok = true,
                .verdict = "likely_fake",
                .label = "Reported wallet",
                .plain =
                    "This address shows up on a public scam-report list Kiv keeps on this "
                    "PC. That does not prove every send is fraud. But hang on before you pay.",
                .score_delta = 28,
                .signals = {"wallet_reported", "clipboard_crypto_shape"},
                .soft_line = std::string(WALLET_SOFT_REPORTED),
                .education_line = std::string(WALLET_SOFT_REPORTED),
                .feed_line = "I held a reported wallet shape. You're good.",
                .kicker = std::string(voice::KICKER_CHECK),
                .card_plain = std::string(WALLET_SOFT_REPORTED),
                .listed = true,
                .shape = "crypto-like"};
    }
    // Not being listed is no clearance: the verdict stays "unknown" and the score still rises by
    // 8.
    return {.ok = true,
            .verdict = "unknown",
            .label = "Not on the report list",
            .plain =
                "This address is not on Kiv's local report list. That is not a green light. "
                "New scam wallets often are not listed yet.",
            .score_delta = 8,
            .signals = {"clipboard_crypto_shape", "wallet_unchecked"},
            .soft_line = std::string(WALLET_SOFT_CLEAR),
            .education_line = std::string(WALLET_SOFT_CLEAR),
            .feed_line = "This address is not on Kiv's report list. That is not a green light.",
            .kicker = std::string(voice::KICKER_CHECK),
            .card_plain = std::string(WALLET_SOFT_CLEAR),
            .listed = false,
            .shape = "crypto-like"};
}

// The new set is built without the lock, so lookups go on with the old one while the file is read.
// An unreadable file still stores an empty, non-null set, which ensure_loaded takes as loaded and
// does not retry.
std::size_t load_reported(const std::filesystem::path& path) {
    auto addresses = std::make_shared<Addresses>();
    if (const std::optional<std::string> bytes = read_file(path)) {
        // Bad bytes are dropped, not replaced: a replacement mark inside a line would keep
        // the line from matching what was meant.
        std::string text = to_valid_utf8(*bytes);
        // The search resumes at the erased position, not after it, so marks standing side by side
        // all go.
        for (std::size_t at = text.find(REPLACEMENT); at != std::string::npos;
             at = text.find(REPLACEMENT, at))
            text.erase(at, REPLACEMENT.size());
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = trim_view(rest.substr(0, end));
            // A last line without a newline gives npos: the line is then all that remains, and
            // `rest` becomes empty to end the loop.
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (line.empty() || line.starts_with('#')) continue;
            addresses->insert(normalized(line));
        }
    }
    // Taken before the move below, which leaves `addresses` null.
    const std::size_t size = addresses->size();
    ReportedList& list = reported_list();
    std::lock_guard lock(list.mutex);
    list.addresses = std::move(addresses);
    return size;
}

// The inner scope releases the mutex before load_reported, which locks the same non-recursive
// mutex and would otherwise deadlock. Two first callers may therefore both read the file; the
// later one's set stays.
void ensure_loaded() {
    {
        ReportedList& list = reported_list();
        std::lock_guard lock(list.mutex);
        if (list.addresses != nullptr) return;
    }
    load_reported();
}

}  // namespace kiv::moment
