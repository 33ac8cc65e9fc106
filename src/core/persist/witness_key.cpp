/*
 * Keeps one Ed25519 key pair in two homes, the state document and a small JSON file in the data
 * folder, and signs and verifies with it. ensure_keys picks a complete copy, opens its box, checks
 * that it yields the stored public half, repairs the other home, and mints a new pair only when no
 * copy opens. The opened pair and its signer live in one process-wide object behind a mutex that
 * is not recursive, so callers of ensure_keys must not hold it. Signing goes through
 * install_signer and then ensure_keys, while verifying needs no stored key.
 */
#include "core/persist/witness_key.h"

#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/clock.h"
#include "common/crypto.h"
#include "common/ed25519.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

// Unreadable keys are kept here, newest last, rather than destroyed.
constexpr std::size_t RETIRED_MAX = 8;

auto logger() { return log::get("witness_key"); }

fs::path fallback_path() { return core::data_dir() / ".kiv_witness.json"; }

struct Stored {
    std::string pub;
    std::string box;
};

// A value of another type reads as empty, so a hand-edited entry counts as missing instead of
// throwing.
std::string trimmed_text(const Json& value) {
    return value.is_string() ? trim(value.get<std::string>()) : "";
}

Stored from_state() {
    return {trimmed_text(persist::get(persist::state::WITNESS_PUB)),
            trimmed_text(persist::get(persist::state::WITNESS_KEY_BOX))};
}

Stored from_fallback() {
    const std::optional<std::string> text = read_file(fallback_path());
    const std::optional<Json> doc = text ? parse_json(*text) : std::nullopt;
    // A missing file, broken JSON and a non-object all end as two empty halves, which complete()
    // rejects.
    if (!doc || !doc->is_object()) return {};
    const Json* pub = find_member(*doc, "pub");
    const Json* box = find_member(*doc, "box");
    return {pub ? trimmed_text(*pub) : "", box ? trimmed_text(*box) : ""};
}

bool complete(const Stored& stored) { return !stored.pub.empty() && !stored.box.empty(); }

bool same(const Stored& a, const Stored& b) { return a.pub == b.pub && a.box == b.box; }

std::optional<std::string> decode_key_text(std::string_view text) {
    return base64url_decode(trim_view(text));
}

// The private text when the box opens to a key whose public half is `stored.pub`.
std::optional<std::string> accepted_private(const Stored& stored) {
    const persist::Opened opened = persist::open_box(stored.box);
    if (opened.failed || !opened.text || opened.text->empty()) return std::nullopt;
    const std::optional<std::string> seed = decode_key_text(*opened.text);
    if (!seed || seed->size() != 32) return std::nullopt;
    const std::optional<std::string> pub = ed25519_public_of(*seed);
    // Deriving the public half from the seed catches a box and a public text that belong to
    // different pairs. The comparison is on unpadded text, so a padded `stored.pub` is rejected
    // too.
    if (!pub || base64url_encode(*pub, false) != stored.pub) return std::nullopt;
    return trim(*opened.text);
}

bool write_fallback(const Stored& stored) {
    const Json doc = {{"pub", stored.pub}, {"box", stored.box}};
    if (!make_private_dirs(fallback_path().parent_path())) {
        logger()->warn("Could not save witness fallback: {}", "cannot create the data folder");
        return false;
    }
    const Status written = write_file_atomic(fallback_path(), write_json(doc, STATE_FILE_JSON));
    if (!written.ok()) logger()->warn("Could not save witness fallback: {}", written.detail);
    return written.ok();
}

bool save_to_state(const Stored& stored, const Json& retired) {
    // Both halves go into one set of updates, so a box is not saved apart from its public half.
    Json updates = persist::StateUpdates()
                       .set(persist::state::WITNESS_KEY_BOX, stored.box)
                       .set(persist::state::WITNESS_PUB, stored.pub)
                       .json();
    // Null means nothing was retired, and the key is then left out of the updates.
    if (!retired.is_null()) persist::put(updates, persist::state::WITNESS_KEY_RETIRED, retired);
    const persist::StateSave saved = persist::try_save_state(updates);
    if (!saved.ok) logger()->warn("Could not save witness key to app state: {}", saved.error);
    return saved.ok;
}

