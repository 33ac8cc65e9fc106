// The list manager: construction, publishing, the list verdict, the big sets and the switches.
// The compact set lives in blocklist_compact.cpp, the statistics in blocklist_stats.cpp, rules
// and approvals in user_rules.cpp, the memories in memories.cpp.
#include "core/trackers/lists/blocklist_manager.h"

#include <thread>
#include <utility>

#include "common/clock.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager_state.h"
#include "core/trackers/lists/builtin_trackers.h"
#include "core/trackers/lists/host_form.h"
#include "core/trackers/protection/https_stop.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"
#include "core/trackers/verdict/never_block.h"
#include "core/trackers/verdict/tracker_cloak.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "blocklist";

auto logger() { return log::get(LOGGER); }

// Each peer wrapped once: a failing collaborator counts as "no".
VerdictPeers guarded(VerdictPeers p) {
    p.session_allowed = hook::guarded(LOGGER, "session allowance", std::move(p.session_allowed));
    p.never_starved = hook::guarded(LOGGER, "never-starve test", std::move(p.never_starved));
    p.ease_live = hook::guarded(LOGGER, "live Ease test", std::move(p.ease_live));
    p.host_eased = hook::guarded(LOGGER, "Ease test", std::move(p.host_eased));
    p.quiet_site = hook::guarded(LOGGER, "quiet-site question", std::move(p.quiet_site));
    return p;
}

// An unset peer counts as "no"; calling an empty std::function would throw.
bool ask(const std::function<bool(std::string_view)>& peer, std::string_view host) {
    return peer && peer(host);
}

// A switch the settings file leaves out or sets to null keeps its fallback.
bool truth(const Json* value, bool fallback) {
    if (value == nullptr || value->is_null()) return fallback;
    return is_truthy(value);
}

// Anything but a string gives an empty word, which the constructor reads as "not set". " Deep "
// gives "deep".
std::string mode_word(const Json& value) {
    if (!value.is_string()) return {};
    return to_lower_ascii(trim_view(value.get<std::string>()));
}

// Kinds of the index entries at each suffix, probed once per verdict.
class SuffixKinds {
public:
    // Keeps references to both arguments, so it must not outlive the snapshot or the suffixes it
    // was made from.
    SuffixKinds(const HostIndex& lists, const HostSuffixes& suffixes)
        : lists_(lists), suffixes_(suffixes) {}
    // The first call probes all suffixes and later calls read the stored answers. `i` must be
    // below the number of suffixes, because the slots beyond are not filled.
    std::uint8_t at(std::size_t i) {
        if (!probed_) {
            // The slots of a big set are far apart: ask for all of them before reading any.
            for (std::size_t k = 0; k < suffixes_.size(); ++k) lists_.prefetch(suffixes_.key(k));
            for (std::size_t k = 0; k < suffixes_.size(); ++k)
                kinds_[k] = lists_.find(suffixes_.name(k), suffixes_.key(k));
            probed_ = true;
        }
        return kinds_[i];
    }
    bool any(std::uint8_t kind) {
        // An index without this kind is answered without any probe, which spares the reads into a
        // big set.
        if (!lists_.holds(kind)) return false;
        for (std::size_t i = 0; i < suffixes_.size(); ++i) {
            // An entry holds a mask of kinds, so one shared bit is enough. A listed "example.com"
            // also catches "a.example.com", whose suffixes include it.
            if (at(i) & kind) return true;
        }
        return false;
    }

private:
    const HostIndex& lists_;
    const HostSuffixes& suffixes_;
    bool probed_ = false;
    // Left uninitialised for speed of construction; meaningful once `probed_` is true.
    std::array<std::uint8_t, HostSuffixes::MAX_SUFFIXES> kinds_;
};

