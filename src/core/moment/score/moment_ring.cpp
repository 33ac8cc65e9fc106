/*
 * Converts the window of events to and from its stored JSON and writes it to the app state, on an
 * executor when one is set. `write_ring_soon` notes the source of the data and starts at most one
 * `drain` at a time, which repeats until nothing is waiting. Requests made during a write
 * therefore collapse into one further write. Reading back goes through `ring_events`, which checks
 * each entry it reaches before using it.
 */
#include "core/moment/score/moment_ring.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/logging.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

struct Writer {
    // Guards every other field. It is released before the source, the store or the executor is
    // called, so a slow write does not block new requests.
    std::mutex mutex;
    std::function<void(std::function<void()>)> post;
    // A function rather than finished data: the JSON is built when the write starts and so
    // includes events added since the request.
    Json (*waiting)() = nullptr;  // the source of the write asked for and not yet started
    bool running = false;         // a job is posted or writing
};
Writer& writer() {
    static Writer instance;
    return instance;
}

// Writes until no write waits, so writes land in the order they were asked for.
void drain() {
    Writer& w = writer();
    while (true) {
        Json (*current)() = nullptr;
        {
            std::lock_guard lock(w.mutex);
            current = std::exchange(w.waiting, nullptr);
            if (current == nullptr) {
                // Cleared under the same lock that found nothing waiting. Otherwise a request
                // could slip in between, see a running job and never be written.
                w.running = false;
                return;
            }
        }
        try {
            persist::patch(persist::state::MOMENT_RING, current());
        } catch (const std::exception& e) {
            // The window stays in memory; the next sign writes it again.
            kiv::log::get("moment_score")->debug("moment ring not written: {}", e.what());
        }
    }
}

std::optional<std::string> text_at(const Json& entry, const char* key) {
    const Json* value = find_member(entry, key);
    // Missing or null reads as empty text, while a value of another type gives none and makes the
    // caller reject the entry.
    if (value == nullptr || value->is_null()) return std::string();
    if (!value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A stored count held to [least, 100]; missing reads as `least`.
int bounded(const Json* value, int least) {
    if (value == nullptr || !value->is_number()) return least;
    const double number = value->get<double>();
    // The range is tested as a double, because converting one that does not fit an int is
    // undefined. With `least` 0, 1e300 gives 100, 42.7 gives 42 and -3 gives 0.
    return number >= 100 ? 100 : number > least ? static_cast<int>(number) : least;
}

// The event of one stored entry; none when it cannot be read as one.
std::optional<MomentEvent> event_of(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* at = find_member(entry, "at");
    if (at == nullptr || !at->is_number()) return std::nullopt;
    MomentEvent event{.at = at->get<double>()};
    for (auto [key, field] : {std::pair{"kind", &event.kind}, std::pair{"domain", &event.domain},
                              std::pair{"reason", &event.reason}, std::pair{"rail", &event.rail},
                              std::pair{"stage", &event.stage}}) {
        std::optional<std::string> text = text_at(entry, key);
        if (!text) return std::nullopt;
        *field = std::move(*text);
    }
    const Json* points = find_member(entry, "points");
    const Json* dampen = find_member(entry, "habit_dampen");
    const Json* first = find_member(entry, "first_seen");
    // Missing or null is accepted and gets a default; a wrong type rejects the whole entry.
    if ((points != nullptr && !points->is_null() && !points->is_number()) ||
        (dampen != nullptr && !dampen->is_null() && !dampen->is_number()) ||
        (first != nullptr && !first->is_null() && !first->is_boolean()))
        return std::nullopt;
    // A hand-edited file cannot carry points a recorded event never has.
    event.points = bounded(points, LEAST_POINTS);
    event.habit_dampen = bounded(dampen, 0);
    event.first_seen = first != nullptr && first->is_boolean() && first->get<bool>();
    return event;
}

}  // namespace

Json ring_json(const std::deque<MomentEvent>& events) {
    Json ring = Json::array();
    // Keeps the last RING_PERSIST_MAX events. The comparison comes first because the unsigned
    // subtraction would wrap for a shorter window.
    const std::size_t skip =
        events.size() > RING_PERSIST_MAX ? events.size() - RING_PERSIST_MAX : 0;
    for (auto it = events.begin() + static_cast<std::ptrdiff_t>(skip); it != events.end(); ++it) {
        ring.push_back({{"at", it->at},
                        {"kind", it->kind},
                        {"domain", it->domain},
                        {"reason", it->reason},
                        {"rail", it->rail},
                        {"stage", it->stage},
                        {"points", it->points},
                        {"first_seen", it->first_seen},
                        {"habit_dampen", it->habit_dampen}});
    }
    return ring;
}

std::vector<MomentEvent> ring_events(const Json& stored, double now_at) {
    std::vector<MomentEvent> events;
    if (!stored.is_array()) return events;
    for (const Json& entry : stored) {
        std::optional<MomentEvent> event = event_of(entry);
        // One unreadable entry ends the reading: those before it are kept, and everything after it
        // is dropped. An entry that is merely too old is just skipped.
        if (!event) break;
        if (event->at < now_at - WINDOW_SECONDS) continue;
        events.push_back(std::move(*event));
    }
    return events;
}

void write_ring_soon(Json (*current)()) {
    Writer& w = writer();
    std::function<void(std::function<void()>)> post;
    {
        std::lock_guard lock(w.mutex);
        w.waiting = current;
        // The running job looks at `waiting` again before it stops, so it will pick this request
        // up.
        if (w.running) return;
        w.running = true;
        // Copied under the lock, since `use_ring_executor` may replace it at any moment.
        post = w.post;
    }
    if (!post) {
        // Without an executor the write runs on the caller's thread, so the caller must not hold a
        // mutex that `current` locks.
        drain();
        return;
    }
    try {
        post(drain);
    } catch (const std::exception& e) {
        kiv::log::get("moment_score")->debug("moment ring write not handed on: {}", e.what());
        // `running` is already true; without this call it would stay so, and later requests would
        // wait for a job that never started.
        drain();
    }
}

void use_ring_executor(std::function<void(std::function<void()>)> post) {
    std::lock_guard lock(writer().mutex);
    writer().post = std::move(post);
}

}  // namespace kiv::moment
