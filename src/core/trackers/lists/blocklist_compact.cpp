// The list manager's compact host set: binding the saved set (compact.kivset with its edit log)
// at start, the edits laid over it as rules and memories change, and the rebuild from the
// lists. Look-ups on the bound set are part of the list verdict (blocklist_manager.cpp).
#include "common/clock.h"
#include "common/logging.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/blocklist_manager_state.h"
#include "core/trackers/lists/builtin_trackers.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"

namespace kiv::trackers {
namespace {

auto logger() { return log::get("blocklist"); }

// Appends the hashes of `set` with `edits` laid over it (removed ones left out, added ones put in).
void append_with_edits(const Kivset& set, const KivsetEdits& edits,
                       std::vector<std::uint64_t>& hashes) {
    for (const std::uint64_t hash : set.hashes()) {
        bool added = true;
        edit_for(edits, hash, added);
        if (added) hashes.push_back(hash);
    }
    for (const auto& [hash, added] : edits) {
        if (added) hashes.push_back(hash);
    }
}

}  // namespace

void BlocklistManager::publish_kivset() {
    auto edits =
        std::make_shared<KivsetEdits>(model_->kivset_edits.begin(), model_->kivset_edits.end());
    update_snapshot([&](Snapshot& next) {
        next.kivset = model_->kivset;
        next.kivset_edits = std::move(edits);
    });
}

void BlocklistManager::kivset_edit(char op, std::string_view name) {
    Model& model = *model_;
    const auto hash = dotted_host_hash(name);
    if (!hash || !model.kivset) return;
    const bool added = op == '+';
    model.kivset_edits[*hash] = added;
    model.kivset_journal.push_back({++model.edit_seq, *hash, added, std::string(name)});
    // Written by the caller's QueuedEditsWriter once the change lock is released.
    const Status queued = queue_edit(op, name);
    if (!queued.ok()) logger()->debug("kivset edit not logged: {}", queued.detail);
    // Fold a long run of edits into a new set, so look-ups stay a plain search.
    if (model.kivset_edits.size() > 4096) {
        auto folded = std::make_shared<Kivset>(*model.kivset);
        for (const auto& [edit_hash, edit_added] : model.kivset_edits) {
            if (edit_added)
                folded->add(edit_hash);
            else
                folded->remove(edit_hash);
        }
        model.kivset = std::move(folded);
        model.kivset_edits.clear();
    }
}

void BlocklistManager::bind_built_kivset(std::shared_ptr<const Kivset> set, std::uint64_t since) {
    Model& model = *model_;
    std::vector<KivsetEdit> later;
    for (KivsetEdit& edit : model.kivset_journal) {
        if (edit.seq > since) later.push_back(std::move(edit));
    }
    model.kivset = std::move(set);
    model.kivset_edits.clear();
    for (const KivsetEdit& edit : later) model.kivset_edits[edit.hash] = edit.added;
    model.kivset_journal = std::move(later);
    publish_kivset();
}

KivsetRebuild BlocklistManager::rebuild_kivset(bool persist) {
    std::lock_guard build(build_mu_);
    std::shared_ptr<const Snapshot> snap;
    std::uint64_t since = 0;
    std::shared_ptr<const Kivset> kept;  // the bound set, when the rebuild may not replace it
    KivsetEdits kept_edits;
    {
        std::lock_guard lock(change_mu_);
        snap = snapshot();
        since = model_->edit_seq;
        // A saved set is replaced only by lists that all loaded: a failed or absent source leaves
        // the lists holding part of what the set blocks (at first only the built-in names). Then
        // the rebuild binds the union of both and saves nothing, so the file stays as it was; a
        // name only leaves a saved set through a load that succeeded.
        if (model_->kivset_saved && !(model_->tracker_ok && model_->malware_ok)) {
            kept = model_->kivset;
            kept_edits.assign(model_->kivset_edits.begin(), model_->kivset_edits.end());
        }
    }
    // Built from the snapshot with no lock held; edits made meanwhile are laid over it below.
    const HostIndex& small = *snap->small;
    const bool approvals = small.holds(KIND_APPROVED);
    std::vector<std::uint64_t> hashes;
    hashes.reserve(snap->lists->size() + small.size() + 16 +
                   (kept ? kept->size() + kept_edits.size() : 0));
    const auto collect = [&](std::string_view name) {
        if (is_fixed_name(name, LOGIN_ALLOW_HOSTS)) return;
        // One suffix test per name against the approvals, not one sweep per approval.
        if (approvals) {
            const HostSuffixes suffixes(name);
            for (std::size_t i = 0; i < suffixes.size(); ++i) {
                if (small.find(suffixes.name(i), suffixes.key(i)) & KIND_APPROVED) return;
            }
        }
        if (const auto hash = dotted_host_hash(name)) hashes.push_back(*hash);
    };
    snap->lists->walk([&](std::string_view name, std::uint8_t) {
        collect(name);
        return false;
    });
    const double at = now();
    small.walk([&](std::string_view name, std::uint8_t kinds) {
        if (kinds & (KIND_CUSTOM | KIND_MALWARE | KIND_MINER)) {
            collect(name);
        } else if (kinds & KIND_CLOAK) {
            const CloakRow* row = snap->cloaks->find(name);
            if (row != nullptr && row->until > at) collect(name);  // expired cloaks stay out
        }
        return false;
    });
    if (kept) {
        append_with_edits(*kept, kept_edits, hashes);
        logger()->info("Block lists not all loaded: the compact set keeps its {} names",
                       kept->size());
    }
    auto built = std::make_shared<const Kivset>(std::move(hashes));
    const bool saving = persist && !kept;
    const Status saved = saving ? built->save() : Status::success();
    if (!saved.ok()) logger()->debug("kivset save failed: {}", saved.detail);

    const QueuedEditsWriter write_log_after_unlock;
    std::lock_guard lock(change_mu_);
    bind_built_kivset(built, since);
    if (saving && saved.ok()) {
        model_->kivset_saved = true;
        // The saved file holds everything but the edits made while it was built: keep those.
        // Queued under the lock, so edits made after the bind are appended after the rewrite.
        std::vector<std::pair<char, std::string>> unsaved;
        for (const KivsetEdit& edit : model_->kivset_journal)
            unsaved.emplace_back(edit.added ? '+' : '-', edit.name);
        queue_edit_log_rewrite(unsaved);
    }
    KivsetRebuild outcome{.hashes = built->size(), .saved = saving && saved.ok()};
    if (persist && kept) outcome.error = "block lists not all loaded: the saved set is kept";
    if (saving && !saved.ok())
        outcome.error = "saving " + compact_path().string() + ": " + saved.detail;
    return outcome;
}

std::size_t BlocklistManager::bind_kivset() {
    std::lock_guard build(build_mu_);
    return bind_kivset_building();
}

std::size_t BlocklistManager::bind_kivset_building() {
    std::uint64_t since = 0;
    {
        std::lock_guard lock(change_mu_);
        since = model_->edit_seq;
    }
    std::optional<Kivset> saved = load_saved();
    const bool saved_names = saved && !saved->empty();
    Kivset set = std::move(saved).value_or(Kivset());
    replay_edit_log(set);
    load_miner_list_building();
    std::lock_guard lock(change_mu_);
    model_->kivset_saved = saved_names;
    load_rule_files();
    load_cloak_file();
    if (set.empty()) {
        std::vector<std::string_view> fallback(BUILTIN_TRACKER_HOSTS.begin(),
                                               BUILTIN_TRACKER_HOSTS.end());
        fallback.insert(fallback.end(), SEED_TRACKERS.begin(), SEED_TRACKERS.end());
        set = build_from_hosts(fallback);
    }
    for (const std::string& site : model_->approved) set.remove_host(site);
    for (const std::string& rule : model_->custom) set.add_host(rule);
    publish_small();
    const std::size_t hashes = set.size();
    bind_built_kivset(std::make_shared<const Kivset>(std::move(set)), since);
    return hashes;
}

}  // namespace kiv::trackers