// The compact set's own look-up (the last eight labels, never the top label alone), with the
// edits made since it was bound laid over it.
bool kivset_blocks(const BlocklistManager::Snapshot& snap, std::string_view name,
                   const HostSuffixes& suffixes) {
    if (!snap.kivset) return false;
    // With no edits to lay over it, the set's own look-up is used directly.
    if (snap.kivset_edits->empty()) return snap.kivset->host_blocked(name);
    const std::size_t n = suffixes.size();
    if (n < 2) return false;
    // For "a.b.example.com", n is 4 and i runs from 0 to 2, so "com" alone is not tried. With a
    // limit of eight labels, ten suffixes start at i = 2, which keeps this walk in step with the
    // set's own look-up.
    for (std::size_t i = n > MAX_LABELS ? n - MAX_LABELS : 0; i + 2 <= n; ++i) {
        const std::uint64_t hash = host_hash(suffixes.name(i));
        bool added = false;
        // An edit outranks the bound set for its own suffix. A removed "a.example.com" is passed
        // over, but the walk goes on, and "example.com" still blocks the name if the set holds it.
        if (edit_for(*snap.kivset_edits, hash, added)) {
            if (added) return true;
            continue;
        }
        if (snap.kivset->contains(hash)) return true;
    }
    return false;
}

// A merged index: kinds listed in `replaced` come from `fresh`, the others from `old`, in the
// fixed order tracker, ad, malware, miner (so walks over it are repeatable).
HostIndex merged_index(
    const HostIndex& old, std::uint8_t replaced,
    const std::vector<std::pair<const std::vector<std::string>*, std::uint8_t>>& fresh) {
    // An upper bound: entries about to be replaced are still counted in old.size().
    std::size_t names = old.size();
    for (const auto& [list, kind] : fresh) names += list->size();
    HostIndex::Builder builder;
    builder.reserve(names, names * 24);
    // Goes through the kinds one by one, so a host with two kinds reaches the builder twice, once
    // for each bit.
    for (const std::uint8_t kind : {KIND_TRACKER, KIND_AD, KIND_MALWARE, KIND_MINER}) {
        if (replaced & kind) {
            for (const auto& [list, list_kind] : fresh) {
                // A list may carry several kinds. The ad list comes in as tracker and ad, and is
                // read in both passes.
                if (!(list_kind & kind)) continue;
                for (const std::string& host : *list) {
                    // Fresh names are put in normal form here, since verdicts look up normal
                    // names. Names from `old` went through this when they were first added.
                    const NormalHost normal(host);
                    builder.add(normal.view(), kind);
                }
            }
        } else {
            old.walk([&](std::string_view name, std::uint8_t kinds) {
                // Copies just the bit of this pass; the entry's other kinds are handled in their
                // own passes or replaced. Returning false keeps the walk going to the end.
                if (kinds & kind) builder.add(name, kind);
                return false;
            });
        }
    }
    return std::move(builder).build();
}

}  // namespace

// Builds a read-only map from the model's rows. Snapshots share it by pointer, so a change to the
// model needs a new map and not an edit of this one.
template <class Row>
std::shared_ptr<const HostMap<Row>> make_map(const std::map<std::string, Row>& rows) {
    std::vector<std::pair<std::string, Row>> list(rows.begin(), rows.end());
    return std::make_shared<const HostMap<Row>>(std::move(list));
}

std::shared_ptr<const HostSet> make_host_set(const std::set<std::string>& names) {
    std::vector<std::pair<std::string, NoValue>> rows;
    rows.reserve(names.size());
    for (const std::string& name : names) rows.emplace_back(name, NoValue{});
    return std::make_shared<const HostSet>(std::move(rows));
}

