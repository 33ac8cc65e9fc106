/*
 * Turns something learnt into a small JSON object and offers it to the store bound last. Binding
 * and noting share one process-wide slot, whose mutex is held only while the pointer is set or
 * copied. A note made while no live store is bound is dropped.
 */
#include "core/persist/learn_log.h"

#include <mutex>

#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/event_store.h"

namespace kiv::persist {
namespace {

struct Bound {
    std::mutex lock;
    std::weak_ptr<EventStore> store;
};

Bound& bound() {
    static Bound instance;
    return instance;
}

// A value as the person would read it: texts as they are, true/false and numbers spelt out.
std::string value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    return write_json(value, REPLY_JSON);
}

}  // namespace

void bind(const std::shared_ptr<EventStore>& store) {
    Bound& b = bound();
    std::lock_guard lock(b.lock);
    b.store = store;
}

void note(std::string_view kind, std::string_view host, const Json& extra) {
    std::shared_ptr<EventStore> store;
    {
        Bound& b = bound();
        std::lock_guard lock(b.lock);
        // Gives this call its own reference, so the store outlives the offer below even if its
        // owner lets go meanwhile.
        store = b.store.lock();
    }
    if (!store) return;
    const std::string word = utf8_prefix(trim_view(kind), 40);
    if (word.empty()) return;
    try {
        Json details = Json::object();
        details["kind"] = word;
        if (extra.is_object()) {
            for (const auto& [key, value] : extra.items()) {
                // Tested on the raw value, so false and 0 are kept.
                if (value.is_null() ||
                    (value.is_string() && value.get_ref<const std::string&>().empty()))
                    continue;
                // Keys are cut before they are stored, so two that share their first 24 characters
                // land on one entry and the later value stays.
                details[utf8_prefix(key, 24)] = utf8_prefix(value_text(value), 80);
            }
        }
        store->offer(EVENT_TYPE, host.empty() ? std::string_view("this-pc") : host, CATEGORY,
                     "local", details);
    } catch (const std::exception&) {
        // The note's values may be private; the line never carries them.
        log::get("learn_log")->debug("Could not log what Kiv learnt");
    }
}

}  // namespace kiv::persist
