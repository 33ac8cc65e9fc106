// The one owner of every host set the network guard blocks from: the tracker, ad, malware and
// miner sets, the person's custom rules and approvals, the cloak and attack memories and the
// bound compact host set, with the list verdict over all of them.
// Any thread. Readers (the verdict and every getter) take an immutable snapshot under a lock
// held for a pointer copy, so they never wait on a change or a rebuild, and search its sets
// without a lock; every change is built beside the current snapshot under the change lock and
// published whole. The compact set's edit log and the memory files are written after the
// change lock is released, in the order of the changes. The manager owns its sets and files;
// callers get copies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/trackers/verdict/block_verdict.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/quiet_site_answer.h"
#include "core/trackers/verdict/session_allow.h"

namespace kiv::trackers {

class HostIndex;
class Kivset;

enum class ListKind { tracker, malware };

inline constexpr double CLOAK_REMEMBER_SECONDS = 604800;    // 7 days
inline constexpr double ATTACK_REMEMBER_SECONDS = 2592000;  // 30 days
inline constexpr std::size_t MEMORY_ROW_CAP = 2000;

inline constexpr std::string_view CUSTOM_RULES_HEADER =
    "# Custom block rules - managed via dashboard";
inline constexpr std::string_view APPROVED_SITES_HEADER =
    "# Approved (allowed) sites - override blocklists";

// The outside answers the verdict asks for. The defaults reach the subsystems that own them;
// a test may give its own. Each must be safe from any thread.
struct VerdictPeers {
    std::function<bool(std::string_view)> session_allowed = trackers::session_allow::is_allowed;
    std::function<bool(std::string_view)> never_starved = trackers::is_never_starved;
    std::function<bool(std::string_view)> ease_live = trackers::has_live_ease;
    std::function<bool(std::string_view)> host_eased = trackers::is_host_eased;
    // The quiet-site ask sits above the lists: the engine binds it. Unbound, a listed host is
    // starved.
    std::function<QuietSiteAnswer(std::string_view, std::string_view)> quiet_site;
};

// The answer of a rule or approval change. `ok` is the operation's answer (a rule added or
// removed, a valid name approved); when a file could not be written, `error` says so and
// nothing changed. A name refused as no site, or a rule already held, says why in `refusal`.
struct RuleResult {
    bool ok = false;
    std::size_t count = 0;  // clear_custom_rules: the rules removed
    std::string error;
    std::string refusal;  // in the person's words (site_name.h)
    bool failed() const { return !error.empty(); }
};

struct CloakRow {
    double until = 0;
    std::string category;
    bool operator==(const CloakRow&) const = default;
};
struct AttackRow {
    double until = 0;
    std::string category;
    bool operator==(const AttackRow&) const = default;
};

struct BlocklistStats {
    std::size_t tracker_domains = 0;
    std::size_t ad_domains = 0;
    std::size_t malware_domains = 0;
    std::size_t miner_domains = 0;
    std::size_t custom_rules = 0;
    std::size_t approved_sites = 0;
    std::size_t total_domains =
        0;  // tracker + malware + miner + custom (ads sit in the tracker set)
    bool ads_trackers_enabled = true;
    bool malware_c2_enabled = true;
    bool custom_rules_enabled = true;
    double last_blocklist_refresh = 0;
    double last_threat_feed_refresh = 0;
    std::int64_t generation = 0;
    bool refreshing = false;
    bool tracker_ok = false;
    bool malware_ok = false;
    bool lists_healthy = false;
    bool load_failed = false;
    Json sources = Json::object();
    bool outbound_threat_blocking = true;
    std::vector<std::string> desktop_alerts_for = {"malware", "miner", "anomaly"};
    std::string blocklist_mode = "fast";
    bool easylist_loaded = true;
    bool easyprivacy_loaded = true;
    bool block_ads = true;
    bool disconnect_loaded = false;
    std::size_t backup_sources = 0;
    bool hide_sensors_on_check = true;

    Json to_json() const;
};

// What a rebuild of the compact set did.
struct KivsetRebuild {
    std::size_t hashes = 0;  // in the set now bound
    bool saved = false;
    std::string error;  // why a save that was asked for did not happen; "" otherwise
};

class BlocklistManager {
public:
    // `settings` is the settings map (EngineConfig): `categories`, `blocklist_mode`. Creates the
    // blocklists folder, seeds the tracker set with the built-in hosts, loads the memories and
    // binds the compact set. Reads files; never fails (what cannot be read stays empty).
    explicit BlocklistManager(const Json& settings, VerdictPeers peers = {});
    ~BlocklistManager();
    BlocklistManager(const BlocklistManager&) = delete;
    BlocklistManager& operator=(const BlocklistManager&) = delete;

