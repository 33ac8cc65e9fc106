/*
 * Turns the details of a flow event into the JSON stored with it. The free to_json at the end
 * finds which record the variant holds and calls that record's own to_json. An optional part is
 * either left out or written as null, depending on the record, so a reader has to tell a missing
 * key from a null one.
 */
#include "core/flow/flow_event.h"

#include <type_traits>

namespace kiv::flow {
namespace {

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json DnsFacts::to_json() const {
    Json out = {{"query_type", query_type}};
    if (cloak) {
        out["cloaked_as"] = cloak->cloaked_as;
        out["hide"] = cloak->hide;
    }
    if (words) {
        out["soft_what"] = words->what;
        out["soft_why"] = words->why;
        out["soft_line"] = words->line;
    }
    return out;
}

Json HoldPauseFacts::to_json() const {
    return {{"query_type", query_type}, {"reason", text_or_null(reason)}};
}

Json ProxyFacts::to_json() const {
    Json out = {{"method", method}};
    if (url) out["url"] = *url;
    if (port) out["port"] = *port;
    // Written only for the bare refusal; the key is never written as true.
    if (bare) out["block_page"] = false;
    if (pause) {
        // A pause without a reason gives null here, while a request that was not paused has no
        // reason key at all.
        out["reason"] = text_or_null(pause->reason);
        out["paused"] = true;
    }
    return out;
}

Json ScanFinding::to_json() const { return {{"source", "feeder_map"}, {"process", process}}; }

Json DeviceUseFacts::to_json() const {
    return {{"label", label},
            {"app", app},
            {"site", site},
            {"capability", capability},
            {"actor", actor},
            {"plain", plain},
            {"camera_need", camera_need},
            {"hid", hid},
            {"stacked", stacked},
            {"walk_on", walk_on}};
}

Json to_json(const FlowDetails& details) {
    return std::visit(
        [](const auto& facts) -> Json {
            // The test must be made at compile time, because std::monostate has no to_json and the
            // other branch would not compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(facts)>, std::monostate>) {
                return nullptr;
            } else {
                return facts.to_json();
            }
        },
        details);
}

}  // namespace kiv::flow
