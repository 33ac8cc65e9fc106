/*
 * Turns the checklist items and help records into JSON objects, one key per field under the
 * field's own name.
 */
#include "core/moment/pause/comfort_help.h"

namespace kiv::moment {

Json ChecklistItem::to_json() const { return {{"id", id}, {"label", label}}; }

Json ContactBridge::to_json() const {
    return {{"name", name}, {"phone", phone}, {"message_fee_usd", message_fee_usd}};
}

Json BridgeHelp::to_json() const { return {{"note", note}, {"steps", steps}}; }

}  // namespace kiv::moment
