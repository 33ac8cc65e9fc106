/*
 * Turns the public feeds into the manager's tracker and threat sets. A load fetches its jobs in
 * parallel, drops copies that collapsed against their last good count, records what it accepted,
 * and falls back on the backup sources when no primary feed gave a host. A second guard then
 * compares the whole new set with the size held before the load, and either publishes it or keeps
 * the previous generation. Returned statuses speak of failed metadata writes, while feed failures
 * go to the outcome and the manager's feed notes. Two loads may share the fetcher, registry and
 * last-good map, and the offline state has its own lock.
 */
#include "core/trackers/lists/blocklist_loader.h"

#include <algorithm>
#include <future>
#include <thread>
#include <unordered_set>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/net/feed_gate.h"
#include "core/settings/testing_settings.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_parsers.h"
#include "core/trackers/lists/builtin_trackers.h"
#include "core/trackers/lists/host_form.h"
#include "core/trackers/lists/list_guards.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "blocklist";

auto logger() { return kiv::log::get(LOGGER); }

// A missing or non-array value gives an empty list, and items of another type are skipped: ["a",
// 5, "b"] gives "a" and "b".
std::vector<std::string> texts(const Json* list) {
    std::vector<std::string> out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& item : *list) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// Names the map holds resolve to their address; every other name does not resolve.
net::HostResolver fixed_resolver(const Json& map) {
    std::map<std::string, std::string, std::less<>> fixed;
    for (const auto& [host, address] : map.items()) {
        if (address.is_string()) fixed[to_lower_ascii(host)] = address.get<std::string>();
    }
    // The closure owns the moved map, so the resolver stays usable after the settings document is
    // gone. Both sides are lowercased, so "Feed.Test" finds an entry written as "feed.test".
    return [fixed = std::move(fixed)](const std::string& host) {
        const auto it = fixed.find(to_lower_ascii(host));
        if (it == fixed.end())
            return Result<std::vector<std::string>>{
                Status::failure(ErrorCode::file_not_found, "not a test name"), {}};
        return Result<std::vector<std::string>>{Status::success(), {it->second}};
    };
}

// For callers that learn the kind at run time. load_trackers and load_threats name the same
// constants themselves, so a change of floor choice must reach them too.
std::size_t floor_of(ListKind kind) {
    return kind == ListKind::malware ? MALWARE_FLOOR : TRACKER_FLOOR;
}

// The IP-line format is picked out here, before the parser name goes to the source parsers.
HostList parse_job(const FeedJob& job, std::string_view text) {
    if (job.parser == IP_LINES_PARSER) return parse_ip_lines(text);
    return parse_source_content(job.parser, text);
}

// std::unique drops adjacent equals, so the sort has to come first: {b, a, b} becomes {a, b, b},
// then {a, b}.
void sort_unique(std::vector<std::string>& hosts) {
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
}

// The valid names of privacy_shield.txt and the built-in tracker hosts.
std::vector<std::string> extra_tracker_hosts() {
    std::vector<std::string> extra;
    // Without a readable file the result is the built-in hosts alone.
    if (const auto text = read_file(privacy_shield_path())) {
        for (std::string& host : read_host_lines(*text)) {
            if (valid_hostname(host)) extra.push_back(std::move(host));
        }
    }
    extra.insert(extra.end(), BUILTIN_TRACKER_HOSTS.begin(), BUILTIN_TRACKER_HOSTS.end());
    return extra;
}

// The first failure wins and later ones are dropped, so a caller can pass each write's status in
// turn and return one answer. The label tells which write it was.
void keep_first_failure(Status& kept, const Status& status, std::string_view file) {
    if (kept.ok() && !status.ok())
        kept = Status::failure(status.code, std::string(file) + ": " + status.text());
}