// Keeps unreadable keys under the retired list of the state, so minting never destroys them.
Json retire(const std::vector<Stored>& unreadable) {
    // Only builds the list; mint saves it together with the new key. New entries go at the end and
    // the excess is erased from the front: 8 kept plus 2 added drops the 2 oldest.
    Json retired = persist::get(persist::state::WITNESS_KEY_RETIRED, Json::array());
    if (!retired.is_array()) retired = Json::array();
    for (const Stored& key : unreadable)
        retired.push_back({{"pub", key.pub}, {"box", key.box}, {"retired_at", kiv::now()}});
    while (retired.size() > RETIRED_MAX) retired.erase(retired.begin());
    return retired;
}

// `lock` guards both other members. `pair` is set once and not replaced afterwards, so a signer
// made from it stays the right one.
struct Module {
    std::mutex lock;
    std::optional<KeyPair> pair;  // the opened key, kept for the life of the process
    std::shared_ptr<const Ed25519Signer> signer;  // made from `pair` on the first signature
};

Module& module() {
    static Module instance;
    return instance;
}

// Called with the module lock held. The new pair is sealed before anything is written, so a
// sealing failure leaves both homes as they were.
Result<KeyPair> mint(const Json& retired) {
    const std::optional<std::string> seed = ed25519_new_seed();
    const std::optional<std::string> pub = seed ? ed25519_public_of(*seed) : std::nullopt;
    if (!seed || !pub) return {persist::protect_failed(), {}};
    const std::string private_text = base64url_encode(*seed, false);
    const Result<std::string> sealed = persist::seal_ok(private_text);
    if (!sealed.ok()) return {sealed.status, {}};
    const Stored stored{base64url_encode(*pub, false), sealed.value};
    // Both writes are tried before either result is judged; one success is enough, since the
    // missing copy can be mended at a later start.
    const bool in_state = save_to_state(stored, retired);
    const bool on_disk = write_fallback(stored);
    // A key kept nowhere would sign packs and log lines that no later start could check.
    if (!in_state && !on_disk) return {persist::protect_failed(), {}};
    return {Status::success(), {private_text, stored.pub}};
}

}  // namespace

Result<KeyPair> ensure_keys() {
    Module& m = module();
    // Held through reading, opening and minting, so two threads that arrive together cannot mint
    // two different pairs.
    std::lock_guard lock(m.lock);
    if (m.pair) return {Status::success(), *m.pair};

    const Stored in_state = from_state();
    const Stored on_disk = from_fallback();
    // The state copy wins when both halves are there. Otherwise the file's copy is taken, and
    // `present` tells whether that one is complete.
    const Stored& stored = complete(in_state) ? in_state : on_disk;
    const bool present = complete(stored);

    if (present) {
        const Stored* used = &stored;
        std::optional<std::string> private_text = accepted_private(stored);
        // A damaged copy in the state file must not change the PC's identity while the key's
        // own file still opens.
        if (!private_text && used == &in_state && complete(on_disk) && !same(on_disk, in_state)) {
            private_text = accepted_private(on_disk);
            if (private_text) {
                used = &on_disk;
                logger()->warn("Witness key in the state file unreadable; taken from {}",
                               fallback_path().filename().string());
            }
        }
        if (private_text) {
            // Mend whichever copy is missing or differs.
            if (!same(in_state, *used)) save_to_state(*used, nullptr);
            if (!same(on_disk, *used)) write_fallback(*used);
            m.pair = KeyPair{*private_text, used->pub};
            return {Status::success(), *m.pair};
        }
        logger()->error("Witness key unreadable. Minting a new install key");
    }
    // The key's own file is rewritten by the mint: a different key it held is retired too.
    std::vector<Stored> unreadable;
    // If the state holds pair A and the file holds pair B and neither opens, both are retired; if
    // they hold the same pair, it is listed once.
    if (present) unreadable.push_back(stored);
    if (present && complete(on_disk) && !same(on_disk, stored)) unreadable.push_back(on_disk);
    Result<KeyPair> minted = mint(present ? retire(unreadable) : Json(nullptr));
    // A failed mint leaves `pair` empty, so the next call tries again from the start.
    if (minted.ok()) m.pair = minted.value;
    return minted;
}

