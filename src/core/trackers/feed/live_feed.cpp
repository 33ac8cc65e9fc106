/*
 * Folds blocks into a short in-memory list and hands each result to the subscribers' queues.
 * note_cut() filters and words the event, merges or inserts it under the feed mutex, copies the
 * subscriber list and pushes after unlocking, so no queue lock is taken inside the feed's. The
 * reading functions copy items out under the same mutex. Each FeedQueue has its own mutex and
 * condition variable, on which a reader waits until an item, a time-out or close().
 */
#include "core/trackers/feed/live_feed.h"

#include <algorithm>
#include <set>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/voice/kiv_voice.h"

namespace kiv::trackers {
namespace {

bool names_cloak(const Json& details) {
    if (!details.is_object()) return false;
    const Json* cloak = find_member(details, "cloaked_as");
    // The view points into a temporary string, which lives until the end of this full expression,
    // so the test must stay within it.
    return cloak != nullptr && cloak->is_string() && !trim_view(cloak->get<std::string>()).empty();
}

struct Feed {
    std::mutex mutex;
    std::deque<LiveCutItem> items;  // newest first
    long long next_id = 1;
    std::vector<std::shared_ptr<FeedQueue>> subscribers;
};
Feed& feed() {
    static Feed instance;
    return instance;
}

}  // namespace

Json LiveCutItem::to_json() const {
    return Json{
        {"id", id},         {"at", at},           {"domain", domain}, {"category", category},
        {"type", type},     {"line", line},       {"who", who},       {"cloaked", cloaked},
        {"attack", attack}, {"blocked", blocked}, {"hits", hits}};
}

void FeedQueue::push(const LiveCutItem& item) {
    {
        std::lock_guard lock(mutex_);
        // With 64 items waiting, the next push discards the oldest and adds 1 to dropped_, so a
        // slow reader costs itself items and never holds up the feed.
        if (items_.size() >= FEED_QUEUE_CAP) {
            items_.pop_front();
            ++dropped_;
        }
        items_.push_back(item);
    }
    ready_.notify_one();
}

std::optional<LiveCutItem> FeedQueue::wait_pop(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and an item or a close() that came before the wait
    // began.
    ready_.wait_for(lock, timeout, [this] { return closed_ || !items_.empty(); });
    // Once closed, items still queued are not returned here, while pop() goes on handing them out.
    if (closed_ || items_.empty()) return std::nullopt;
    LiveCutItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void FeedQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

bool FeedQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::uint64_t FeedQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::optional<LiveCutItem> FeedQueue::pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    LiveCutItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

std::size_t FeedQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<LiveCutItem> note_cut(std::string_view event_type, std::string_view domain,
                                    std::string_view category, const Json& details) {
    const std::string type = to_lower_ascii(event_type);
    std::string cat = to_lower_ascii(category);
    static const std::set<std::string, std::less<>> CUT_CATEGORIES = {"tracker", "ad", "custom",
                                                                      "malware", "miner"};
    if ((type != "dns_block" && type != "proxy_block") || !CUT_CATEGORIES.contains(cat))
        return std::nullopt;
    const std::string host = normalize_host(domain);
    if (host.empty()) return std::nullopt;
    const Json empty = Json::object();
    // Details that are not an object are read as an empty one, so the wording and the cloak test
    // always get an object.
    const Json& facts = details.is_object() ? details : empty;
    if (cat == "ad") cat = "tracker";
    const std::string line = voice::translate(type, host, cat, facts);
    const bool cloak = names_cloak(facts);
    const double t = now();

    std::vector<std::shared_ptr<FeedQueue>> subscribers;
    LiveCutItem item;
    {
        std::lock_guard lock(feed().mutex);
        auto& items = feed().items;
        // Only the newest item can absorb a hit: cuts of a.com, b.com and a.com within 2 s make
        // three items. Each hit moves `at`, so hits at 0, 1.5 and 3 s fold into one item with hits
        // 3.
        if (!items.empty() && items.front().domain == host &&
            t - items.front().at <= FEED_COALESCE_SECONDS) {
            auto& newest = items.front();
            ++newest.hits;
            newest.at = t;
            newest.line = line;
            newest.cloaked = newest.cloaked || cloak;
            // The copy keeps the stored id, so subscribers see that id again with a higher hit
            // count.
            item = newest;
        } else {
            item.id = feed().next_id++;
            item.at = t;
            item.domain = host;
            item.category = cat;
            item.type = type;
            item.line = line;
            item.cloaked = cloak;
            item.attack = cat == "malware" || cat == "miner";
            items.push_front(item);
            while (items.size() > FEED_KEEP) items.pop_back();
        }
        // The copied shared pointers keep each queue alive for the push below, even if it is
        // unsubscribed meanwhile.
        subscribers = feed().subscribers;
    }
    // Looked up once per new tracker item, with the feed unlocked. By the time the lock is taken
    // again the item may have moved down or been dropped, hence the search by id.
    if (item.hits == 1 && item.category == "tracker") {
        item.who = voice::quiet_who(host);
        std::lock_guard lock(feed().mutex);
        for (auto& stored : feed().items)
            if (stored.id == item.id) stored.who = item.who;
    }
    for (const auto& queue : subscribers) queue->push(item);
    return item;
}

void note_event(std::string_view event_type, std::string_view host, std::string_view category,
                const Json& details) {
    try {
        note_cut(event_type, host, category, details);
    } catch (const std::exception& e) {
        kiv::log::get("live_cut")->debug("feed note failed: {}", e.what());
    }
}

std::vector<LiveCutItem> recent_cuts(int limit, std::optional<double> within) {
    // A limit of 0 or -3 gives 12, and 100 gives 24.
    const std::size_t cap =
        static_cast<std::size_t>(limit <= 0 ? 12 : std::min<int>(limit, FEED_KEEP));
    const double t = now();
    std::vector<LiveCutItem> out;
    std::lock_guard lock(feed().mutex);
    for (const auto& item : feed().items) {
        if (out.size() >= cap) break;
        if (within && t - item.at > *within) continue;
        out.push_back(item);
    }
    return out;
}

std::optional<LiveCutItem> last_blocked(double within) {
    std::lock_guard lock(feed().mutex);
    // Checking the front is enough: new items go there, and folding renews only the front's time.
    if (feed().items.empty() || now() - feed().items.front().at > within) return std::nullopt;
    return feed().items.front();
}

std::optional<std::string> newest_cut_host(double seconds) {
    if (auto item = last_blocked(seconds)) return item->domain;
    return std::nullopt;
}

void clear_cuts() {
    std::lock_guard lock(feed().mutex);
    feed().items.clear();
}

void reset_cuts() {
    std::lock_guard lock(feed().mutex);
    feed().items.clear();
    feed().subscribers.clear();
    feed().next_id = 1;
}

std::shared_ptr<FeedQueue> subscribe_cuts() {
    auto queue = std::make_shared<FeedQueue>();
    std::lock_guard lock(feed().mutex);
    feed().subscribers.push_back(queue);
    return queue;
}

// Removes by pointer and does nothing for a queue not in the list. The queue is not closed, so a
// reader blocked in wait_pop() may sit out its time-out unless close() is called too.
void unsubscribe_cuts(const std::shared_ptr<FeedQueue>& queue) {
    std::lock_guard lock(feed().mutex);
    std::erase(feed().subscribers, queue);
}

}  // namespace kiv::trackers
