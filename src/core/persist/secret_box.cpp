/*
 * Seals short texts into printable boxes and keeps the API token in such a box in the app state.
 * Sealing tries the platform's data protection first and falls back to Fernet with a key derived
 * from a file in the data folder. A three-character prefix records which way was used, and
 * open_box follows that prefix alone. ensure_api_token and read_api_token build on this pair: the
 * first mints a token when none can be read, the second only reads.
 */
#include "core/persist/secret_box.h"

#include <mutex>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/data_folder.h"
#include "core/persist/fernet.h"
#include "core/settings/folders.h"
#include "core/settings/settings.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t FILE_KEY_SIZE = 32;
constexpr std::string_view DATA_PROTECTION_PREFIX = "p1:";
constexpr std::string_view FALLBACK_PREFIX = "f1:";

auto logger() { return log::get("secret_box"); }

// The fixed label mixed into every box key; boxes made under another label do not open.
const std::string& entropy() {
    // Read from the settings once per process; a later change has no effect until a restart.
    static const std::string label = core::load_config().settings.sealed_box_entropy;
    return label;
}

fs::path fallback_path() { return core::data_dir() / ".kiv_fb.bin"; }

// Only "missing" lets box_key make a new key; "refused" stops it, so a file that exists but cannot
// be read or has the wrong size is not replaced.
enum class KeyRead { found, missing, refused };

KeyRead read_key_file(const fs::path& path, std::string& key) {
    // One byte more than a key, so a longer file shows as the wrong length.
    const Result<std::string> read = read_file_start(path, FILE_KEY_SIZE + 1);
    if (!read.ok())
        return read.status.code == ErrorCode::file_not_found ? KeyRead::missing : KeyRead::refused;
    if (read.value.size() != FILE_KEY_SIZE) {
        // Never replaced: boxes sealed under it may still matter to someone restoring the file.
        logger()->error("Sealed-box key file {} is not {} bytes; it is kept and not used",
                        path.string(), FILE_KEY_SIZE);
        return KeyRead::refused;
    }
    // Set only on success; on the other results the caller's string is left as it was.
    key = read.value;
    return KeyRead::found;
}

// Writes a new key file unless one appeared meanwhile; the first writer wins.
std::optional<std::string> create_key_file(const fs::path& path, std::string& error) {
    if (!make_private_dirs(path.parent_path())) {
        error = "cannot create the data folder";
        return std::nullopt;
    }
    const std::optional<std::string> fresh = secure_random(FILE_KEY_SIZE);
    if (!fresh) {
        error = "no secure random source";
        return std::nullopt;
    }
    const Status created = create_file_atomic(path, *fresh);
    if (created.ok()) return fresh;
    if (created.code != ErrorCode::file_exists) {
        error = created.detail;
        return std::nullopt;
    }
    // Another writer created the file between the first look and this one. Its key is used in
    // place of the fresh one, or boxes sealed by the two writers would need different keys.
    std::string existing;
    if (read_key_file(path, existing) == KeyRead::found) return existing;
    error = "the key file that appeared cannot be used";
    return std::nullopt;
}

// The Fernet key of this data folder; made on the first seal when `create` is true.
std::optional<std::string> box_key(bool create, std::string& error) {
    // Keeps threads of this process from making the key file at the same time; a race with another
    // process is settled by create_key_file.
    static std::mutex key_file_lock;
    std::lock_guard lock(key_file_lock);
    const fs::path path = fallback_path();
    std::string file_key;
    switch (read_key_file(path, file_key)) {
        case KeyRead::found:
            break;
        case KeyRead::refused:
            error = "the key file cannot be used";
            return std::nullopt;
        case KeyRead::missing: {
            if (!create) {
                error = "no key file";
                return std::nullopt;
            }
            std::optional<std::string> made = create_key_file(path, error);
            if (!made) return std::nullopt;
            file_key = *made;
            owner_only(path);
            break;
        }
    }
    // Both the file's bytes and the label shape the key, so a change to either leaves existing
    // "f1:" boxes closed.
    return sha256(file_key + entropy());
}

}  // namespace

