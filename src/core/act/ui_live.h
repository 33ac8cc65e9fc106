// The revision stamp of the UI page files and the watcher that tells listeners when it changes,
// so an open page can reload itself. Any thread: the revision, the roots and the listener list
// sit behind one lock; listeners run on the watcher thread "kiv-ui-live", over a copy of the
// list, never under the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::act::ui_live {

inline constexpr double WATCH_INTERVAL = 0.7;

// The folders and files watched: the UI folder under the resource root unless replaced.
std::vector<std::filesystem::path> watched_roots();
void set_watched_roots(std::vector<std::filesystem::path> roots);

// "count-newestMtimeNs" of the files under `roots` now (skipping caches, editor files, hidden
// files); a root that cannot be read adds nothing.
std::string fingerprint(const std::vector<std::filesystem::path>& roots);
std::string fingerprint();

std::string revision();  // "0" before the first scan
std::string refresh();   // takes a fingerprint now and stores it as the revision

// Every src="/static/..." and href='/static/...' link carries "?live=REV" in place of its query,
// and the live-reload script is added before </body> unless the page loads it already. An
// empty `rev` stamps the current revision.
std::string stamp_html(std::string_view page, std::string_view rev = {});

using Listener = std::function<void(const std::string& revision)>;
using ListenerId = std::uint64_t;
ListenerId add_listener(Listener listener);  // 0, and nothing added, for an empty listener
void remove_listener(ListenerId id);

// One watcher step: takes a fingerprint and, when it differs from the revision, stores it, logs
// it and calls every listener. True when the revision changed. The watcher calls it each
// interval; tests call it in place of waiting.
bool check_for_change();

// Refreshes the revision at once and starts the watcher unless it runs.
void start();
// Asks the watcher to end; it ends within one interval.
void stop();

}  // namespace kiv::act::ui_live
