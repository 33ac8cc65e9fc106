/*
 * Detects changes to the UI files by comparing a cheap fingerprint, a file count and the newest
 * modification time, with the stored revision. start stores a first revision and launches one
 * detached watcher, which calls check_for_change each interval until the generation it was given
 * is out of date. stamp_html writes the same revision into page links, so a changed file gets a
 * new URL. The shared state sits behind one lock, which is released before disk scans and listener
 * calls.
 */
#include "core/act/ui_live.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "platform/thread_name.h"

namespace kiv::act::ui_live {
namespace {
namespace fs = std::filesystem;

auto log() { return kiv::log::get("ui_live"); }

constexpr std::array<std::string_view, 3> SKIPPED_FOLDERS{"node_modules", ".git", "__pycache__"};
constexpr std::array<std::string_view, 5> SKIPPED_ENDINGS{".map", ".tmp", ".swp", ".pyc", ".pyo"};

struct Watch {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<fs::path> roots;
    bool roots_set = false;
    std::string revision = "0";
    std::vector<std::pair<ListenerId, Listener>> listeners;
    // Starts at 1 because add_listener returns 0 for an empty listener.
    ListenerId next_id = 1;
    // A watcher runs while its generation is the current one; stop and a new start move it on.
    std::uint64_t generation = 0;
    bool running = false;
};

// Never destroyed: a watcher thread may still be asleep when the process ends.
Watch& watch() {
    static Watch* instance = new Watch();
    return *instance;
}

bool skipped_folder(const fs::path& name) {
    const std::string lower = to_lower_ascii(name.string());
    return std::find(SKIPPED_FOLDERS.begin(), SKIPPED_FOLDERS.end(), lower) !=
           SKIPPED_FOLDERS.end();
}

// Tests each folder of the path, those above the watched root included, so a root inside a folder
// named .git adds nothing. "app.js.map" is skipped for its ending, ".env" for its leading dot.
bool skipped_file(const fs::path& path) {
    for (const fs::path& part : path.parent_path()) {
        if (skipped_folder(part)) return true;
    }
    const std::string name = path.filename().string();
    if (name.starts_with('.')) return true;
    const std::string lower = to_lower_ascii(name);
    return std::any_of(SKIPPED_ENDINGS.begin(), SKIPPED_ENDINGS.end(),
                       [&](std::string_view end) { return lower.ends_with(end); });
}

// Modification time in nanoseconds since 1970, or nullopt when it cannot be read.
std::optional<std::int64_t> modified_ns(const fs::path& path) {
    const std::optional<fs::file_time_type> written = modified_time(path);
    if (!written) return std::nullopt;
    // The file clock's epoch is left to the implementation, so the time is moved to the system
    // clock before it is counted from 1970.
    const auto system = std::chrono::file_clock::to_sys(*written);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count();
}

void add_file(const fs::path& path, std::int64_t& count, std::int64_t& newest) {
    if (skipped_file(path)) return;
    const auto time = modified_ns(path);
    // A file whose time cannot be read is left out of the count too, so both numbers describe the
    // same set of files.
    if (!time) return;
    ++count;
    newest = std::max(newest, *time);
}

void add_folder(const fs::path& root, std::int64_t& count, std::int64_t& newest) {
    std::error_code ec;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk but keeps what was counted up to then. A root that cannot be opened
    // sets ec at once, and the body does not run.
    for (const fs::recursive_directory_iterator end; !ec && walk != end; walk.increment(ec)) {
        const fs::directory_entry& entry = *walk;
        std::error_code kind;
        if (entry.is_directory(kind)) {
            // Has to happen before the loop's increment, which would otherwise step into the
            // folder and visit its whole subtree.
            if (skipped_folder(entry.path().filename())) walk.disable_recursion_pending();
            continue;
        }
        if (entry.is_regular_file(kind)) add_file(entry.path(), count, newest);
    }
}

fs::path default_root() { return core::resource_root() / "dashboard" / "static"; }

void call_listeners(const std::string& rev) {
    std::vector<std::pair<ListenerId, Listener>> copy;
    {
        std::lock_guard guard(watch().lock);
        // Calling a copy outside the lock lets a listener add or remove listeners without
        // deadlock. The price is that a listener removed after this point may still get this one
        // call.
        copy = watch().listeners;
    }
    for (const auto& [id, listener] : copy) {
        try {
            listener(rev);
        } catch (const std::exception& e) {
            log()->debug("ui live listener failed: {}", e.what());
        }
    }
}

void run_watcher(std::uint64_t generation) {
    platform::set_thread_name("kiv-ui-live");
    Watch& w = watch();
    for (;;) {
        {
            std::unique_lock guard(w.lock);
            const auto interval = std::chrono::duration<double>(WATCH_INTERVAL);
            // The predicate makes spurious wakes go back to sleep, while stop ends the wait at
            // once by moving the generation on.
            w.wake.wait_for(guard, interval, [&] { return w.generation != generation; });
            if (w.generation != generation) return;
        }
        check_for_change();
    }
}

}  // namespace

std::vector<fs::path> watched_roots() {
    {
        std::lock_guard guard(watch().lock);
        if (watch().roots_set) return watch().roots;
    }
    return {default_root()};
}

void set_watched_roots(std::vector<fs::path> roots) {
    std::lock_guard guard(watch().lock);
    watch().roots = std::move(roots);
    watch().roots_set = true;
}

// Both numbers are needed: an edit raises the newest time, while deleting an older file changes
// only the count. Three files with newest time 500 give "3-500"; removing an older one gives
// "2-500". Without readable files the result is "0-0", which still differs from the initial
// revision "0".
std::string fingerprint(const std::vector<fs::path>& roots) {
    std::int64_t count = 0;
    std::int64_t newest = 0;
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (fs::is_regular_file(root, ec))
            add_file(root, count, newest);
        else if (fs::is_directory(root, ec))
            add_folder(root, count, newest);
    }
    return std::to_string(count) + "-" + std::to_string(newest);
}