// Sets the switches and the mode, installs the built-in trackers and loads both memories, so
// verdicts work before the first list load. merge_lists dereferences the current snapshot's index,
// so a default Snapshot must already hold one.
BlocklistManager::BlocklistManager(const Json& settings, VerdictPeers peers)
    : peers_(guarded(std::move(peers))),
      current_(std::make_shared<const Snapshot>()),
      model_(std::make_unique<Model>()) {
    // Lock order throughout: build_mu_, then change_mu_, then publish_mu_ innermost. build_mu_ is
    // held through the binding at the end, while change_mu_ is released before it.
    std::lock_guard build(build_mu_);
    {
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        model.config = settings.is_object() ? settings : Json::object();
        const Json* categories = find_member(model.config, "categories");
        // A named object, because `switches` may refer to it for the rest of the block.
        const Json empty = Json::object();
        const Json& switches = categories != nullptr ? *categories : empty;
        model.ads_trackers_enabled = truth(find_member(switches, "ads_trackers"), true);
        model.malware_c2_enabled = truth(find_member(switches, "malware_c2"), true);
        model.custom_rules_enabled = truth(find_member(switches, "custom_rules"), true);

        // An unreadable state leaves the mode to the settings.
        std::string mode = hook::attempt(
            {LOGGER, "Reading the blocklist mode"},
            [] { return mode_word(persist::get(persist::state::BLOCKLIST_MODE)); }, std::string());
        // The saved state goes before the settings: a stored "fast" wins over a configured "deep",
        // and the settings are read when the state has no word.
        if (mode.empty()) {
            if (const Json* configured = find_member(model.config, "blocklist_mode"))
                mode = mode_word(*configured);
        }
        // Any other word means fast. An unknown word in the saved state also hides the configured
        // mode, because it is not empty.
        model.mode = (mode == "deep") ? "deep" : "fast";

        make_private_dirs(blocklists_dir());

        const std::vector<std::string> builtin(BUILTIN_TRACKER_HOSTS.begin(),
                                               BUILTIN_TRACKER_HOSTS.end());
        // These hosts block from the start, but tracker_ok is not set by them, since no feed has
        // been loaded.
        install_lists(merge_lists(KIND_TRACKER, {{&builtin, KIND_TRACKER}}));
        load_cloak_file();
        load_attack_file();
        // Comes after both memories are read, so that the published snapshot contains their rows.
        publish_small();
    }
    bind_kivset_building();
}

// Defined here because std::unique_ptr can delete Model just where the type is complete.
BlocklistManager::~BlocklistManager() = default;

// The lock covers the copy of one pointer. The caller's copy keeps the whole snapshot alive, so a
// verdict reads one consistent state while newer ones are published.
std::shared_ptr<const BlocklistManager::Snapshot> BlocklistManager::snapshot() const {
    std::lock_guard lock(publish_mu_);
    return current_;
}

void BlocklistManager::publish(std::shared_ptr<const Snapshot> next) {
    std::shared_ptr<const Snapshot> old;
    {
        // Nothing but the pointer swap happens under this lock, so readers wait a moment at most.
        std::lock_guard lock(publish_mu_);
        old = std::exchange(current_, std::move(next));
    }
    // `old` may hold the last reference to a big set: it is freed here, outside the lock. A
    // verdict that copied the pointer just before the swap would otherwise free it on the DNS
    // thread, in the middle of an answer; verdicts hold a snapshot for microseconds, so a short
    // wait lets them go first.
    for (int spins = 0; spins < 1000 && old.use_count() > 1; ++spins) std::this_thread::yield();
}

// Copies the current snapshot, applies the change to the copy and publishes it. The caller holds
// change_mu_: two changes made at once would start from the same snapshot, and the later publish
// would lose the earlier one.
void BlocklistManager::update_snapshot(const std::function<void(Snapshot&)>& change) {
    auto next = std::make_shared<Snapshot>(*snapshot());
    const Model& model = *model_;
    // The switches are taken from the model each time, so a switch change needs no work of its own
    // in `change`.
    next->ads_trackers_enabled = model.ads_trackers_enabled;
    next->malware_c2_enabled = model.malware_c2_enabled;
    next->custom_rules_enabled = model.custom_rules_enabled;
    change(*next);
    publish(std::move(next));
}

// The slow step, since it walks the whole index. The caller holds build_mu_ so that no other merge
// replaces the index between this read and the install; after construction it runs before
// change_mu_ is taken, so that short reads of the model need not wait for it.
std::shared_ptr<const HostIndex> BlocklistManager::merge_lists(
    std::uint8_t replaced,
    const std::vector<std::pair<const std::vector<std::string>*, std::uint8_t>>& fresh) const {
    return std::make_shared<const HostIndex>(merged_index(*snapshot()->lists, replaced, fresh));
}

void BlocklistManager::install_lists(std::shared_ptr<const HostIndex> lists) {
    update_snapshot([&](Snapshot& next) { next.lists = std::move(lists); });
}