// Empty text gives an empty box, which is a success; nullopt alone means failure. When data
// protection is present but fails, the text still goes through the key file, so one machine can
// hold boxes of both kinds.
std::optional<std::string> seal(std::string_view text) {
    if (text.empty()) return std::string();
    if (platform::data_protection::available()) {
        const auto blob = platform::data_protection::protect(text, entropy());
        if (blob.ok()) return std::string(DATA_PROTECTION_PREFIX) + base64_encode(blob.value);
        logger()->debug("CryptProtectData failed: {}", blob.status.text());
    }
    std::string error;
    const std::optional<std::string> key = box_key(true, error);
    // A new IV for each box, so equal texts do not give equal boxes.
    const std::optional<std::string> iv = secure_random(16);
    std::optional<std::string> token;
    if (key && iv) {
        token = fernet_encrypt(*key, text, static_cast<std::uint64_t>(kiv::now()), *iv);
        if (!token) error = "encryption failed";
    } else if (!iv) {
        error = "no secure random source";
    }
    if (!token) {
        logger()->warn("seal fallback failed: {}", error);
        return std::nullopt;
    }
    return std::string(FALLBACK_PREFIX) + *token;
}

// The flag separates an empty box, which opens as empty text with failed false, from one that
// cannot be opened, which has no text and failed true. An unknown prefix counts as failed. Both
// prefixes must stay three characters long, as the cuts here rely on it.
Opened open_box(std::string_view box) {
    if (box.empty()) return {std::string(), false};
    if (box.substr(0, 3) == DATA_PROTECTION_PREFIX) {
        const std::optional<std::string> blob = base64_decode(box.substr(3));
        if (!blob) return {std::nullopt, true};
        auto plain = platform::data_protection::unprotect(*blob, entropy());
        if (!plain.ok()) {
            logger()->debug("CryptUnprotectData failed: {}", plain.status.text());
            return {std::nullopt, true};
        }
        return {to_valid_utf8(plain.value), false};
    }
    if (box.substr(0, 3) == FALLBACK_PREFIX) {
        std::string error;
        // Opening does not create a key: a fresh one could not open a box sealed earlier.
        const std::optional<std::string> key = box_key(false, error);
        if (!key) return {std::nullopt, true};
        std::optional<std::string> plain = fernet_decrypt(*key, box.substr(3));
        if (!plain) return {std::nullopt, true};
        return {to_valid_utf8(*plain), false};
    }
    return {std::nullopt, true};
}

Status protect_failed() {
    return Status::refused(std::string(PROTECT_FAILED_WORD), std::string(PROTECT_FAILED));
}

// Gives callers one fixed refusal for every cause; the cause itself goes only to the log, in seal.
Result<std::string> seal_ok(std::string_view text) {
    std::optional<std::string> box = seal(text);
    if (!box) return {protect_failed(), {}};
    return {Status::success(), std::move(*box)};
}

// Returns the stored token if its box opens to some text, else mints and seals a new one. If
// randomness or sealing fails, the result carries the refusal and no token.
ApiToken ensure_api_token() {
    ApiToken token;
    // Runs again when another save lands meanwhile, so a token a racing caller minted is taken,
    // never replaced.
    update_state([&](const Json& document) {
        const Json* stored = member(document, state::API_TOKEN_BOX);
        const std::string box =
            stored != nullptr && stored->is_string() ? stored->get<std::string>() : std::string();
        if (!box.empty()) {
            const Opened opened = open_box(box);
            if (!opened.failed && opened.text && !opened.text->empty()) {
                token = {Status::success(), *opened.text};
                return Json::object();
            }
            if (opened.failed)
                logger()->warn("API token could not be read. Minting a stable replacement");
        }
        const std::optional<std::string> raw = secure_random(32);
        if (!raw) {
            token = {protect_failed(), {}};
            return Json::object();
        }
        const std::string minted = base64url_encode(*raw, false);
        // Sealed before token is set, so a token that could not be sealed is not handed out.
        const Result<std::string> sealed = seal_ok(minted);
        if (!sealed.ok()) {
            token = {sealed.status, {}};
            return Json::object();
        }
        token = {Status::success(), minted};
        return StateUpdates().set(state::API_TOKEN_BOX, sealed.value).json();
    });
    return token;
}

// Unlike ensure_api_token, this changes nothing: a missing, unreadable or empty token reads as
// nullopt, and no replacement is minted.
std::optional<std::string> read_api_token() {
    const Json stored = get(state::API_TOKEN_BOX);
    const std::string box = stored.is_string() ? stored.get<std::string>() : std::string();
    if (box.empty()) return std::nullopt;
    const Opened opened = open_box(box);
    if (opened.failed || !opened.text || opened.text->empty()) return std::nullopt;
    return opened.text;
}

}  // namespace kiv::persist
