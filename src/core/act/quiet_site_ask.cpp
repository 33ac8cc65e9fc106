/*
 * Settles a starved name in stages: a stored answer wins, then the shape tests run with the lock
 * released, then an ask is found or opened under the lock again. All state sits in one `Memory`
 * reached through `Held`, which locks it and loads it on first use. Opening an ask marks the
 * memory unsaved and queues a notice for `flush` to work off, while an answer or a purge by the
 * card list saves directly. The mutex is not recursive, so a `Held` must have ended before
 * `save_memory`, `request_flush` or a second `Held` is reached.
 */
#include "core/act/quiet_site_ask.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "core/act/quiet_site_shape.h"
#include "core/flow/notifier.h"
#include "core/persist/app_state.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "quiet_site";
auto log() { return kiv::log::get(LOGGER); }

constexpr std::string_view CONTINUE = "continue";
constexpr std::string_view BLOCK = "block";

std::string plain_for(std::string_view name) {
    return std::string(name) +
           " is on Kiv's stop list, but it looks like a site people open. Continue to let it "
           "load, or Block to keep it starved.";
}

struct Row {
    // Zero or less counts as run out, so a row without a usable time cannot hold an ask open.
    double at = 0;
    std::string category;
    // The normal form of the host that opened the ask, often a subdomain of the key; it is saved,
    // but the cards are built from the key.
    std::string seen;
};

using Pending = std::map<std::string, Row, std::less<>>;
using Decisions = std::map<std::string, std::string, std::less<>>;

struct Memory {
    bool loaded = false;
    Pending pending;
    Decisions decisions;
    std::deque<std::string> notices;  // names whose new ask still needs its notice
    bool unsaved = false;             // an ask opened since the last save
    bool flushing = false;            // a flush job is handed on or running
    QuietSiteCounts counts;
    // Empty until an executor is installed; `request_flush` then runs the job on the calling
    // thread.
    std::function<void(std::function<void()>)> post;
};

std::mutex& memory_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Returns the state without locking. `Held` is the only caller, and any other use would race with
// it.
Memory& memory_unlocked() {
    static Memory memory;
    return memory;
}

std::string normal(std::string_view host) { return std::string(NormalHost(host).view()); }

// Entries that do not fit are skipped one by one, so a single bad row does not cost the rest. Keys
// are normalised again; two raw keys with the same normal form become one entry, and the later one
// wins.
void read_stored(Memory& m, const Json& document) {
    m.pending.clear();
    m.decisions.clear();
    if (const Json* rows = persist::member(document, persist::state::QUIET_SITE_PENDING);
        rows != nullptr && rows->is_object()) {
        for (const auto& [raw, row] : rows->items()) {
            const std::string name = normal(raw);
            if (name.empty() || !row.is_object()) continue;
            const Json* at = find_member(row, "at");
            const Json* category = find_member(row, "category");
            const Json* seen = find_member(row, "seen");
            // Each missing or mistyped field falls back on its own: time 0 makes the row stale, an
            // empty category is listed as a tracker, and `seen` becomes the key.
            m.pending[name] = {
                .at = at != nullptr && at->is_number() ? at->get<double>() : 0,
                .category = category != nullptr && category->is_string()
                                ? category->get<std::string>()
                                : std::string(),
                .seen = seen != nullptr && seen->is_string() ? seen->get<std::string>() : name};
        }
    }
    if (const Json* answers = persist::member(document, persist::state::QUIET_SITE_DECISIONS);
        answers != nullptr && answers->is_object()) {
        for (const auto& [raw, answer] : answers->items()) {
            const std::string name = normal(raw);
            if (name.empty() || !answer.is_string()) continue;
            const std::string word = answer.get<std::string>();
            // Other words must not get in, because `consider_quiet_site` treats everything that is
            // not "continue" as a block.
            if (word == CONTINUE || word == BLOCK) m.decisions[name] = word;
        }
    }
}

// Holds the memory's lock for the caller; loads the keys on first use.
class Held {
public:
    // The lock comes before the `loaded` check, so two first callers cannot both read the file.
    Held() : lock_(memory_mutex()) {
        Memory& m = memory_unlocked();
        if (!m.loaded) {
            hook::attempt({LOGGER, "reading the asks"},
                          [&] { read_stored(m, persist::load_state()); });
            // Set whether or not the read succeeded; otherwise a failing file would be read again,
            // under the lock, at every question.
            m.loaded = true;
        }
    }
    Memory* operator->() { return &memory_unlocked(); }
    Memory& operator*() { return memory_unlocked(); }

private:
    std::unique_lock<std::mutex> lock_;
};

Json pending_json(const Pending& pending) {
    Json out = Json::object();
    for (const auto& [name, row] : pending)
        out[name] = {{"at", row.at}, {"category", row.category}, {"seen", row.seen}};
    return out;
}

Json decisions_json(const Decisions& decisions) {
    Json out = Json::object();
    for (const auto& [name, word] : decisions) out[name] = word;
    return out;
}

