/*
 * Keeps the family codeword and contact list sealed inside the `family` record, each under its own
 * box key, with the plain key emptied once the box is filled. The setters tidy their input and
 * pass it to seal_into_family, which seals it and changes the record within one state update. The
 * getters look at the box first and use the plain value only when the box is empty, so a record
 * written in the clear stays readable until seal_family converts it. A box that cannot be opened
 * is reported by a flag, never replaced by the plain value.
 */
#include "core/persist/family_secrets.h"

#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/secret_box.h"

namespace kiv::persist {
namespace {

constexpr std::size_t CODEWORD_MAX = 64;
constexpr std::size_t CONTACTS_MAX = 3;
constexpr std::size_t CONTACT_NAME_MAX = 80;
constexpr std::size_t CONTACT_PHONE_MAX = 40;

// Rebuilds each contact from `name` and `phone` alone, so other members are dropped; one of the
// two is enough to keep it. The cap counts places in the given list, so an entry that is dropped
// still uses up its place.
Json clean_contacts(const Json& given) {
    Json out = Json::array();
    if (!given.is_array()) return out;
    for (std::size_t i = 0; i < given.size() && i < CONTACTS_MAX; ++i) {
        const Json& entry = given[i];
        if (!entry.is_object()) continue;
        const std::string name = utf8_prefix(trim(string_member(entry, "name")), CONTACT_NAME_MAX);
        const std::string phone =
            utf8_prefix(trim(string_member(entry, "phone")), CONTACT_PHONE_MAX);
        if (name.empty() && phone.empty()) continue;
        out.push_back({{"name", name}, {"phone", phone}});
    }
    return out;
}

// Here the cap counts the entries kept, unlike in clean_contacts: a number followed by three
// objects gives all three objects.
Json object_entries(const Json& list) {
    Json out = Json::array();
    for (const Json& entry : list) {
        if (out.size() == CONTACTS_MAX) break;
        if (entry.is_object()) out.push_back(entry);
    }
    return out;
}

}  // namespace

const Json& family_defaults() {
    // Parsed on the first call and kept for the life of the program. The result is used without a
    // check, so the built-in text must be valid JSON.
    static const Json family = *parse_json(state::FAMILY.built_in);
    return family;
}

// Seals a plain codeword or contact list; gives true when the record changed.
bool seal_family(Json& family) {
    // Filling in absent keys does not count as a change; only clearing a plain value does.
    for (const char* key : {"codeword_box", "contacts_box"}) {
        if (!family.contains(key)) family[key] = "";
    }
    if (!family.contains("house_key_unread")) family["house_key_unread"] = false;

    bool changed = false;
    const std::string plain = trim(string_member(family, "codeword"));
    if (!plain.empty()) {
        if (string_member(family, "codeword_box").empty()) {
            // When sealing fails, the plain codeword stays where it is and can be sealed by a
            // later call. If a box is already filled, it wins and the plain text is just cleared.
            if (auto box = seal(plain)) {
                family["codeword_box"] = *box;
                family["codeword"] = "";
                changed = true;
            }
        } else {
            family["codeword"] = "";
            changed = true;
        }
    }
    const Json* contacts = find_member(family, "contacts");
    if (contacts != nullptr && contacts->is_array() && !contacts->empty()) {
        if (string_member(family, "contacts_box").empty()) {
            Json first = Json::array();
            for (std::size_t i = 0; i < contacts->size() && i < CONTACTS_MAX; ++i)
                first.push_back((*contacts)[i]);
            if (auto box = seal(write_json(first, REPLY_JSON))) {
                family["contacts_box"] = *box;
                family["contacts"] = Json::array();
                changed = true;
            }
        } else {
            family["contacts"] = Json::array();
            changed = true;
        }
    }
    return changed;
}

FamilyCodeword family_codeword() {
    const Json family = get(state::FAMILY);
    const std::string box = string_member(family, "codeword_box");
    if (!box.empty()) {
        const Opened opened = open_box(box);
        if (opened.failed || !opened.text) return {"", true};
        return {trim(*opened.text), false};
    }
    const Json* unread = find_member(family, "house_key_unread");
    return {trim(string_member(family, "codeword")),
            unread != nullptr && unread->is_boolean() && unread->get<bool>()};
}

bool family_codeword_matches(std::string_view given) {
    const FamilyCodeword stored = family_codeword();
    // An unreadable codeword comes with an empty word, which a blank `given` would equal, so it is
    // refused before the comparison.
    if (stored.unreadable) return false;
    // Hashes first, so the comparison takes the same time whatever the two lengths are.
    return constant_time_equals(sha256(utf8_prefix(trim(given), CODEWORD_MAX)),
                                sha256(stored.word));
}

FamilyContacts family_contacts() {
    const Json family = get(state::FAMILY);
    const std::string box = string_member(family, "contacts_box");
    if (!box.empty()) {
        const Opened opened = open_box(box);
        if (opened.failed || !opened.text) return {Json::array(), true};
        const std::optional<Json> parsed = parse_json(*opened.text);
        // Text that is not JSON counts as a failure, while valid JSON that is not a list is taken
        // as no contacts.
        if (!parsed) return {Json::array(), true};
        if (!parsed->is_array()) return {Json::array(), false};
        return {object_entries(*parsed), false};
    }
    const Json* plain = find_member(family, "contacts");
    if (plain != nullptr && plain->is_array()) return {object_entries(*plain), false};
    return {Json::array(), false};
}

namespace {

// Seals `plain` into the family record's `box_key` (an empty text empties it) and gives
// `settle` the record to finish, all in one `update_state`. Nothing is saved when sealing fails.
StateSave seal_into_family(const std::string& plain, const char* box_key,
                           const std::function<void(Json&)>& settle) {
    std::string error;
    StateSave saved = update_state([&](const Json& document) {
        error.clear();
        const Json* stored = member(document, state::FAMILY);
        // Works on a copy of the stored record, so its other members are kept.
        Json family = stored != nullptr && stored->is_object() ? *stored : family_defaults();
        std::string box;
        if (!plain.empty()) {
            const Result<std::string> sealed = seal_ok(plain);
            if (!sealed.ok()) {
                error = sealed.status.detail;
                return Json::object();
            }
            box = sealed.value;
        }
        family[box_key] = box;
        // Runs only after the new box is in place, so the plain value is cleared in the same
        // update that stores its sealed form.
        settle(family);
        Json updates = Json::object();
        put(updates, state::FAMILY, std::move(family));
        return updates;
    });
    // Without this, a sealing failure would be reported with whatever update_state gave for an
    // empty set of updates.
    if (!error.empty()) return {false, std::move(saved.document), std::move(error)};
    return saved;
}

}  // namespace

StateSave set_family_codeword(std::string_view word) {
    return seal_into_family(utf8_prefix(trim(word), CODEWORD_MAX), "codeword_box",
                            [](Json& family) {
                                family["codeword"] = "";
                                // family_codeword reads this flag when the box is empty, so
                                // clearing the codeword must reset it too.
                                family["house_key_unread"] = false;
                            });
}

StateSave set_family_contacts(const Json& contacts) {
    const Json cleaned = clean_contacts(contacts);
    // An empty list is passed as empty text, not as a sealed "[]", so the box itself is emptied.
    return seal_into_family(cleaned.empty() ? std::string() : write_json(cleaned, REPLY_JSON),
                            "contacts_box",
                            [](Json& family) { family["contacts"] = Json::array(); });
}

}  // namespace kiv::persist