// Rebuilds the small index and all its maps from the model, with change_mu_ held by the caller. An
// edit to these model sets is invisible to verdicts until this runs.
void BlocklistManager::publish_small() {
    const Model& model = *model_;
    HostIndex::Builder builder;
    for (const std::string& name : model.approved) builder.add(name, KIND_APPROVED);
    for (const std::string& name : model.custom) builder.add(name, KIND_CUSTOM);
    for (const auto& [name, row] : model.cloaks) builder.add(name, KIND_CLOAK);
    for (const auto& [name, row] : model.attacks) builder.add(name, KIND_ATTACK);
    // These hosts carry the same kinds as the big lists, so they block at once without a rebuild
    // of the big index.
    for (const std::string& name : model.attack_malware) builder.add(name, KIND_MALWARE);
    for (const std::string& name : model.attack_miner) builder.add(name, KIND_MINER);
    auto small = std::make_shared<const HostIndex>(std::move(builder).build());
    auto custom = make_host_set(model.custom);
    auto approved = make_host_set(model.approved);
    auto cloaks = make_map(model.cloaks);
    auto attacks = make_map(model.attacks);
    auto malware = make_host_set(model.attack_malware);
    auto miner = make_host_set(model.attack_miner);
    // All parts are swapped in one snapshot, so a name found in the small index has its row in the
    // map published with it.
    update_snapshot([&](Snapshot& next) {
        next.small = std::move(small);
        next.custom = std::move(custom);
        next.approved = std::move(approved);
        next.cloaks = std::move(cloaks);
        next.attacks = std::move(attacks);
        next.attack_malware = std::move(malware);
        next.attack_miner = std::move(miner);
    });
}

// ---- The list verdict ----

// The attack memory keeps exact names only.
const AttackRow* BlocklistManager::live_attack(const Snapshot& snap, std::string_view name,
                                               const HostSuffixes& suffixes) {
    // When the first suffix is not the whole name, its key belongs to a different host and cannot
    // be used for this look-up.
    if (!snap.small->holds(KIND_ATTACK) || suffixes.name(0) != name ||
        !(snap.small->find(name, suffixes.key(0)) & KIND_ATTACK))
        return nullptr;
    const AttackRow* row = snap.attacks->find(name, suffixes.key(0));
    // A row whose time is exactly now has already ended. The returned pointer leads into the
    // snapshot, so the caller must keep that alive.
    return row != nullptr && row->until > now() ? row : nullptr;
}

// The first rule that applies decides, so the order is the policy: exemptions, the person's rules,
// threats, then trackers and ads. Moving a step changes which rule wins.
BlockVerdict BlocklistManager::judge(const Snapshot& snap, std::string_view name,
                                     const HostSuffixes& suffixes) const {
    // A failing never-block test lets the walk go on.
    const auto never = [&] { return never_block(name); };
    if (hook::attempt({LOGGER, "never-block test", name}, never, false)) return {};
    SuffixKinds small(*snap.small, suffixes);
    // Approval of a parent covers its subdomains, and it stands before the threat lists, so an
    // approved host is let through even when listed as malware.
    if (small.any(KIND_APPROVED)) return {};
    if (is_login_host(name)) return {};
    if (ask(peers_.session_allowed, name)) return {};
    // Ease lets trackers, ads and the person's rules through; a threat stays starved.
    const bool eased = ease_skip_normal(name);
    // Tested ahead of the threat lists, so a host in both a custom rule and a threat list is
    // reported as "custom".
    if (!eased && snap.custom_rules_enabled && small.any(KIND_CUSTOM))
        return BlockVerdict::block("custom");

    SuffixKinds listed(*snap.lists, suffixes);
    // This one switch covers the attack memory, the miners and the malware lists together.
    if (snap.malware_c2_enabled) {
        if (const AttackRow* row = live_attack(snap, name, suffixes)) {
            return BlockVerdict::block(row->category.empty() ? "malware" : row->category);
        }
        // Miner is asked first, so a host listed as both is reported as "miner".
        if (listed.any(KIND_MINER) || small.any(KIND_MINER)) return BlockVerdict::block("miner");
        if (listed.any(KIND_MALWARE) || small.any(KIND_MALWARE))
            return BlockVerdict::block("malware");
    }
    // Placed after the threats and before the trackers: this is what keeps threats blocked on an
    // eased host.
    if (eased) return {};
    if (snap.ads_trackers_enabled) {
        if (small.any(KIND_CLOAK)) {
            const double at = now();
            for (std::size_t i = 0; i < suffixes.size(); ++i) {
                // An expired row does not end the search. If the row of "a.example.com" has run
                // out and that of "example.com" has not, the name is still blocked.
                if (!(small.at(i) & KIND_CLOAK)) continue;
                const CloakRow* row = snap.cloaks->find(suffixes.name(i), suffixes.key(i));
                if (row != nullptr && row->until > at) {
                    return BlockVerdict::block(row->category.empty() ? "tracker" : row->category);
                }
            }
        }
        // A hit in the compact set reads "tracker" whatever kind the big index holds for the host.
        if (kivset_blocks(snap, name, suffixes)) return BlockVerdict::block("tracker");
        for (std::size_t i = 0; i < suffixes.size(); ++i) {
            const std::uint8_t found = listed.at(i);
            // Ad hosts carry the tracker bit too, so ad has to be tested first or it would not be
            // reported. The longest listed suffix decides.
            if (found & KIND_AD) return BlockVerdict::block("ad");
            if (found & KIND_TRACKER) return BlockVerdict::block("tracker");
        }
        // Comes last, when no list knew the name. A throw counts as no match.
        const auto shaped = [&] { return hostname_shaped_tracker(name); };
        if (hook::attempt({LOGGER, "shape test", name}, shaped, false))
            return BlockVerdict::block("tracker");
    }
    return {};
}