// Writes the memory as it is now; saves run one at a time, so the last one holds the newest.
void save_memory() {
    static std::mutex saving;
    // Taken before the memory's lock and held through the write. If the copy were made outside it,
    // two savers could write in the opposite order to their copies and leave the older one on
    // file.
    std::lock_guard order(saving);
    Json updates = Json::object();
    {
        // The memory's lock covers the copying only, so questions do not wait while the file is
        // written.
        Held m;
        // Cleared under the same lock as the copy: an ask that opens during the write raises it
        // again and gets a save of its own.
        m->unsaved = false;
        persist::put(updates, persist::state::QUIET_SITE_PENDING, pending_json(m->pending));
        persist::put(updates, persist::state::QUIET_SITE_DECISIONS, decisions_json(m->decisions));
    }
    hook::attempt({LOGGER, "saving the asks"}, [&] { persist::save_state(updates); });
}

void send_notice(const std::string& name) {
    // The shared pointer keeps the notifier alive for the whole call.
    const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
    if (!notifier) return;
    // A refused or failed notice is only not shown.
    hook::attempt({LOGGER, "quiet-site notice", name},
                  [&] { notifier->notify_site_tip(name, QUIET_SITE_HEADLINE, plain_for(name)); });
}

// The executor's job: saves and notices until nothing new is waiting.
void flush() {
    // Each pass takes the waiting work under the lock and does it without the lock, then looks
    // again, so asks that open during a slow save or notice are handled by this same job.
    for (;;) {
        std::deque<std::string> notices;
        bool save = false;
        {
            Held m;
            save = m->unsaved;
            notices.swap(m->notices);
            if (!save && notices.empty()) {
                // Lowered under the lock that saw nothing waiting. An ask opened before this point
                // is part of the pass, and one opened after it finds the flag down and starts a
                // new flush; lowering it later would strand asks in between.
                m->flushing = false;
                return;
            }
        }
        if (save) save_memory();
        for (const std::string& name : notices) send_notice(name);
    }
}

// Hands a flush on, unless one is already on its way (it will see what changed).
void request_flush() {
    std::function<void(std::function<void()>)> post;
    {
        Held m;
        if (m->flushing) return;
        m->flushing = true;
        // Copied so that the executor is called without the lock; an executor that runs the job at
        // once would otherwise deadlock in `flush`.
        post = m->post;
    }
    if (!post) {
        flush();
        return;
    }
    try {
        post(flush);
    } catch (const std::exception& e) {
        log()->debug("quiet-site save not handed on: {}", e.what());
        // The flag is already up, so if the job did not run here, later requests would return
        // early and nothing would be saved or shown.
        flush();
    }
}

// An ask opened at 1000 is still live at 1120, since 120 is not more than 120, and stale at
// 1120.5.
bool stale(const Row& row, double at) {
    return row.at <= 0 || at - row.at > QUIET_SITE_OPEN_SECONDS;
}

// The answer for the exact name, else for its registrable name. The suffix walk allocates
// nothing, so a name with no answer above it (most) costs no registrable-name look-up.
std::optional<std::string> decision_in(const Memory& m, std::string_view name) {
    if (m.decisions.empty()) return std::nullopt;
    std::optional<std::string> answer;
    std::string apex;
    for_each_suffix(name, [&](std::string_view suffix) {
        const auto found = m.decisions.find(suffix);
        if (found == m.decisions.end()) return false;
        // A match above the name counts only when it is the registrable name: for a.b.example.com
        // an answer stored under example.com applies, while one under b.example.com is passed
        // over. `apex` is worked out at the first such match, not before.
        if (suffix.size() != name.size()) {
            if (apex.empty()) apex = quiet_site_apex(name);
            if (suffix != apex) return false;
        }
        answer = found->second;
        return true;
    });
    return answer;
}

// Opens (or re-opens) the ask of `apex`; false when 64 live asks leave no room.
bool open_ask(Memory& m, const std::string& apex, const std::string& host,
              const std::string& category, double at) {
    // Run-out rows are cleared here only when the map is full, so an ordinary opening needs no
    // scan. A name that still has a row skips the limit, because re-opening it adds no entry.
    if (m.pending.size() >= QUIET_SITE_OPEN_MOST && !m.pending.contains(apex)) {
        std::erase_if(m.pending, [&](const auto& entry) { return stale(entry.second, at); });
        if (m.pending.size() >= QUIET_SITE_OPEN_MOST) {
            ++m.counts.refused;
            return false;
        }
    }
    m.pending[apex] = {.at = at, .category = category, .seen = host};
    m.unsaved = true;
    // The ask stands either way: a full queue costs the notice, and the card list still shows the
    // name.
    if (m.notices.size() < QUIET_SITE_NOTICES_MOST)
        m.notices.push_back(apex);
    else
        ++m.counts.notices_dropped;
    return true;
}

// The shared part of Continue and Block: stores the word and closes the ask in one locked step,
// then saves. `line` is left for the caller to fill.
QuietSiteChoice choose(std::string_view host, std::string_view word) {
    const std::string name = normal(host);
    const std::string apex = quiet_site_apex(name);
    if (apex.empty()) return {.ok = false, .error = std::string(NEED_SITE_NAME)};
    {
        Held m;
        m->decisions[apex] = std::string(word);
        m->pending.erase(apex);
        // Keys read from the state file are normalised but not cut to the registrable name, so a
        // row may also sit under the host itself.
        m->pending.erase(name);
    }
    save_memory();
    return {.ok = true, .domain = apex, .decision = std::string(word)};
}

}  // namespace

