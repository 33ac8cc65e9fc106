/*
 * Reads and saves the family help settings, which live in three places: the sealed codeword, the
 * sealed contacts and the plain `family` map. get_family joins them into one card, cleaning the
 * help mode, fee and rule as it reads. set_family first checks the right to change the codeword,
 * then writes the given parts in turn and answers with a freshly read card.
 */
#include "core/moment/hold/family_card.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/text.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"
#include "core/persist/family_secrets.h"

namespace kiv::moment {
namespace {

// Any word other than message_paid, an empty or misspelt one included, falls back to slm, so
// callers see just these two modes.
std::string help_mode_word(std::string_view mode) {
    const std::string word = to_lower_ascii(trim_view(mode));
    return word == "message_paid" ? word : "slm";
}

std::int64_t fee_usd(const Json& value) {
    if (!value.is_number()) return 0;
    const double fee = value.get<double>();
    // NaN passes through std::clamp unchanged and casting it to an integer is undefined, so it has
    // to be turned away first.
    if (!std::isfinite(fee)) return 0;
    // Clamps, then drops the fraction: 250 becomes 100, -5 becomes 0 and 12.9 becomes 12.
    return static_cast<std::int64_t>(std::clamp(fee, 0.0, double(FAMILY_FEE_MAX_USD)));
}

std::vector<FamilyContact> contact_list(const Json& stored) {
    std::vector<FamilyContact> contacts;
    for (const Json& entry : stored) {
        contacts.push_back({string_member(entry, "name"), string_member(entry, "phone")});
    }
    return contacts;
}

// The stored family map with the rule, help mode and fee of `change` laid over it.
Json family_with(const Json& stored, const FamilyChange& change) {
    // Starts from a copy of the stored map, so keys that `change` leaves out, or that this code
    // doesn't know, survive the save.
    Json family = stored.is_object() ? stored : Json::object();
    // Trimmed before the cut, so leading blanks don't use up the length limit.
    if (change.rule) family["rule"] = utf8_prefix(trim(*change.rule), FAMILY_RULE_MAX);
    if (change.help_mode) family["help_mode"] = help_mode_word(*change.help_mode);
    if (change.message_fee_usd) family["message_fee_usd"] = fee_usd(*change.message_fee_usd);
    return family;
}

// A stored codeword, or one that cannot be opened, changes only for the person who knows it.
bool codeword_change_allowed(const FamilyChange& change) {
    const persist::FamilyCodeword stored = persist::family_codeword();
    // Free to change only when nothing is stored. An unreadable codeword also has an empty word,
    // so testing the word alone would let anyone replace it.
    if (stored.word.empty() && !stored.unreadable) return true;
    return persist::family_codeword_matches(change.current_codeword.value_or(""));
}

}  // namespace

Json FamilyCard::to_json() const {
    Json contact_rows = Json::array();
    for (const FamilyContact& contact : contacts) {
        contact_rows.push_back({{"name", contact.name}, {"phone", contact.phone}});
    }
    return Json{{"codeword_set", codeword_set},
                {"house_key_unread", house_key_unread},
                {"house_key_message", house_key_message},
                {"house_key_label", house_key_label},
                {"contacts", std::move(contact_rows)},
                {"contacts_unread", contacts_unread},
                {"ask_two", ask_two},
                {"help_mode", help_mode},
                {"message_fee_usd", message_fee_usd},
                {"slm_ready", slm_ready},
                {"slm_label", slm_label},
                {"message_label", message_label},
                {"bridge", bridge},
                {"rule", rule}};
}

Json FamilySave::to_json() const {
    Json out{{"ok", ok}};
    if (!ok) out["error"] = error;
    // The card has no `ok` or `error` key, so merging it in leaves the outcome set above intact.
    out.update(card.to_json());
    return out;
}

FamilyCard get_family() {
    const Json family = persist::get(persist::state::FAMILY);
    FamilyCard card;
    const persist::FamilyCodeword codeword = persist::family_codeword();
    card.codeword_set = !codeword.word.empty();
    card.house_key_unread = codeword.unreadable;
    const persist::FamilyContacts contacts = persist::family_contacts();
    card.contacts = contact_list(contacts.contacts);
    card.contacts_unread = contacts.failed;
    // Not built yet: the help links, the local model and the phone bridge of the family help;
    // meanwhile no links, no model and no bridge.
    card.help_mode = help_mode_word(string_member(family, "help_mode"));
    // Without a stored fee the card keeps its default of 0.
    if (const Json* fee = find_member(family, "message_fee_usd"))
        card.message_fee_usd = fee_usd(*fee);
    const std::string rule = trim(string_member(family, "rule"));
    // The default rule is filled in on reading and not stored here, so saving a blank rule brings
    // the default text back.
    card.rule = rule.empty() ? std::string(FAMILY_RULE_DEFAULT) : rule;
    return card;
}

FamilySave set_family(const FamilyChange& change) {
    FamilySave result;
    // Comes before every write, so a refused codeword also holds back contacts, rule, mode and fee
    // sent in the same call. Clearing the codeword with an empty string passes through this check
    // too.
    if (change.codeword && !codeword_change_allowed(change)) {
        result.error = CODEWORD_MISMATCH_LINE;
        result.card = get_family();
        return result;
    }
    std::string error;
    if (change.codeword) {
        const persist::StateSave saved = persist::set_family_codeword(*change.codeword);
        if (!saved.ok)
            error = saved.error.empty() ? std::string(FAMILY_NOT_SAVED_LINE) : saved.error;
    }
    // Each part is written only if the ones before it succeeded. The writes are separate: if the
    // contacts fail, a codeword saved just before stays saved while the result is not ok.
    if (error.empty() && change.contacts) {
        const persist::StateSave saved = persist::set_family_contacts(*change.contacts);
        if (!saved.ok)
            error = saved.error.empty() ? std::string(FAMILY_NOT_SAVED_LINE) : saved.error;
    }
    if (error.empty() && (change.rule || change.help_mode || change.message_fee_usd)) {
        const persist::StateSave saved = persist::update_state([&change](const Json& document) {
            // The map is read inside the update, from the document being changed, so the merge
            // doesn't build on a copy read earlier.
            const Json* stored = persist::member(document, persist::state::FAMILY);
            return persist::StateUpdates()
                .set(persist::state::FAMILY, family_with(stored ? *stored : Json::object(), change))
                .json();
        });
        if (!saved.ok) error = FAMILY_NOT_SAVED_LINE;
    }
    result.ok = error.empty();
    result.error = std::move(error);
    // Read back after success and failure alike, so the card shows what is stored and not what was
    // asked for.
    result.card = get_family();
    return result;
}

}  // namespace kiv::moment
