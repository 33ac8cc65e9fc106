#include "core/sense/brands/brand_tail.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/sense/brands/site_guard.h"
#include "core/trackers/verdict/host_labels.h"
#include "core/trackers/verdict/safe_tails.h"
#include "platform/atomic_file.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;

// The state file is outside input: a hand-edited list of any length must not grow the set past
// this. The list is newest first, so the newest hosts are the ones kept.
constexpr std::size_t LEARNED_TAILS_MAX = 4000;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a broken escape stays as written. "+" stays a plus: this is a host,
// not a form.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Another process (or a hand edit) may change the state file: its change time is looked at no
// more often than this. Kiv's own writes are seen at once through `persist::state_writes`.
constexpr auto RELOOK_EVERY = std::chrono::seconds(1);

// The trusted money hosts as last read, with the state file's path and change time they were
// read at (no time when the file was missing), and when and after how many of Kiv's own writes
// the file was last looked at.
struct LearnedTails {
    std::mutex mutex;
    bool filled = false;
    fs::path path;
    std::optional<fs::file_time_type> changed;
    std::uint64_t writes = 0;
    std::chrono::steady_clock::time_point looked;
    std::unordered_set<std::string> hosts;
};

LearnedTails& learned() {
    static LearnedTails tails;
    return tails;
}

// Reads the hosts again when the file changed, or always after Kiv's own write: two writes
// within one tick of the file system's clock leave the same change time. Caller holds the mutex.
void reread_if_changed(LearnedTails& tails, const fs::path& path, bool own_write) {
    const std::optional<fs::file_time_type> changed = modified_time(path);
    if (!own_write && tails.filled && tails.path == path && tails.changed == changed) return;
    try {
        std::unordered_set<std::string> hosts;
        const Json listed = persist::get(persist::state::TRUSTED_MONEY_HOSTS);
        if (listed.is_array()) {
            for (const Json& entry : listed) {
                if (hosts.size() >= LEARNED_TAILS_MAX) break;
                if (!entry.is_string()) continue;
                std::string name = guard_norm(entry.get<std::string>());
                if (!name.empty()) hosts.insert(std::move(name));
            }
        }
        tails.hosts = std::move(hosts);
        tails.filled = true;
        tails.path = path;
        tails.changed = changed;
    } catch (const std::exception& failure) {
        // The cache stays as it was; the next look tries again.
        kiv::log::get("site_guard")->debug("Trusted money hosts unreadable: {}", failure.what());
    }
}

// Gives true when `host` (guard form) is or lies under a trusted money host.
bool under_learned_tail(std::string_view host) {
    LearnedTails& tails = learned();
    const fs::path path = persist::state_path();
    const std::uint64_t writes = persist::state_writes();
    const auto now = steady_now();
    std::lock_guard lock(tails.mutex);
    const bool own_write = tails.writes != writes;
    if (!tails.filled || tails.path != path || own_write || now - tails.looked >= RELOOK_EVERY) {
        tails.writes = writes;
        tails.looked = now;
        reread_if_changed(tails, path, own_write);
    }
    if (tails.hosts.empty()) return false;
    return for_each_suffix(
        host, [&](std::string_view suffix) { return tails.hosts.contains(std::string(suffix)); });
}

}  // namespace

std::string guard_norm(std::string_view host) {
    std::string name(trim_view(host));
    if (name.find('%') != std::string::npos) name = percent_decoded(name);
    name = to_lower_ascii(trim_view(name));
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    if (name.starts_with("www.")) name.erase(0, 4);
    return name;
}

bool brand_tail(std::string_view host) {
    const std::string name = guard_norm(host);
    if (!trackers::has_host_labels(name)) return false;
    return trackers::under_safe_tail(name) || under_learned_tail(name);
}

}  // namespace kiv::sense