// Marks a load running for the manager's `refreshing` flag until it ends, however it ends.
class RefreshRun {
public:
    // The manager counts runs up and down, so overlapping refreshes each add one and take one
    // away, and the first to end does not clear the mark of the other.
    explicit RefreshRun(BlocklistManager& lists) : lists_(lists) { lists_.set_refreshing(true); }
    ~RefreshRun() { lists_.set_refreshing(false); }
    // A copy would count down twice for one count up.
    RefreshRun(const RefreshRun&) = delete;
    RefreshRun& operator=(const RefreshRun&) = delete;

private:
    BlocklistManager& lists_;
};

}  // namespace

LoaderOptions loader_options(const Json& settings) {
    LoaderOptions options{.sources_file = sources_file_path(),
                          .backup_file = backup_sources_file_path(),
                          .last_good_file = blocklists_dir() / "last_good.json"};
    const Json* testing = testing_settings(settings);
    const Json* gate = testing != nullptr ? find_member(*testing, "feed_gate") : nullptr;
    // Without a gate map the fetch options stay at their defaults, and just the three file paths
    // are set.
    if (gate == nullptr || !gate->is_object()) return options;
    // A reference into `options`, so what is written below is part of the returned value.
    net::FeedGateWidening& widening = options.fetch.widening;
    widening.hosts = texts(find_member(*gate, "hosts"));
    widening.addresses = texts(find_member(*gate, "addresses"));
    if (const Json* resolve = find_member(*gate, "resolve"); resolve && resolve->is_object())
        widening.resolve = fixed_resolver(*resolve);
    if (const Json* ca = find_member(*gate, "ca_file"); ca && ca->is_string())
        options.fetch.extra_ca_file = ca->get<std::string>();
    logger()->warn("The feed gate is widened for tests: {} extra hosts", widening.hosts.size());
    return options;
}

// One job's result, in one of three states. With `raised`, loading threw and the rest was reset;
// with neither flag, the fetcher had no text; with `has_text`, the hosts and digest are filled.
struct BlocklistLoader::Parsed {
    ListCopy copy;  // its text is kept only while a download waits to be cached
    // Stays true after the text itself is released, so test this and not `copy.text` to learn
    // whether a copy came.
    bool has_text = false;
    bool raised = false;
    HostList hosts;
    std::string digest;  // of the text

    // Why no fresh copy came: the fetcher's word, or "raised" when reading it threw.
    std::string failure() const { return raised ? "raised" : copy.failure; }
    // A copy the guards took counts as refreshed, unless a stale cache stood in for a failed
    // download.
    void count_taken(RefreshOutcome& outcome) const {
        // A copy can hold text and a failure together: that is the stale cache, used for its hosts
        // but counted as failed. A young cache has no failure and counts as refreshed with
        // `downloaded` false.
        if (copy.failure.empty()) {
            outcome.add_refreshed(copy.downloaded);
        } else {
            outcome.add_failed(copy.failure);
        }
    }
};

// Members are initialised in the order the class declares them, so lists_ is filled before urls_
// asks it for the mode. The parameter `lists` is already moved from by then and must not be used.
BlocklistLoader::BlocklistLoader(std::shared_ptr<BlocklistManager> lists,
                                 const core::EngineConfig& config, LoaderOptions options)
    : lists_(std::move(lists)),
      urls_(FeedUrls::from_settings(config.document, lists_->blocklist_mode())),
      tracker_refresh_hours_(config.settings.blocklist_refresh_hours),
      threat_refresh_hours_(config.settings.threat_feed_refresh_hours),
      widening_(options.fetch.widening),
      fetcher_(options.fetch),
      registry_(
          [&] {
              // Settings without the key give the registry an empty object.
              const Json* sources = find_member(config.document, "blocklist_sources");
              return sources != nullptr ? *sources : Json::object();
          }(),
          options.sources_file, options.backup_file),
      last_good_(options.last_good_file) {}