BlockVerdict BlocklistManager::is_blocked(std::string_view host) const {
    // Browsing fails open.
    return hook::attempt({LOGGER, "list verdict", host}, [&]() -> BlockVerdict {
        const NormalHost normal(host);
        if (normal.empty()) return {};
        const std::shared_ptr<const Snapshot> snap = snapshot();
        // `snap` is a local copy, so the sets stay alive until the verdict is made; `normal` owns
        // the text that the suffixes view.
        return judge(*snap, normal.view(), HostSuffixes(normal.view()));
    });
}

BlocklistManager::Listing BlocklistManager::listing(std::string_view host) const {
    // Browsing fails open.
    return hook::attempt({LOGGER, "listing", host}, [&]() -> Listing {
        const NormalHost normal(host);
        if (normal.empty()) return {};
        // One snapshot serves both questions, so the approval and the verdict cannot come from
        // different states.
        const std::shared_ptr<const Snapshot> snap = snapshot();
        const HostSuffixes suffixes(normal.view());
        // Asked separately from judge, whose empty verdict does not tell an approved host from an
        // unlisted one.
        if (snap->small->holds(KIND_APPROVED)) {
            for (std::size_t i = 0; i < suffixes.size(); ++i) {
                if (snap->small->find(suffixes.name(i), suffixes.key(i)) & KIND_APPROVED)
                    return {true, {}};
            }
        }
        return {false, judge(*snap, normal.view(), suffixes)};
    });
}

std::vector<std::string> BlocklistManager::host_variants(std::string_view host) {
    return suffixes(host);
}

bool BlocklistManager::ease_skip(std::string_view host) const {
    const NormalHost normal(host);
    return !normal.empty() && ease_skip_normal(normal.view());
}

// Either peer is enough. `name` must already be in normal form; ease_skip above is the entry for
// raw hosts.
bool BlocklistManager::ease_skip_normal(std::string_view name) const {
    return ask(peers_.never_starved, name) || ask(peers_.ease_live, name);
}

// Answers what the lists say and not whether the host would be blocked: the switches, approvals
// and Ease play no part.
bool BlocklistManager::listed_as_threat(std::string_view host) const {
    const NormalHost normal(host);
    if (normal.empty()) return false;
    const std::shared_ptr<const Snapshot> snap = snapshot();
    const HostSuffixes suffixes(normal.view());
    if (live_attack(*snap, normal.view(), suffixes) != nullptr) return true;
    SuffixKinds small(*snap->small, suffixes);
    SuffixKinds listed(*snap->lists, suffixes);
    // Each question stops at the first hit, and an index that holds none of the asked kinds is not
    // probed at all.
    return listed.any(KIND_MINER) || small.any(KIND_MINER) || listed.any(KIND_MALWARE) ||
           small.any(KIND_MALWARE);
}