    // ---- The list verdict ----

    // Walks never-block, approvals, login hosts, the session allowance, Ease, custom rules,
    // the attack memory and the miner and malware sets, the cloak memory, the compact set, the
    // ad and tracker sets and the shape test; the first step that decides ends the walk.
    // Never throws; allocates nothing for ordinary names.
    BlockVerdict is_blocked(std::string_view host) const;

    // The dotted suffixes of a name, longest first.
    static std::vector<std::string> host_variants(std::string_view host);

    // Ease keeps the host out of the block steps (never starved, or a live Ease window).
    bool ease_skip(std::string_view host) const;

    // The name or one of its parents is on a miner or malware set, or the name has a live
    // attack-memory row, whatever approvals, allowances and switches say.
    bool listed_as_threat(std::string_view host) const;

    // The name or one of its parents is an approved site.
    bool is_approved(std::string_view host) const;

    // The bound compact set, with the changes made since it was bound, holds the name or one
    // of its parents (within its last eight labels).
    bool compact_set_blocks(std::string_view host) const;

    // The host verdict's two questions over one snapshot: whether the name or a parent is
    // approved (then nothing blocks), else the list verdict. Never throws.
    struct Listing {
        bool approved = false;
        BlockVerdict verdict;
    };
    Listing listing(std::string_view host) const;

    const VerdictPeers& peers() const { return peers_; }

    // ---- The big sets; the list loaders publish through these ----

    // Publishes a new tracker set and ad set (the ad hosts are tracker hosts too). An empty
    // ad list keeps the previous ad set. Trackers count as loaded only when the set came from
    // feeds, not from the built-in seed hosts alone.
    void replace_tracker_sets(const std::vector<std::string>& trackers,
                              const std::vector<std::string>& ads, bool from_feeds = true);
    // Publishes a new malware set; hosts an attack added to it leave it.
    void replace_malware_set(const std::vector<std::string>& hosts);
    // Adds one merged source's hosts to the tracker or malware set, which then counts as
    // loaded; the generation rises by one.
    void add_source_hosts(ListKind kind, const std::vector<std::string>& hosts);
    // A load that kept the set it had: its kind counts as loaded when that set is not empty
    // and, for trackers, came from feeds or a saved compact set.
    void keep_generation(ListKind kind);
    // Every malware feed and backup failed with no earlier set: the set is emptied and the
    // load marked failed.
    void fail_malware_load();
    // The load-failed flag after a load: set unless trackers and malware both loaded.
    void recompute_load_failed();
    // A load starts (true) or ends (false); `refreshing` holds while any runs.
    void set_refreshing(bool running);
    // Replaces the miner set with the lines of blocklists/crypto_miners.txt (empty without it).
    void load_miner_list();
    // Adds the valid names of blocklists/privacy_shield.txt to the tracker set.
    void load_privacy_shield();
    // The last step of a full load: the miner list, the privacy shield, the person's lists
    // again (unless told not to), the health flag, and a saved rebuild of the compact set.
    KivsetRebuild finish_load(bool reread_person_lists = true);

    // Calls visit(host) for every tracker and ad host, in the order the sets were given
    // (trackers first); stops when visit returns true.
    void walk_tracker_hosts(const std::function<bool(std::string_view)>& visit) const;

    // ---- The person's rules and approvals ----

    // Adding and approving take only sites (read_site_name: a pasted URL gives its host);
    // removing takes any name, so a rule read before it was vetted can still go.
    RuleResult add_custom_rule(std::string_view domain, std::string_view reason = {});
    RuleResult remove_custom_rule(std::string_view domain);
    RuleResult clear_custom_rules();
    std::vector<std::string> get_custom_rules() const;  // sorted
    RuleResult approve_site(std::string_view domain);
    RuleResult revoke_approval(std::string_view domain);
    std::vector<std::string> get_approved_sites() const;  // sorted

    // ---- Memories ----