// Result i belongs to job i, which the callers rely on when they walk both vectors together.
// Failures are recorded in the result and not thrown.
std::vector<BlocklistLoader::Parsed> BlocklistLoader::fetch_and_parse(
    const std::vector<FeedJob>& jobs) const {
    // Sized before any thread starts and not resized after, so each thread can write its own
    // element through a reference without a lock.
    std::vector<Parsed> out(jobs.size());
    {
        // One thread a job: each waits on the network, and the fetcher bounds the downloads.
        std::vector<std::jthread> threads;
        // The threads join when this vector leaves the inner block. Every element is therefore
        // complete before `out` is returned, and `jobs` outlives the threads that refer to it.
        threads.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            threads.emplace_back([this, &job = jobs[i], &parsed = out[i]] {
                try {
                    parsed.copy = fetcher_.fetch_or_cache(job);
                    // The fetcher's reason, if it gave one, stays in `copy.failure` for the load
                    // to log and count.
                    if (!parsed.copy.text) return;
                    parsed.has_text = true;
                    parsed.hosts = parse_job(job, *parsed.copy.text);
                    parsed.digest = sha256_hex(*parsed.copy.text);
                    // A cached copy is on disk already, so its text can go at once. A downloaded
                    // text waits for keep_accepted, so that a copy the guards reject does not
                    // replace the cache.
                    if (!parsed.copy.downloaded) parsed.copy.text.reset();
                } catch (...) {
                    // An exception leaving a thread's function would end the process. The whole
                    // element is reset because the throw may have come after `has_text` was set or
                    // the hosts were filled; the reason is written after the reset, which would
                    // erase it.
                    parsed = {.raised = true};
                    parsed.copy.failure = hook::describe(std::current_exception());
                    logger()->error("Loading {} failed: {}", job.cache_file, parsed.copy.failure);
                }
            });
        }
    }
    return out;
}

// Called once a copy has passed the collapse guard, and before its hosts are moved away, since
// their number is what gets recorded.
void BlocklistLoader::keep_accepted(const FeedJob& job, Parsed& parsed, Status& meta) {
    const auto count = static_cast<std::int64_t>(parsed.hosts.size());
    // Read before remember() below replaces the entry, or the copy would be compared with itself.
    const auto last = last_good_.count_of(job.cache_file);
    const double at = now();
    // A shrunk copy still serves its hosts, but it replaces neither the cache nor the last good
    // count. With a last good count of 100000, a copy of 40000 leaves 100000 as the mark for the
    // next load, so repeated shrinking cannot lower it step by step. The log line reads `*last`,
    // so copy_shrunk must answer false when there is no last count.
    if (copy_shrunk(parsed.hosts.size(), last)) {
        logger()->warn("Kept the cache of {}: {} hosts is under half of the last good {}",
                       job.cache_file, count, *last);
    } else {
        if (parsed.copy.downloaded && parsed.copy.text)
            fetcher_.keep_copy(job, *parsed.copy.text);  // the hosts stay good when it fails
        // The entry is written for cached copies too, not just for new downloads.
        keep_first_failure(
            meta,
            last_good_.remember(job.cache_file,
                                {.sha256 = parsed.digest, .count = count, .saved_at = at}),
            "last_good.json");
    }
    parsed.copy.text.reset();
    // A job that names no source has no registry row to update. A shrunk copy is noted here as
    // well, with its smaller count.
    if (!job.source.empty()) registry_.note_accepted(job.source, count, at);
}

// Publishes the set and moves the offline state, but leaves the health flag and the compact set
// alone; refresh() and load_both() see to those.
Status BlocklistLoader::load_tracker_lists() {
    RefreshOutcome outcome;
    const Status loaded = load_trackers(outcome);
    note_outcome(outcome);
    return loaded;
}

Status BlocklistLoader::load_threat_feeds() {
    RefreshOutcome outcome;
    const Status loaded = load_threats(outcome);
    note_outcome(outcome);
    return loaded;
}

void BlocklistLoader::note_outcome(const RefreshOutcome& outcome) {
    const bool offline = outcome.offline();
    const bool online = outcome.downloaded > 0;
    // A load that read young caches alone proves nothing about the network, so the state stays as
    // it was.
    if (!offline && !online) return;
    // The comparison and the write form one step, so two loads ending together do not both log the
    // same change.
    std::lock_guard lock(offline_mu_);
    if (offline && !offline_) {
        logger()->warn(
            "No internet: none of the block lists could be downloaded. Keeping the "
            "lists Kiv has");
    } else if (online && offline_) {
        logger()->info("Block lists download again");
    }
    offline_ = offline;
}

