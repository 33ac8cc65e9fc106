/*
 * Takes the installation's signing key through minting, signing, verifying and recovery. The key
 * is stored twice, in the state file and in a file of its own, each copy holding a sealed box and
 * the public text. A process caches the key after first use, so recovery tests mint in a forked
 * child, damage the files from the parent, and let a process without a cached key meet the damage.
 * Tests that loop over kinds of damage delete both files after each round, so the next round mints
 * afresh.
 */
#include "core/persist/witness_key.h"

#include <chrono>
#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "support/file_size_cap.h"
#include "support/forked_child.h"
#include "support/log_capture.h"

namespace kiv::persist {
namespace {
namespace fs = std::filesystem;

fs::path fallback_file() { return core::data_dir() / ".kiv_witness.json"; }

// The error-code overload gives a minimum time for a missing file instead of throwing, so two
// readings of a missing file would compare equal. Callers make sure that the files exist first.
std::int64_t mtime_ns(const fs::path& p) {
    std::error_code ec;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               fs::last_write_time(p, ec).time_since_epoch())
        .count();
}

// Runs `body` in a child process, so the key it mints is not cached in this one.
void in_child(const std::function<void()>& body) {
    // A failed expectation in the child is recorded only in the child's memory. The exit code
    // carries it back: HasFailure() becomes 1, and the comparison with 0 then fails in the parent.
    ASSERT_EQ(test::run_forked([&](test::ForkedChild::Pipe&) {
                  body();
                  return ::testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
}

TEST(WitnessKey, InstallIdOfAKnownPublicKey) {
    // The id depends on the public text alone. This fixed pair pins the derivation, since a change
    // to it would give existing installations new ids.
    EXPECT_EQ(install_id("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"), "e3cacd5c2d931295");
    EXPECT_EQ(alg(), "Ed25519");
}

TEST(WitnessKey, FirstUseMintsAndStoresBothCopies) {
    // Asking for the id is enough to mint and store a key; no signature is needed first.
    const std::string id = install_id();
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(install_id(), id);
    const Json state = persist::load_state();
    EXPECT_EQ(state["witness_key_box"].get<std::string>().substr(0, 3), "f1:");
    // An Ed25519 public key has 32 bytes, or 256 bits; at 6 bits per base64 character that takes
    // 43 characters without padding.
    EXPECT_EQ(state["witness_pub"].get<std::string>().size(), 43u);
    const Json fallback = parse_json(read_file(fallback_file()).value()).value();
    EXPECT_EQ(fallback["pub"], state["witness_pub"]);
    EXPECT_EQ(fallback["box"], state["witness_key_box"]);
    EXPECT_EQ(fs::status(fallback_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WitnessKey, SignVerifyRoundTripAndRefusals) {
    const Result<Signature> signing = sign("kiv-log-head-v1|1|abc|def");
    ASSERT_TRUE(signing.ok());
    // `signed` is a C++ keyword, hence the trailing underscore.
    const Signature& signed_ = signing.value;
    // 64 signature bytes are 512 bits, which take 86 base64 characters without padding.
    EXPECT_EQ(signed_.sig.size(), 86u);
    EXPECT_EQ(signed_.install_id, install_id(signed_.public_text));
    EXPECT_TRUE(verify("kiv-log-head-v1|1|abc|def", signed_.sig, signed_.public_text));
    // Padding is optional on input: 86 + 2 and 43 + 1 characters are the padded lengths, both
    // multiples of four.
    EXPECT_TRUE(verify("kiv-log-head-v1|1|abc|def", signed_.sig + "==", signed_.public_text + "="));

    // Each row spoils one input and keeps the other two valid. Short, empty or undecodable text
    // must give a plain false, just as a wrong message does.
    const struct {
        const char* message;
        std::string sig;
        std::string pub;
    } refused[] = {
        {"other message", signed_.sig, signed_.public_text},
        {"kiv-log-head-v1|1|abc|def", signed_.sig.substr(0, 40), signed_.public_text},
        {"kiv-log-head-v1|1|abc|def", signed_.sig, signed_.public_text.substr(0, 20)},
        {"kiv-log-head-v1|1|abc|def", signed_.sig, ""},
        {"kiv-log-head-v1|1|abc|def", "!!not base64!!", signed_.public_text},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        EXPECT_FALSE(verify(r.message, r.sig, r.pub));
    }
}

TEST(WitnessKey, ManySignaturesWriteNothing) {
    // The first signature may mint and store the key, so the times are taken only after it.
    ASSERT_TRUE(sign("first").ok());
    const auto state_time = mtime_ns(persist::state_path());
    const auto fallback_time = mtime_ns(fallback_file());
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(sign("row " + std::to_string(i)).ok());
    EXPECT_EQ(mtime_ns(persist::state_path()), state_time);
    EXPECT_EQ(mtime_ns(fallback_file()), fallback_time);
}

TEST(WitnessKey, AKeyThatNeitherHomeCouldKeepNeverSigns) {
    // Nothing lifts the size cap again, so the test runs in a child and the cap ends with it.
    in_child([] {
        // The state file and the sealing key exist; from now on no file can grow past 16 bytes.
        persist::patch(persist::state::FIRE_DRILL_DONE, false);
        // The sealing key takes 32 bytes and could not be written under a cap of 16. Without this
        // call signing could fail at sealing, with the same status word, and storing the key would
        // not be tested.
        ASSERT_TRUE(persist::seal_ok("warm").ok());
        ASSERT_TRUE(test::cap_file_size(16));
        const Result<Signature> signing = sign("m");
        EXPECT_FALSE(signing.ok()) << "signed with a key no later start could check";
        EXPECT_EQ(signing.status.word, persist::PROTECT_FAILED_WORD);
        EXPECT_FALSE(fs::exists(fallback_file()));
    });
}

TEST(WitnessKey, TheFallbackFileRestoresALostState) {
    // Minting in the child leaves the parent without a cached key, so its sign() below has to go
    // to the files.
    in_child([] { ASSERT_FALSE(install_id().empty()); });
    const Json before = parse_json(read_file(fallback_file()).value()).value();
    fs::remove(persist::state_path());
    const Result<Signature> restored = sign("m");
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored.value.public_text, before["pub"]);
    EXPECT_EQ(persist::get(persist::state::WITNESS_PUB), before["pub"]);
    EXPECT_EQ(persist::get(persist::state::WITNESS_KEY_BOX), before["box"]);
}

// The key's own file, with its box replaced.
void bend_fallback_box(const std::string& box) {
    // "pub" stays as it was, so the file still names the same key but holds a box that does not
    // match it.
    Json fallback = parse_json(read_file(fallback_file()).value()).value();
    fallback["box"] = box;
    ASSERT_TRUE(write_file_atomic(fallback_file(), fallback.dump()).ok());
}

TEST(WitnessKey, AnUnreadableKeyIsRetiredNotDestroyed) {
    // The key's own file holds the same box, or one of its own that does not open either.
    for (const std::string fallback_box : {"f1:unreadable", "f1:unreadable too"}) {
        SCOPED_TRACE(fallback_box);
        in_child([] { ASSERT_TRUE(sign("m").ok()); });
        const std::string old_pub = persist::get(persist::state::WITNESS_PUB).get<std::string>();
        const std::string bent_box = "f1:unreadable";
        persist::patch(persist::state::WITNESS_KEY_BOX, bent_box);
        bend_fallback_box(fallback_box);

        in_child([&] {
            test::LogCapture logs;
            const Result<Signature> fresh = sign("m");
            ASSERT_TRUE(fresh.ok());
            EXPECT_NE(fresh.value.public_text, old_pub);
            EXPECT_TRUE(logs.contains(
                "[ERROR] witness_key: Witness key unreadable. Minting a new install key"));
            const Json retired = persist::get(persist::state::WITNESS_KEY_RETIRED);
            const bool two = fallback_box != bent_box;
            // The state file's box is retired first. The other file's box is added only if it
            // differs: "f1:unreadable" twice gives one entry, while "f1:unreadable too" gives a
            // second.
            ASSERT_EQ(retired.size(), two ? 2u : 1u);
            EXPECT_EQ(retired[0]["pub"], old_pub);
            EXPECT_EQ(retired[0]["box"], bent_box);
            if (two) {
                EXPECT_EQ(retired[1]["box"], fallback_box);
            }
        });
        fs::remove(persist::state_path());
        fs::remove(fallback_file());
    }
}

// However the state file is damaged, the key's own file keeps the PC's identity.
TEST(WitnessKey, ADamagedStateFileKeepsTheKey) {
    // The damage is to the whole file, to the box alone, or to the public text alone, where 43
    // letters keep the right length but name another key. The key's own file stays intact in each
    // case.
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"not JSON", [] { ASSERT_TRUE(write_file_atomic(persist::state_path(), "{bro").ok()); }},
        {"its box unreadable",
         [] { persist::patch(persist::state::WITNESS_KEY_BOX, std::string("f1:unreadable")); }},
        {"its public half changed",
         [] { persist::patch(persist::state::WITNESS_PUB, std::string(43, 'A')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in_child([] { ASSERT_TRUE(sign("m").ok()); });
        const Json before = persist::get(persist::state::WITNESS_PUB);
        // Guards the comparisons below, which would mean little if no public text had been stored.
        ASSERT_EQ(before.get<std::string>().size(), 43u);
        c.damage();
        // A fresh process meets the damage, as the next start of Kiv does.
        in_child([&] {
            test::LogCapture logs;
            const Result<Signature> signed_ = sign("m");
            ASSERT_TRUE(signed_.ok());
            EXPECT_EQ(signed_.value.public_text, before);
            // Signing must also repair the state file, not just use the good copy from memory.
            EXPECT_EQ(persist::get(persist::state::WITNESS_PUB), before);
            EXPECT_FALSE(logs.contains("Minting a new install key")) << logs.text();
        });
        fs::remove(persist::state_path());
        fs::remove(fallback_file());
    }
}

TEST(WitnessKey, AKeyOnlyOneCopyHoldsIsCopiedToTheOtherAtStart) {
    in_child([] { ASSERT_TRUE(sign("m").ok()); });
    const Json state = persist::load_state();
    // As an installation whose key never reached its own file.
    fs::remove(fallback_file());
    // Copies the stored pair across without a signature being asked for.
    mend_install_key_copies();
    const Json fallback = parse_json(read_file(fallback_file()).value_or("")).value_or(Json());
    EXPECT_EQ(fallback["pub"], state["witness_pub"]);
    EXPECT_EQ(fallback["box"], state["witness_key_box"]);
    EXPECT_EQ(fs::status(fallback_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A different key in the file is left for ensure_keys to judge.
    bend_fallback_box("f1:other");
    mend_install_key_copies();
    EXPECT_EQ(parse_json(read_file(fallback_file()).value()).value()["box"], "f1:other");
    EXPECT_EQ(persist::get(persist::state::WITNESS_KEY_BOX), state["witness_key_box"]);

    // And a key only its own file holds goes back into a state file that lost it.
    ASSERT_TRUE(write_file_atomic(persist::state_path(), "{damaged").ok());
    mend_install_key_copies();
    EXPECT_EQ(persist::get(persist::state::WITNESS_PUB), state["witness_pub"]);
    // "f1:other" is no real box, yet it is copied as it stands: mending moves stored text and does
    // not first try to open it.
    EXPECT_EQ(persist::get(persist::state::WITNESS_KEY_BOX), "f1:other");
}

}  // namespace
}  // namespace kiv::persist
