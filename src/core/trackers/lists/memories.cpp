// The cloak memory (hosts found hiding a tracker behind another name, kept 7 days) and the
// attack memory (hosts that reached for malware or mining infrastructure, kept 30 days). Each
// change publishes new sets under the change lock and, once the lock is released, rewrites its
// file through a temporary sibling (and a remembered cloak appends to the compact set's edit
// log); the memory files' writers keep the latest change on disk.
#include <algorithm>

#include "common/clock.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/blocklist_manager_state.h"
#include "core/trackers/lists/memory_file.h"
#include "core/trackers/pac/allow_through.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

auto logger() { return log::get("blocklist"); }

// Drops expired rows, then, when the map is full and `incoming` is new, the row that expires
// soonest.
template <class Row>
void make_room(std::map<std::string, Row>& rows, const std::string& incoming, double at) {
    std::erase_if(rows, [at](const auto& entry) { return entry.second.until <= at; });
    if (rows.size() < MEMORY_ROW_CAP || rows.contains(incoming)) return;
    const auto soonest = std::min_element(
        rows.begin(), rows.end(),
        [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
    rows.erase(soonest);
}

// One writer a file for the whole process, as the files are.
MemoryFile& cloak_file() {
    static MemoryFile file;
    return file;
}

MemoryFile& attack_file() {
    static MemoryFile file;
    return file;
}

void write_memory(MemoryFile& file, const std::filesystem::path& path, const MemoryText& text) {
    const Status written = file.write(path, text);
    if (!written.ok())
        logger()->debug("{} not written: {}", path.filename().string(), written.detail);
}

}  // namespace

void BlocklistManager::load_cloak_file() {
    const auto text = read_file(cloaked_remember_path());
    if (!text) return;
    for (auto& [host, row] : parse_cloak_file(*text, now())) model_->cloaks[host] = std::move(row);
}

void BlocklistManager::load_attack_file() {
    const auto text = read_file(attack_remember_path());
    if (!text) return;
    for (auto& [host, row] : parse_attack_file(*text, now()))
        model_->attacks[host] = std::move(row);
}

void BlocklistManager::remember_cloak(std::string_view hostname, std::string_view category,
                                      std::optional<double> lifetime_seconds) {
    const NormalHost normal(hostname);
    const std::string name(normal.view());
    if (name.empty() || is_login_host(name)) return;
    std::string word = to_lower_ascii(trim_view(category));
    if (word.empty()) word = "tracker";
    {
        const QueuedEditsWriter write_log_after_unlock;
        MemoryText text;
        {
            std::lock_guard lock(change_mu_);
            Model& model = *model_;
            if (model.approved.contains(name)) return;
            const double at = now();
            const bool short_lived = lifetime_seconds && *lifetime_seconds < CLOAK_REMEMBER_SECONDS;
            double until =
                at + (short_lived ? std::max(0.0, *lifetime_seconds) : CLOAK_REMEMBER_SECONDS);
            make_room(model.cloaks, name, at);
            if (const auto kept = model.cloaks.find(name); kept != model.cloaks.end())
                until = std::max(until, kept->second.until);
            model.cloaks[name] = CloakRow{until, word};
            text = cloak_file().stamp(cloak_file_text(model.cloaks));
            // The compact set drops a name only when it is rebuilt: a short-lived cloak is
            // judged by its row alone.
            if (!short_lived) kivset_edit('+', name);
            publish_small();
            publish_kivset();
        }
        write_memory(cloak_file(), cloaked_remember_path(), text);
    }
    // The next PAC rebuild takes the host.
    hook::attempt({"blocklist", "After remembering a cloak"},
                  [] { trackers::rebuild_served_pac(); });
}

void BlocklistManager::remember_attack(std::string_view hostname, std::string_view category) {
    const NormalHost normal(hostname);
    const std::string name(normal.view());
    if (name.empty() || is_login_host(name)) return;
    std::string word = to_lower_ascii(trim_view(category));
    if (word != "miner") word = "malware";
    MemoryText text;
    {
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        if (model.approved.contains(name)) return;
        const double at = now();
        make_room(model.attacks, name, at);
        model.attacks[name] = AttackRow{at + ATTACK_REMEMBER_SECONDS, word};
        text = attack_file().stamp(attack_file_text(model.attacks));
        // Into the set as well, so names under the host match until that set is next replaced.
        (word == "miner" ? model.attack_miner : model.attack_malware).insert(name);
        publish_small();
    }
    write_memory(attack_file(), attack_remember_path(), text);
}

std::size_t BlocklistManager::clear_attacks() {
    std::size_t count = 0;
    MemoryText text;
    {
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        count = model.attacks.size();
        model.attacks.clear();
        text = attack_file().stamp(attack_file_text(model.attacks));
        publish_small();
    }
    write_memory(attack_file(), attack_remember_path(), text);
    return count;
}

std::size_t BlocklistManager::clear_cloaks() {
    std::size_t count = 0;
    MemoryText text;
    {
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        count = model.cloaks.size();
        model.cloaks.clear();
        text = cloak_file().stamp(cloak_file_text(model.cloaks));
        publish_small();
    }
    write_memory(cloak_file(), cloaked_remember_path(), text);
    // The next PAC rebuild leaves the hosts out.
    hook::attempt({"blocklist", "After clearing the cloaks"},
                  [] { trackers::rebuild_served_pac(); });
    return count;
}

std::size_t BlocklistManager::attack_count() const {
    const std::shared_ptr<const Snapshot> snap = snapshot();
    const double at = now();
    return static_cast<std::size_t>(
        std::count_if(snap->attacks->rows().begin(), snap->attacks->rows().end(),
                      [at](const auto& row) { return row.value.until > at; }));
}

std::map<std::string, CloakRow> BlocklistManager::cloak_memory() const {
    std::lock_guard lock(change_mu_);
    return model_->cloaks;
}

std::map<std::string, AttackRow> BlocklistManager::attack_memory() const {
    std::lock_guard lock(change_mu_);
    return model_->attacks;
}

}  // namespace kiv::trackers