bool BlocklistLoader::offline() const {
    std::lock_guard lock(offline_mu_);
    return offline_;
}

// Ends in one of three ways: a new set from feeds or backups, the built-in seeds when nothing was
// held before, or the previous generation kept. None of these is an error in the returned status.
Status BlocklistLoader::load_trackers(RefreshOutcome& outcome) {
    // Taken before the fetch, as the size the finished set is measured against.
    const std::size_t previous = lists_->get_stats().tracker_domains;
    const std::vector<FeedJob> jobs =
        tracker_jobs(urls_, lists_->blocklist_mode(), registry_.rows());
    std::vector<Parsed> parsed = fetch_and_parse(jobs);
    Status meta;
    std::vector<std::string> trackers;
    std::vector<std::string> ads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const FeedJob& job = jobs[i];
        Parsed& copy = parsed[i];
        if (!copy.has_text) {
            logger()->warn("Skip list {}: {}", job.cache_file,
                           copy.copy.failure.empty() ? "no text" : copy.copy.failure);
            lists_->note_feed(job.feed_key, false);
            outcome.add_failed(copy.failure());
            continue;
        }
        // A refused copy gives no hosts to this load, and its cache file and last-good entry stay
        // untouched because keep_accepted is skipped.
        if (copy_collapsed(copy.hosts.size(), last_good_.count_of(job.cache_file), TRACKER_FLOOR)) {
            logger()->warn("Rejected collapsed tracker feed {} ({} hosts)", job.cache_file,
                           copy.hosts.size());
            lists_->note_feed(job.feed_key, false);
            outcome.add_failed("collapsed");
            continue;
        }
        copy.count_taken(outcome);
        logger()->info("List {} gave {} hosts", job.cache_file, copy.hosts.size());
        lists_->note_feed(job.feed_key, true);
        // Must come before the move below, which leaves the strings in `copy.hosts` empty.
        keep_accepted(job, copy, meta);
        // Copied first for the same reason. An ad host goes into both lists, so it counts as a
        // tracker as well.
        if (job.ads) ads.insert(ads.end(), copy.hosts.begin(), copy.hosts.end());
        trackers.insert(trackers.end(), std::make_move_iterator(copy.hosts.begin()),
                        std::make_move_iterator(copy.hosts.end()));
        // Swapping with an empty list frees the buffer now; otherwise the storage of every feed
        // would stay until the whole load ends.
        HostList().swap(copy.hosts);
    }
    if (trackers.empty()) merge_backups(ListKind::tracker, trackers, &ads, meta);

    bool from_feeds = true;
    if (trackers.empty()) {
        if (previous > 0) {
            logger()->warn("Tracker refresh empty. Keeping previous generation");
            lists_->keep_generation(ListKind::tracker);
            return meta;
        }
        // Seeds are used just when nothing was held before. With `from_feeds` false the manager
        // blocks by them but does not call the tracker list healthy.
        trackers.assign(SEED_TRACKERS.begin(), SEED_TRACKERS.end());
        logger()->warn("Tracker lists empty. Using {} built-in seed domains", trackers.size());
        from_feeds = false;
    }
    // Added after the empty tests on purpose: these hosts would make a failed load look filled,
    // and the backups, the kept generation and the seeds would not be reached.
    const std::vector<std::string> extra = extra_tracker_hosts();
    trackers.insert(trackers.end(), extra.begin(), extra.end());
    sort_unique(trackers);
    // Duplicates are already gone, so both sides of the comparison are counts of distinct hosts.
    if (set_collapsed(previous, trackers.size(), TRACKER_FLOOR)) {
        logger()->warn("Tracker set collapsed ({} -> {}). Keeping previous generation", previous,
                       trackers.size());
        lists_->keep_generation(ListKind::tracker);
        return meta;
    }
    sort_unique(ads);
    lists_->replace_tracker_sets(trackers, ads, from_feeds);
    return meta;
}