bool BlocklistManager::is_approved(std::string_view host) const {
    const NormalHost normal(host);
    if (normal.empty()) return false;
    const std::shared_ptr<const Snapshot> snap = snapshot();
    // With no approvals, the suffixes need not be worked out.
    if (!snap->small->holds(KIND_APPROVED)) return false;
    const HostSuffixes suffixes(normal.view());
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
        if (snap->small->find(suffixes.name(i), suffixes.key(i)) & KIND_APPROVED) return true;
    }
    return false;
}

bool BlocklistManager::compact_set_blocks(std::string_view host) const {
    const NormalHost normal(host);
    if (normal.empty()) return false;
    // The temporary snapshot lives until the whole return expression is done, so the reference
    // into it stays valid for the call.
    return kivset_blocks(*snapshot(), normal.view(), HostSuffixes(normal.view()));
}

// ---- The big sets ----

void BlocklistManager::replace_tracker_sets(const std::vector<std::string>& trackers,
                                            const std::vector<std::string>& ads, bool from_feeds) {
    std::lock_guard build(build_mu_);
    auto lists = ads.empty()
                     ? merge_lists(KIND_TRACKER, {{&trackers, KIND_TRACKER}})
                     : merge_lists(KIND_TRACKER | KIND_AD,
                                   {{&trackers, KIND_TRACKER}, {&ads, KIND_TRACKER | KIND_AD}});
    // Read before the index is moved into the snapshot below, which leaves `lists` empty.
    const std::size_t size = lists->count(KIND_TRACKER);
    std::lock_guard lock(change_mu_);
    install_lists(std::move(lists));
    Model& model = *model_;
    model.tracker_fed = from_feeds;
    // Seeds given with `from_feeds` false still block, but the list does not count as healthy.
    model.tracker_ok = from_feeds && size > 0;
    ++model.generation;
    model.last_blocklist_refresh = now();
    logger()->info("Tracker set now {} hosts (mode {}, generation {})", size, model.mode,
                   model.generation);
}

void BlocklistManager::replace_malware_set(const std::vector<std::string>& hosts) {
    std::lock_guard build(build_mu_);
    auto lists = merge_lists(KIND_MALWARE, {{&hosts, KIND_MALWARE}});
    const std::size_t size = lists->count(KIND_MALWARE);
    std::lock_guard lock(change_mu_);
    install_lists(std::move(lists));
    Model& model = *model_;
    // The malware hosts kept beside the big set go when a new set arrives. publish_small must
    // follow, or the snapshot would go on blocking them.
    model.attack_malware.clear();
    publish_small();
    model.malware_ok = size > 0;
    ++model.generation;
    model.last_threat_feed_refresh = now();
    logger()->info("Loaded {} malware/C2 domains", size);
}

void BlocklistManager::add_source_hosts(ListKind kind, const std::vector<std::string>& hosts) {
    std::lock_guard build(build_mu_);
    const std::uint8_t listed = kind == ListKind::malware ? KIND_MALWARE : KIND_TRACKER;
    // merge_lists drops the old entries of a replaced kind, so the held hosts are joined to the
    // new ones first: 1000 held and 50 new hosts, 10 of them known, end as 1040.
    std::vector<std::string> merged(hosts);
    snapshot()->lists->walk([&](std::string_view name, std::uint8_t kinds) {
        if (kinds & listed) merged.emplace_back(name);
        return false;
    });
    auto lists = merge_lists(listed, {{&merged, listed}});
    const bool filled = lists->count(listed) > 0;
    std::lock_guard lock(change_mu_);
    install_lists(std::move(lists));
    Model& model = *model_;
    if (kind == ListKind::malware) {
        model.malware_ok = filled;
    } else {
        // An added source counts as a real list, so a later keep_generation can still report the
        // trackers as healthy.
        model.tracker_fed = true;
        model.tracker_ok = filled;
    }
    ++model.generation;
}

