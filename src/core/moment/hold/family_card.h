// The family help card and its settings: the family rule, help mode and message fee in the
// state's `family` map, with the contacts and the codeword sealed beside them (app_state.h).
// Any thread (the dashboard's); every change is a read-modify-write of the state file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::moment {

inline constexpr std::size_t FAMILY_RULE_MAX = 280;
inline constexpr std::int64_t FAMILY_FEE_MAX_USD = 100;
inline constexpr std::string_view FAMILY_RULE_DEFAULT =
    "Kiv Check asks once when something looks rushed. Ask Kiv summarizes what happened.";
inline constexpr std::string_view CODEWORD_MISMATCH_LINE = "The current codeword does not match.";
inline constexpr std::string_view FAMILY_NOT_SAVED_LINE = "Could not save the family settings.";

struct FamilyContact {
    std::string name;
    std::string phone;
};

struct FamilyCard {
    bool codeword_set = false;      // a codeword is stored (sealed)
    bool house_key_unread = false;  // the sealed codeword could not be opened
    std::string house_key_message;
    std::string house_key_label;
    std::vector<FamilyContact> contacts;  // at most three
    bool contacts_unread = false;         // opening the sealed contacts failed
    Json ask_two = Json::array();         // help links for the contacts
    std::string help_mode = "slm";        // slm or message_paid
    std::int64_t message_fee_usd = 0;     // 0..100
    bool slm_ready = false;
    std::string slm_label = "Ask Kiv";
    std::string message_label = "Message a friend";
    Json bridge = Json::object();
    std::string rule;

    Json to_json() const;
};

// What set_family changes; a field left empty is left as it is.
struct FamilyChange {
    std::optional<std::string> codeword;  // the new one; an empty one clears it
    std::optional<std::string> current_codeword;
    std::optional<Json> contacts;  // a list of {name, phone}
    std::optional<std::string> rule;
    std::optional<std::string> help_mode;
    std::optional<Json> message_fee_usd;  // a value that is no number counts as 0
};

struct FamilySave {
    bool ok = false;
    std::string error;  // with !ok: what was not saved
    FamilyCard card;    // as stored after the call

    Json to_json() const;  // {ok, error when not ok} merged with the card
};

FamilyCard get_family();

// Saves what is given. A new codeword replaces a stored one only when `current_codeword`
// matches it; a wrong or missing one saves nothing at all. Answers ok only when every given
// part reached the state file.
FamilySave set_family(const FamilyChange& change);

}  // namespace kiv::moment