// Follows load_trackers, but without seeds or extra hosts. load_both runs it on another thread, so
// `outcome` must not be shared with the tracker load.
Status BlocklistLoader::load_threats(RefreshOutcome& outcome) {
    const std::size_t previous = lists_->get_stats().malware_domains;
    const std::vector<FeedJob> jobs = threat_jobs(urls_, registry_.rows(), threat_refresh_hours_);
    std::vector<Parsed> parsed = fetch_and_parse(jobs);
    Status meta;
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const FeedJob& job = jobs[i];
        Parsed& copy = parsed[i];
        if (!copy.has_text) {
            lists_->note_feed(job.feed_key, false);
            outcome.add_failed(copy.failure());
            continue;
        }
        if (copy_collapsed(copy.hosts.size(), last_good_.count_of(job.cache_file), MALWARE_FLOOR)) {
            // A collapsed IP-line feed is refused without a log line; it is still noted and
            // counted as failed.
            if (job.parser != IP_LINES_PARSER)
                logger()->warn("Rejected collapsed feed {}", job.cache_file);
            lists_->note_feed(job.feed_key, false);
            outcome.add_failed("collapsed");
            continue;
        }
        copy.count_taken(outcome);
        logger()->info("Feed {} gave {} hosts", job.cache_file, copy.hosts.size());
        lists_->note_feed(job.feed_key, true);
        keep_accepted(job, copy, meta);
        hosts.insert(hosts.end(), std::make_move_iterator(copy.hosts.begin()),
                     std::make_move_iterator(copy.hosts.end()));
        HostList().swap(copy.hosts);
    }
    if (hosts.empty()) merge_backups(ListKind::malware, hosts, nullptr, meta);
    // Feeds overlap, so duplicates go before the size reaches the collapse guard; 600 hosts from
    // each of two equal feeds count as 600.
    sort_unique(hosts);

    if (hosts.empty()) {
        if (previous > 0) {
            logger()->warn("Malware refresh empty. Keeping previous generation");
            lists_->keep_generation(ListKind::malware);
            return meta;
        }
        logger()->warn("Malware feeds empty and no previous set. Malware_ok=False");
        // There is no seed list for threats, so a first load without hosts is marked as failed.
        lists_->fail_malware_load();
        return meta;
    }
    if (set_collapsed(previous, hosts.size(), MALWARE_FLOOR)) {
        logger()->warn("Malware set collapsed ({} -> {}). Keeping previous generation", previous,
                       hosts.size());
        lists_->keep_generation(ListKind::malware);
        return meta;
    }
    lists_->replace_malware_set(hosts);
    return meta;
}