// The sets stay as they are and the health of the kind is worked out again. The generation number
// and the refresh time do not move, since nothing new came.
void BlocklistManager::keep_generation(ListKind kind) {
    const std::shared_ptr<const Snapshot> snap = snapshot();
    std::lock_guard lock(change_mu_);
    Model& model = *model_;
    if (kind == ListKind::malware) {
        model.malware_ok = snap->lists->count(KIND_MALWARE) > 0;
    } else {
        // A saved compact set is no proof a list ever loaded: a first start offline saves one
        // of the built-in hosts alone.
        model.tracker_ok = snap->lists->count(KIND_TRACKER) > 0 && model.tracker_fed;
    }
}

void BlocklistManager::fail_malware_load() {
    std::lock_guard build(build_mu_);
    // Replacing a kind with no fresh list removes it from the index, while trackers, ads and
    // miners are carried over.
    auto lists = merge_lists(KIND_MALWARE, {});
    std::lock_guard lock(change_mu_);
    install_lists(std::move(lists));
    model_->malware_ok = false;
    model_->load_failed = true;
}

void BlocklistManager::recompute_load_failed() {
    std::lock_guard lock(change_mu_);
    // One unhealthy kind is enough to set the flag, and it clears once both are good.
    model_->load_failed = !(model_->tracker_ok && model_->malware_ok);
}

void BlocklistManager::set_refreshing(bool running) {
    std::lock_guard lock(change_mu_);
    // A count and not a flag, because runs may overlap. Each call with true needs exactly one with
    // false.
    model_->refresh_runs += running ? 1 : -1;
}

void BlocklistManager::load_miner_list() {
    std::lock_guard build(build_mu_);
    // The second form expects build_mu_ to be held already; taking it again there would deadlock.
    load_miner_list_building();
}

void BlocklistManager::load_miner_list_building() {
    const auto text = read_file(crypto_miners_path());
    const std::vector<std::string> hosts =
        text ? read_host_lines(*text) : std::vector<std::string>{};
    // No miner list and none held: the big index is left as it is rather than built again.
    std::shared_ptr<const HostIndex> lists;
    // An empty or missing file still causes a merge when miners are held, which removes the old
    // ones.
    if (!hosts.empty() || snapshot()->lists->holds(KIND_MINER))
        lists = merge_lists(KIND_MINER, {{&hosts, KIND_MINER}});
    const std::size_t size = lists ? lists->count(KIND_MINER) : 0;
    std::lock_guard lock(change_mu_);
    if (lists) install_lists(std::move(lists));
    // Cleared and then published, so the miner hosts kept beside the big set leave the snapshot as
    // well.
    model_->attack_miner.clear();
    publish_small();
    logger()->info("Loaded {} cryptominer / mining-pool hosts", size);
}

void BlocklistManager::load_privacy_shield() {
    std::lock_guard build(build_mu_);
    const auto text = read_file(privacy_shield_path());
    // A missing file leaves the tracker set unchanged.
    if (!text) return;
    std::vector<std::string> shield;
    for (std::string& host : read_host_lines(*text)) {
        if (valid_hostname(host)) shield.push_back(std::move(host));
    }
    // The tracker set is replaced by itself plus the shield hosts.
    std::vector<std::string> trackers;
    snapshot()->lists->walk([&](std::string_view name, std::uint8_t kinds) {
        if (kinds & KIND_TRACKER) trackers.emplace_back(name);
        return false;
    });
    trackers.insert(trackers.end(), shield.begin(), shield.end());
    auto lists = merge_lists(KIND_TRACKER, {{&trackers, KIND_TRACKER}});
    std::lock_guard lock(change_mu_);
    install_lists(std::move(lists));
    // Counts the valid lines of the file, including hosts the tracker set already held.
    logger()->info("Privacy shield added {} ad/tracker/shady hosts", shield.size());
}

// The sets are completed before the health flag and the compact set are worked out from them.
// build_mu_ must not be held on entry, since the loads below take it.
KivsetRebuild BlocklistManager::finish_load(bool reread_person_lists) {
    load_miner_list();
    load_privacy_shield();
    if (reread_person_lists) {
        // Reading and publishing share one lock, so another change under it cannot fall between
        // them.
        std::lock_guard lock(change_mu_);
        load_rule_files();
        publish_small();
    }
    recompute_load_failed();
    return rebuild_kivset(true);
}