Json QuietSiteCard::to_json() const {
    return {{"id", id},
            {"kind", "quiet_site"},
            {"hold_class", "site"},
            {"domain", domain},
            {"host", domain},
            {"category", category},
            {"headline", QUIET_SITE_HEADLINE},
            {"plain", plain},
            {"cta_primary", "Continue"},
            {"cta_secondary", "Block"},
            {"at", at}};
}

Json QuietSiteChoice::to_json() const {
    if (!ok) return {{"ok", false}, {"error", error}};
    return {{"ok", true}, {"domain", domain}, {"decision", decision}, {"line", line}};
}

trackers::QuietSiteAnswer consider_quiet_site(std::string_view host, std::string_view category) {
    const std::string kind = ask_category(category);
    const std::string name = normal(host);
    // Categories that no answer may change leave before the stored answers are read, so a stored
    // "continue" cannot release them.
    if (name.empty() || !answer_applies(kind)) return {"starve", kind};
    {
        Held m;
        if (const std::optional<std::string> decided = decision_in(*m, name))
            return *decided == CONTINUE ? trackers::QuietSiteAnswer{"continue", ""}
                                        : trackers::QuietSiteAnswer{"block", kind};
    }
    // The shape and name tests run without the lock: most starved names end here.
    if (!looks_legit_site(name, kind)) return {"starve", kind};
    const std::string apex = quiet_site_apex(name);
    if (apex.empty()) return {"starve", kind};
    {
        Held m;
        const double at = now();
        // The lock was free during the shape tests, so the row is looked up only now. When two
        // threads ask about the same new name, the second finds the first one's ask and queues no
        // second notice.
        const auto row = m->pending.find(apex);
        // The opening time is not renewed, so a name that is looked up constantly still runs out
        // on schedule.
        if (row != m->pending.end() && !stale(row->second, at)) return {"ask", ""};
        if (!open_ask(*m, apex, name, kind, at)) return {"starve", kind};
    }
    request_flush();
    return {"ask", ""};
}

std::vector<QuietSiteCard> list_quiet_sites() {
    std::vector<QuietSiteCard> cards;
    bool dropped = false;
    {
        Held m;
        const double at = now();
        dropped = std::erase_if(m->pending,
                                [&](const auto& entry) { return stale(entry.second, at); }) > 0;
        for (const auto& [name, row] : m->pending)
            cards.push_back({.id = "quiet-site:" + name,
                             .domain = name,
                             .category = row.category.empty() ? "tracker" : row.category,
                             .plain = plain_for(name),
                             .at = row.at});
    }
    // The map yields the names in alphabetical order, and a stable sort keeps that order among
    // asks with equal times.
    std::stable_sort(cards.begin(), cards.end(),
                     [](const QuietSiteCard& a, const QuietSiteCard& b) { return a.at > b.at; });
    // Without a purge nothing has changed, so a plain listing writes no file.
    if (dropped) save_memory();
    return cards;
}

std::optional<std::string> quiet_site_decision(std::string_view host) {
    const std::string name = normal(host);
    if (name.empty()) return std::nullopt;
    Held m;
    return decision_in(*m, name);
}

QuietSiteChoice choose_continue(std::string_view host, trackers::BlocklistManager* lists) {
    // The answer is stored and saved before the two list changes below. Each of those is attempted
    // separately, so a failure in one does not undo the answer or keep the other from running.
    QuietSiteChoice choice = choose(host, CONTINUE);
    if (!choice.ok) return choice;
    const std::string& name = choice.domain;
    hook::attempt({LOGGER, "never-starve", name},
                  [&] { trackers::never_starve_host(name, "quiet_site_continue"); });
    // An approval outranks every list: a name the lists hold as a threat is not approved.
    if (lists != nullptr) {
        hook::attempt({LOGGER, "approval", name}, [&] {
            if (!lists->listed_as_threat(name)) lists->approve_site(name);
        });
    }
    choice.line = name + " can load. Kiv still watches fake links.";
    return choice;
}

QuietSiteChoice choose_block(std::string_view host) {
    QuietSiteChoice choice = choose(host, BLOCK);
    if (choice.ok) choice.line = "Kiv will keep starving " + choice.domain + ".";
    return choice;
}

// A copy taken under the lock; the counts are not part of what is saved, so they start at zero
// with each run.
QuietSiteCounts quiet_site_counts() {
    Held m;
    return m->counts;
}

// Constructing the `Held` is the whole job, since its constructor does the loading.
void load_quiet_sites() { Held m; }

// Applies to flushes requested from now on; a job already handed over stays with the executor that
// got it.
void use_quiet_site_executor(std::function<void(std::function<void()>)> post) {
    Held m;
    m->post = std::move(post);
}

}  // namespace kiv::act