// Fetches the backup rows of the kind, sorts them into raised, refused and accepted, and lets
// merge_backups_into decide which join the set. When none is merged, `set` and `ads` are left as
// they were.
bool BlocklistLoader::merge_backups(ListKind kind, std::vector<std::string>& set,
                                    std::vector<std::string>* ads, Status& meta) {
    const std::vector<BlocklistSource> rows =
        registry_.backup_rows(kind == ListKind::malware ? "malware" : "tracker");
    if (rows.empty()) return false;
    std::vector<FeedJob> jobs;
    for (const BlocklistSource& row : rows) jobs.push_back(source_job(row));
    std::vector<Parsed> parsed = fetch_and_parse(jobs);

    const std::size_t floor = floor_of(kind);
    std::vector<BackupFetch> fetched;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BackupFetch fetch{.row = rows[i]};
        // Tested first because a raised copy has no text either and would otherwise be filed as
        // refused.
        if (parsed[i].raised) {
            fetch.outcome = BackupFetch::Outcome::raised;
        } else if (!parsed[i].has_text ||
                   copy_collapsed(parsed[i].hosts.size(), last_good_.count_of(jobs[i].cache_file),
                                  floor)) {
            fetch.outcome = BackupFetch::Outcome::refused;
        } else {
            fetch.outcome = BackupFetch::Outcome::accepted;
            // Copied and not moved, since keep_accepted below still counts the hosts in `parsed`.
            fetch.hosts = parsed[i].hosts;
        }
        fetched.push_back(std::move(fetch));
    }
    std::unordered_set<std::string> building(set.begin(), set.end());
    std::unordered_set<std::string> ad_set;
    if (ads != nullptr) ad_set.insert(ads->begin(), ads->end());
    const BackupMerge merge = merge_backups_into(
        fetched, floor, building, ads != nullptr ? &ad_set : nullptr, registry_, now());
    // Noted before the early return, so the feeds' outcomes are recorded even when nothing was
    // merged.
    for (const auto& [key, ok] : merge.feed_outcomes) lists_->note_feed(key, ok);
    if (!merge.any()) return false;
    for (const std::string& name : merge.merged) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].name == name) keep_accepted(jobs[i], parsed[i], meta);
        }
    }
    // One save after the loop covers all the counts noted in it.
    keep_first_failure(meta, registry_.save(), "sources.json");
    // The order is now that of a hash set; both callers sort afterwards.
    set.assign(building.begin(), building.end());
    if (ads != nullptr) ads->assign(ad_set.begin(), ad_set.end());
    return true;
}

// An unknown name, an empty address, a missing copy and a collapsed one all return success with
// the live set unchanged. A failure means a metadata write failed.
Status BlocklistLoader::merge_source(const std::string& name) {
    const auto row = registry_.find(name);
    if (!row || row->url.empty()) return Status::success();
    const std::vector<FeedJob> jobs = {source_job(*row)};
    std::vector<Parsed> parsed = fetch_and_parse(jobs);
    Parsed& copy = parsed.front();
    if (!copy.has_text) return Status::success();
    // Any category other than "malware" is merged as a tracker list.
    const ListKind kind = row->category == "malware" ? ListKind::malware : ListKind::tracker;
    if (copy_collapsed(copy.hosts.size(), last_good_.count_of(jobs.front().cache_file),
                       floor_of(kind))) {
        logger()->warn("Rejected merge for {}. Keeping live generation", name);
        return Status::success();
    }
    // A source merged on its own is remembered by its hosts, not its text.
    copy.digest = hosts_digest(copy.hosts);
    Status meta;
    keep_accepted(jobs.front(), copy, meta);
    keep_first_failure(meta, registry_.save(), "sources.json");
    std::vector<std::string> hosts = std::move(copy.hosts);
    if (kind == ListKind::tracker) {
        const std::vector<std::string> extra = extra_tracker_hosts();
        hosts.insert(hosts.end(), extra.begin(), extra.end());
    }
    // This adds to the live set and takes nothing out, so the whole-set collapse guard is not
    // needed.
    lists_->add_source_hosts(kind, hosts);
    return meta;
}

FullLoad BlocklistLoader::load_both(bool reread_person_lists) {
    // Separate from `load.outcome` because the two loads write at the same time. It is declared
    // before the future, whose destructor waits for the thread, so it is still alive if
    // load_trackers throws.
    RefreshOutcome threat_outcome;
    auto threats = std::async(std::launch::async,
                              [this, &threat_outcome] { return load_threats(threat_outcome); });
    FullLoad load;
    const Status tracker_meta = load_trackers(load.outcome);
    // Waits for the threat load and rethrows what it threw; threat_outcome may be read from here
    // on.
    const Status threat_meta = threats.get();
    load.outcome.merge(threat_outcome);
    // Noted once for both kinds together, so one kind's failures are not judged offline while the
    // other still downloads.
    note_outcome(load.outcome);
    keep_first_failure(load.status, tracker_meta, "tracker load");
    keep_first_failure(load.status, threat_meta, "threat load");
    // Runs after both sets are published, so that the rebuild starts from the new ones.
    load.rebuild = lists_->finish_load(reread_person_lists);
    return load;
}

