// The witness fixtures of tests/fixtures/witness: the stored hold row a bank note is composed
// from, golden files by name, and the installation key they were made with (the first test key
// of RFC 8032), put in place before anything in the process opens a key.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"
#include "platform/atomic_file.h"

namespace kiv::test {

inline constexpr std::string_view WITNESS_FIXTURE_SEED_HEX =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view WITNESS_FIXTURE_PUB =
    "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";

inline std::string witness_fixture(std::string_view name) {
    return read_file(std::filesystem::path(KIV_FIXTURES) / "witness" / name)
        .value_or("<missing fixture>");
}

inline Json witness_row() { return parse_json(witness_fixture("note.row.json")).value_or(Json()); }

inline void use_witness_fixture_key() {
    std::string seed;
    for (std::size_t i = 0; i < WITNESS_FIXTURE_SEED_HEX.size(); i += 2)
        seed += static_cast<char>(
            std::stoi(std::string(WITNESS_FIXTURE_SEED_HEX.substr(i, 2)), nullptr, 16));
    const Result<std::string> box = persist::seal_ok(base64url_encode(seed, false));
    ASSERT_TRUE(box.ok());
    persist::StateUpdates updates;
    updates.set(persist::state::WITNESS_KEY_BOX, box.value);
    updates.set(persist::state::WITNESS_PUB, std::string(WITNESS_FIXTURE_PUB));
    ASSERT_TRUE(persist::try_save_state(updates.json()).ok);
}

}  // namespace kiv::test