void BlocklistManager::walk_tracker_hosts(
    const std::function<bool(std::string_view)>& visit) const {
    // The temporary snapshot lives through the whole walk, so `visit` sees one state even if a new
    // set is published meanwhile.
    snapshot()->lists->walk([&](std::string_view name, std::uint8_t kinds) {
        return (kinds & (KIND_TRACKER | KIND_AD)) != 0 && visit(name);
    });
}

// ---- Switches and list mode ----

bool BlocklistManager::toggle_category(std::string_view category, bool enabled) {
    // This name stands for the list mode. It is handled before the lock below, because
    // set_blocklist_mode takes change_mu_ itself.
    if (category == "block_ads") return set_blocklist_mode(enabled ? "deep" : "fast");
    {
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        if (category == "ads_trackers") {
            model.ads_trackers_enabled = enabled;
        } else if (category == "malware_c2") {
            model.malware_c2_enabled = enabled;
        } else if (category == "custom_rules") {
            model.custom_rules_enabled = enabled;
        } else if (category == "anomaly_detection") {
            // Indexing creates a null member when the key is missing, and that is then turned into
            // an object. This switch lives in the config and has no model field of its own.
            if (!model.config["categories"].is_object())
                model.config["categories"] = Json::object();
            model.config["categories"]["anomaly_detection"] = enabled;
        } else {
            // An unknown name changes and publishes nothing.
            return false;
        }
        // The empty change is enough, because update_snapshot copies the switches from the model.
        update_snapshot([](Snapshot&) {});
        logger()->info("Category '{}' set to {}", category, enabled ? "enabled" : "disabled");
    }
    // Runs after change_mu_ is released, so code outside the manager is not called under its lock.
    if (category == "ads_trackers") {
        // The HTTPS-stop status follows the category at once.
        hook::attempt({LOGGER, "Telling the HTTPS stop"}, [&] { https_stop::set_ads_on(enabled); });
    }
    return true;
}

bool BlocklistManager::set_blocklist_mode(std::string_view mode) {
    std::string word = to_lower_ascii(trim_view(mode));
    // An empty mode means fast, but an unknown word is refused and leaves the mode alone. " DEEP "
    // is accepted as "deep".
    if (word.empty()) word = "fast";
    if (word != "fast" && word != "deep") return false;
    std::lock_guard lock(change_mu_);
    Model& model = *model_;
    const std::string old = model.mode;
    model.mode = word;
    model.config["blocklist_mode"] = word;
    // The mode still holds for this run.
    hook::attempt({LOGGER, "Saving the blocklist mode"},
                  [&] { persist::patch(persist::state::BLOCKLIST_MODE, word); });
    logger()->info("Blocklist mode {} → {}", old, word);
    // Changing the mode loads nothing here; apply_pending_reload does the work later, off this
    // lock.
    model.needs_list_reload = old != word;
    return true;
}

std::string BlocklistManager::blocklist_mode() const {
    std::lock_guard lock(change_mu_);
    return model_->mode;
}

bool BlocklistManager::apply_pending_reload() {
    std::function<void()> reload;
    {
        std::lock_guard lock(change_mu_);
        if (!model_->needs_list_reload) return false;
        // The flag is cleared before the reload starts, so a mode change made during it asks for
        // another one.
        model_->needs_list_reload = false;
        reload = model_->tracker_reload;
    }
    // Called without the lock, since a tracker load asks the manager for its mode and would wait
    // for change_mu_ for ever. True is returned even if the reload throws or none is set: it means
    // that a reload was pending.
    if (reload) {
        try {
            reload();
        } catch (...) {
            logger()->warn("Tracker reload after a mode change failed: {}",
                           hook::describe(std::current_exception()));
        }
    }
    return true;
}

void BlocklistManager::set_tracker_reload(std::function<void()> reload) {
    std::lock_guard lock(change_mu_);
    model_->tracker_reload = std::move(reload);
}

bool BlocklistManager::anomaly_detection_enabled() const {
    std::lock_guard lock(change_mu_);
    // A missing map, key or value counts as enabled.
    const Json* categories = find_member(model_->config, "categories");
    return truth(categories == nullptr ? nullptr : find_member(*categories, "anomaly_detection"),
                 true);
}

}  // namespace kiv::trackers