FullLoad BlocklistLoader::load_all() {
    logger()->info("Loading all blocklists...");
    FullLoad load = load_both(true);
    if (!load.rebuild.error.empty())
        logger()->warn("kivset rebuild after load_all failed: {}", load.rebuild.error);
    const BlocklistStats stats = lists_->get_stats();
    logger()->info(
        "Blocklists loaded: {} tracker/ad, {} malware/C2, {} miner-pool, {} custom rules, {} "
        "approved, healthy: {}",
        stats.tracker_domains, stats.malware_domains, stats.miner_domains, stats.custom_rules,
        stats.approved_sites, stats.lists_healthy);
    return load;
}

FullLoad BlocklistLoader::force_refresh() {
    // Declared first, so it is destroyed last and the mark covers the rebuild too.
    const RefreshRun running(*lists_);
    FullLoad load = load_both(false);
    if (!load.rebuild.error.empty())
        logger()->debug("kivset rebuild after force_refresh failed: {}", load.rebuild.error);
    return load;
}

FullLoad BlocklistLoader::refresh(ListKind kind) {
    const RefreshRun running(*lists_);
    FullLoad load;
    // The miner and shield files are not loaded separately here; a tracker load picks up the
    // shield hosts through extra_tracker_hosts.
    load.status =
        kind == ListKind::tracker ? load_trackers(load.outcome) : load_threats(load.outcome);
    note_outcome(load.outcome);
    // A good refresh clears the failure an earlier load left.
    lists_->recompute_load_failed();
    load.rebuild = lists_->rebuild_kivset(true);
    if (!load.rebuild.error.empty())
        logger()->debug("kivset rebuild after refresh failed: {}", load.rebuild.error);
    return load;
}

RegisterSourceReply BlocklistLoader::register_source(std::string_view name, std::string_view url,
                                                     std::string_view category,
                                                     std::string_view parser) {
    // Turns the network gate's answer into three verdicts. A throw becomes `failed`, which the
    // registry can tell apart from a refusal with a reason.
    const FeedGate gate = [this](std::string_view list_url) -> FeedGateAnswer {
        try {
            const net::FeedGateAnswer answer = net::feed_url_allowed(list_url, widening_);
            if (answer.ok) return {.verdict = FeedGateAnswer::Verdict::allowed};
            return {.verdict = FeedGateAnswer::Verdict::refused, .reason = answer.reason};
        } catch (...) {
            logger()->warn("Feed allow check failed for {}: {}", list_url,
                           hook::describe(std::current_exception()));
            return {.verdict = FeedGateAnswer::Verdict::failed};
        }
    };
    const SourceRegistration registered =
        registry_.register_source(name, url, category, parser, gate);
    if (!registered.ok) return {.error = registered.error};
    // The source is registered by now, so a merge that throws or fails is logged and the reply
    // stays ok.
    hook::attempt({LOGGER, "Merging the new source", registered.name}, [&] {
        const Status merged = merge_source(registered.name);
        if (!merged.ok()) logger()->error("Merging {} failed: {}", registered.name, merged.detail);
    });
    // Counted after the merge, so the reply shows the hosts just added.
    return {.ok = true, .name = registered.name, .stats = stats()};
}

BlocklistStats BlocklistLoader::stats() const {
    BlocklistStats stats = lists_->get_stats();
    // The manager's numbers come first; the rows and the backup count are filled in from the
    // registry.
    stats.sources = Json::object();
    stats.backup_sources = 0;
    for (const BlocklistSource& row : registry_.rows()) {
        stats.sources[row.name] = {
            {"url", row.url},
            {"category", row.category},
            {"parser", row.parser},
            {"role", row.role},
            {"deep_ads", row.deep_ads},
            {"count", row.count},
            {"last_ok", row.last_ok},
            {"status", lists_->source_status(source_feed_key(row.name), row.count, row.last_ok)},
        };
        if (row.role == "backup") ++stats.backup_sources;
    }
    return stats;
}

}  // namespace kiv::trackers
