// The family codeword and contacts: sealed at rest inside the state document's `family` record,
// opened only on demand. Safe from any thread: every read and save goes through the state
// document's own lock and writer.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "core/persist/app_state.h"

namespace kiv::persist {

// Family codeword and contacts, sealed at rest.
struct FamilyCodeword {
    std::string word;
    bool unreadable = false;
};
struct FamilyContacts {
    Json contacts = Json::array();  // at most 3 objects {name, phone}
    bool failed = false;
};
FamilyCodeword family_codeword();
FamilyContacts family_contacts();
// `given`, trimmed and cut as a stored codeword is, equals the stored codeword; compared in
// constant time. False when the sealed codeword cannot be opened.
bool family_codeword_matches(std::string_view given);

// Store new family secrets sealed. On failure nothing is saved and `error` is
// "Could not protect secret on this PC".
StateSave set_family_codeword(std::string_view word);
StateSave set_family_contacts(const Json& contacts);

// For the state document: the built-in `family` record, and the sealing of a codeword or contact
// list written in the clear (gives true when the record changed).
const Json& family_defaults();
bool seal_family(Json& family);

}  // namespace kiv::persist