std::string fingerprint() { return fingerprint(watched_roots()); }

std::string revision() {
    std::lock_guard guard(watch().lock);
    return watch().revision;
}

std::string refresh() {
    // Taken before the lock, since watched_roots locks the same mutex and the disk scan would hold
    // up other callers.
    std::string rev = fingerprint();
    std::lock_guard guard(watch().lock);
    watch().revision = rev;
    return rev;
}

// Copies the page in one pass and rewrites only quoted /static/ links. With rev "3-500",
// href="/static/a.css?v=2" becomes href="/static/a.css?live=3-500". The match is on plain text,
// not on parsed HTML, so any attribute whose name ends in src or href is treated the same way.
std::string stamp_html(std::string_view page, std::string_view rev) {
    const std::string mark = !rev.empty() ? std::string(rev) : revision();
    std::string out;
    out.reserve(page.size() + 128);
    std::size_t at = 0;
    while (at < page.size()) {
        std::size_t name_end = std::string_view::npos;
        for (std::string_view name : {"src=", "href="}) {
            if (page.substr(at, name.size()) == name) name_end = at + name.size();
        }
        const bool quoted = name_end != std::string_view::npos && name_end < page.size() &&
                            (page[name_end] == '"' || page[name_end] == '\'');
        if (!quoted) {
            out += page[at++];
            continue;
        }
        const char quote = page[name_end];
        const std::size_t value_start = name_end + 1;
        const std::size_t value_end = page.find(quote, value_start);
        const std::string_view value = value_end == std::string_view::npos
                                           ? std::string_view()
                                           : page.substr(value_start, value_end - value_start);
        const bool ours = value_end != std::string_view::npos && value.starts_with("/static/") &&
                          value.find_first_of("\"'") == std::string_view::npos;
        // Another address, or a value whose closing quote is missing, is copied unchanged: only
        // the text through the opening quote is consumed here, and scanning resumes inside the
        // value.
        if (!ours) {
            out += page.substr(at, value_start - at);
            at = value_start;
            continue;
        }
        out += page.substr(at, value_start - at);
        // Without a '?' find gives npos, and substr then takes the whole value.
        out += value.substr(0, value.find('?'));
        out += "?live=" + mark;
        out += quote;
        at = value_end + 1;
    }
    // Searches the stamped output for the script's name, so a page that loads it already does not
    // get it twice.
    if (out.find("ui-live.js") != std::string::npos) return out;
    const std::string script =
        "<script src=\"/static/js/ui-live.js?live=" + mark + "\" defer></script>";
    const std::size_t body_end = out.find("</body>");
    if (body_end == std::string::npos) return out + script;
    out.insert(body_end, script + "\n");
    return out;
}

ListenerId add_listener(Listener listener) {
    if (!listener) return 0;
    std::lock_guard guard(watch().lock);
    const ListenerId id = watch().next_id++;
    watch().listeners.emplace_back(id, std::move(listener));
    return id;
}

void remove_listener(ListenerId id) {
    std::lock_guard guard(watch().lock);
    std::erase_if(watch().listeners, [id](const auto& entry) { return entry.first == id; });
}

bool check_for_change() {
    std::string rev = fingerprint();
    {
        std::lock_guard guard(watch().lock);
        // Comparing and storing under one lock means that of two callers who found the same new
        // fingerprint, only one announces it.
        if (rev == watch().revision) return false;
        watch().revision = rev;
    }
    log()->info("UI changed — live reload {}", rev);
    call_listeners(rev);
    return true;
}

void start() {
    // Comes before the watcher starts, so its first step compares with a real fingerprint; against
    // the initial "0" it would report a change that did not happen.
    refresh();
    std::lock_guard guard(watch().lock);
    Watch& w = watch();
    if (w.running) return;
    w.running = true;
    // The thread keeps the generation of its start. After start, stop, start, the first watcher
    // holds 0 and the second 1, so the first ends even if it was still scanning when the second
    // began.
    std::thread(run_watcher, w.generation).detach();
}

void stop() {
    {
        std::lock_guard guard(watch().lock);
        ++watch().generation;
        // Cleared here, not by the watcher, so a start may follow at once without waiting for the
        // old thread to end.
        watch().running = false;
    }
    watch().wake.notify_all();
}

}  // namespace kiv::act::ui_live