    // Keeps the host as a cloaked tracker for 7 days (at most 2000 rows); login hosts and
    // approved names are not remembered. With a shorter lifetime the row ends sooner (a row
    // already kept longer keeps its end) and the name stays out of the compact set, which would
    // outlive it.
    void remember_cloak(std::string_view hostname, std::string_view category = "tracker",
                        std::optional<double> lifetime_seconds = std::nullopt);
    // Keeps the host as an attack for 30 days and adds it to the miner or malware set.
    void remember_attack(std::string_view hostname, std::string_view category = "malware");
    std::size_t clear_attacks();  // every row, expired ones too
    // Every cloak row, expired ones too; a name the compact set took leaves it at its next
    // rebuild.
    std::size_t clear_cloaks();
    std::size_t attack_count() const;  // live rows
    std::map<std::string, CloakRow> cloak_memory() const;
    std::map<std::string, AttackRow> attack_memory() const;

    // ---- The compact host set ----

    // Builds a new compact set from every set, rule and live cloak (approved sites and login
    // hosts left out) and binds it; with `persist`, saves it and empties the edit log. A saved
    // set is only replaced when the tracker and malware loads both succeeded; otherwise the
    // new set also keeps every name of the bound one, and nothing is saved.
    KivsetRebuild rebuild_kivset(bool persist = true);
    // Binds the best compact set on disk, reloading the person's lists, the cloak memory and
    // the miner list; an empty set falls back to the built-in tracker hosts. Gives the size of
    // the set bound.
    std::size_t bind_kivset();

    // ---- Switches and list mode ----

    // "ads_trackers", "malware_c2", "custom_rules", "anomaly_detection" or "block_ads";
    // false for any other word.
    bool toggle_category(std::string_view category, bool enabled);
    bool set_blocklist_mode(std::string_view mode);
    std::string blocklist_mode() const;
    // Runs the tracker reload a mode change asked for; false when none waits.
    bool apply_pending_reload();
    // The tracker-list reload that `apply_pending_reload` runs (the list loader sets it).
    void set_tracker_reload(std::function<void()> reload);
    bool anomaly_detection_enabled() const;

    // ---- Health ----

    BlocklistStats get_stats() const;
    // "active", "stale" or "failed".
    std::string source_status(std::string_view feed_key, std::int64_t count,
                              double last_ok = 0) const;
    bool lists_healthy() const;
    // The outcome of a feed's last attempt (the list loader reports it).
    void note_feed(std::string_view feed_key, bool ok);

    struct Snapshot;
    struct Model;

private:
    std::shared_ptr<const Snapshot> snapshot() const;
    void publish(std::shared_ptr<const Snapshot> next);

    // Callers hold change_mu_. Each publishes a new snapshot beside the current one.
    void update_snapshot(const std::function<void(Snapshot&)>& change);
    // The walk after the approvals, on a name in normal form.
    BlockVerdict judge(const Snapshot& snap, std::string_view name,
                       const HostSuffixes& suffixes) const;
    bool ease_skip_normal(std::string_view name) const;
    // The live attack-memory row of a name in normal form, if any.
    static const AttackRow* live_attack(const Snapshot& snap, std::string_view name,
                                        const HostSuffixes& suffixes);
    void install_lists(std::shared_ptr<const HostIndex> lists);
    void publish_small();
    void publish_kivset();
    void kivset_edit(char op, std::string_view name);
    void load_rule_files();
    void load_cloak_file();
    void load_attack_file();
    // Binds a set built from the snapshot of edit sequence `since`, laying later edits over it.
    void bind_built_kivset(std::shared_ptr<const Kivset> set, std::uint64_t since);

    // Callers hold build_mu_ and not change_mu_.
    std::shared_ptr<const HostIndex> merge_lists(
        std::uint8_t replaced,
        const std::vector<std::pair<const std::vector<std::string>*, std::uint8_t>>& fresh) const;
    void load_miner_list_building();
    std::size_t bind_kivset_building();

    VerdictPeers peers_;

    // Held only to copy or swap the pointer. (GCC 12's std::atomic<std::shared_ptr> reads the
    // pointer under a spin bit that it releases with relaxed order, which ThreadSanitizer
    // rightly reports as a race with the next swap.)
    mutable std::mutex publish_mu_;
    std::shared_ptr<const Snapshot> current_;  // guarded by publish_mu_

    // Orders the big builds (list merges, compact-set rebuilds and binds) among themselves;
    // they run outside change_mu_, so small changes never wait for them. Taken before change_mu_.
    std::mutex build_mu_;

    mutable std::mutex change_mu_;
    std::unique_ptr<Model> model_;  // guarded by change_mu_
};

}  // namespace kiv::trackers