void mend_install_key_copies() {
    Module& m = module();
    std::lock_guard lock(m.lock);
    const Stored in_state = from_state();
    const Stored on_disk = from_fallback();
    // At most one of the two copies runs, as each needs one home complete and the other not. A
    // home with only one half filled counts as lacking the key and is overwritten.
    if (complete(in_state) && !complete(on_disk)) write_fallback(in_state);
    if (!complete(in_state) && complete(on_disk)) save_to_state(on_disk, nullptr);
}

std::optional<std::string> public_key() {
    {
        // The inner scope releases the lock before ensure_keys below takes it again; holding it
        // across that call would deadlock.
        Module& m = module();
        std::lock_guard lock(m.lock);
        if (m.pair) return m.pair->public_text;
    }
    // A public half is enough here even when its box is empty, whereas ensure_keys demands both.
    std::string pub = from_state().pub;
    if (pub.empty()) pub = from_fallback().pub;
    if (!pub.empty()) return pub;
    const Result<KeyPair> pair = ensure_keys();
    if (!pair.ok()) {
        logger()->warn("Could not mint witness key: {}", pair.status.detail);
        return std::nullopt;
    }
    return pair.value.public_text;
}

std::string install_id(std::string_view public_text) {
    std::string text(public_text);
    if (text.empty()) text = public_key().value_or("");
    if (text.empty()) return {};
    std::string ascii;
    for (char c : text) {
        // Bytes outside ASCII are dropped before hashing; base64 text has none, so a well-formed
        // key is hashed unchanged.
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    }
    return sha256_hex(ascii).substr(0, 16);
}

Result<InstallSigner> install_signer() {
    // Must come before the lock below, since ensure_keys takes the same mutex itself.
    const Result<KeyPair> pair = ensure_keys();
    if (!pair.ok()) return {pair.status, {}};
    Module& m = module();
    std::lock_guard lock(m.lock);
    // Built once and then shared, so callers can go on signing without the module lock. The decode
    // has a real seed to work on, as the private text was either checked on opening or encoded
    // from a fresh seed.
    if (!m.signer)
        m.signer = std::make_shared<const Ed25519Signer>(
            decode_key_text(pair.value.private_text).value_or(""));
    return {Status::success(), {m.signer, pair.value.public_text}};
}

Result<Signature> sign(std::string_view message) {
    const Result<InstallSigner> opened = install_signer();
    if (!opened.ok()) return {opened.status, {}};
    const std::optional<std::string> sig = opened.value.signer->sign(message);
    if (!sig) return {Status::refused("sign_failed", "signing failed"), {}};
    // Passing the public text makes the id belong to the key that signed and spares another lookup
    // of the stored one.
    return {Status::success(),
            {base64url_encode(*sig, false), opened.value.public_text,
             install_id(opened.value.public_text)}};
}

bool verify(std::string_view message, std::string_view sig, std::string_view public_text) {
    const std::optional<std::string> pub = decode_key_text(public_text);
    const std::optional<std::string> raw_sig = decode_key_text(sig);
    // Text that does not decode gives false, and the short-circuit keeps an empty optional from
    // being dereferenced.
    return pub && raw_sig && ed25519_verify(*pub, message, *raw_sig);
}

}  // namespace kiv::persist
