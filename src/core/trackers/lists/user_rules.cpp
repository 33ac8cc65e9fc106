// The person's custom block rules and approved sites. Every change writes its files whole
// through a temporary sibling first and changes memory only once they are written, so a
// failed write leaves the rules as they were. Every change of the rules rebuilds the PAC after
// the change lock is released (the PAC's source reads this manager).
#include <set>

#include "common/clock.h"
#include "common/logging.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/blocklist_manager_state.h"
#include "core/trackers/lists/site_name.h"
#include "core/trackers/pac/pac_cache.h"
#include "core/trackers/verdict/host_match.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

// Shared by the whole file, so every line about rules and approvals lands under the same
// "blocklist" logger.
auto logger() { return log::get("blocklist"); }

// Makes the parent folder before the write, because on a first run it may not exist yet. The
// status is the write's own; callers change the model only when it is ok.
Status write_list(const std::filesystem::path& path, std::string_view header,
                  const std::set<std::string>& hosts) {
    make_private_dirs(path.parent_path());
    return write_file_atomic(path, rule_file_text(header, hosts));
}

// Takes the complete set of rules, not a difference: a caller passes a changed copy to save it, or
// the old set to undo an earlier write.
Status write_rules(const std::set<std::string>& hosts) {
    return write_list(custom_rules_path(), CUSTOM_RULES_HEADER, hosts);
}

Status write_approved(const std::set<std::string>& hosts) {
    return write_list(approved_sites_path(), APPROVED_SITES_HEADER, hosts);
}

// Puts one sentence in both the log and the result's error, for example "Could not save
// custom_rules.txt (disk full)" for a detail of "disk full". A name turned down before anything is
// written goes into refusal instead.
RuleResult write_failed(std::string_view file, const Status& write) {
    RuleResult result;
    result.error = "Could not save " + std::string(file) + " (" + write.detail + ")";
    logger()->warn("{}", result.error);
    return result;
}

// Used for removing and revoking, where no site check is made: a name that cannot match is simply
// not found in the set. The string is a copy, so it outlives the local NormalHost.
std::string normal_name(std::string_view domain) {
    const NormalHost normal(domain);
    return std::string(normal.view());
}

// The sites of a rule file. Lines that are none (stray bytes, "com", an address) would become
// rules that starve far more than the person meant: they are skipped and counted in one warning.
std::vector<std::string> read_sites(std::string_view text, std::string_view file) {
    std::vector<std::string> sites;
    std::size_t skipped = 0;
    for (const std::string_view line : content_lines(text)) {
        SiteName site = read_site_name(line);
        if (site.ok()) {
            sites.push_back(std::move(site.host));
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) logger()->warn("Skipped {} lines of {} that name no site", skipped, file);
    return sites;
}

// Called once the change lock is released: the PAC's source reads the rules again.
void rebuild_pac() {
    try {
        pac_cache::rebuild(true, pac_cache::current_proxy());
    } catch (const std::exception& e) {
        logger()->debug("PAC rebuild after a rule change failed: {}", e.what());
    }
}

}  // namespace

// Fills the model only: no lock is taken and nothing is published here, so the caller has to see
// to both. A file that cannot be read leaves its set as it is. Duplicates merge in the set, so the
// logged count is of distinct names, not lines.
void BlocklistManager::load_rule_files() {
    Model& model = *model_;
    if (const auto text = read_file(custom_rules_path())) {
        for (std::string& host : read_sites(*text, "custom_rules.txt"))
            model.custom.insert(std::move(host));
        logger()->info("Loaded {} custom rules", model.custom.size());
    }
    if (const auto text = read_file(approved_sites_path())) {
        for (std::string& host : read_sites(*text, "approved_sites.txt"))
            model.approved.insert(std::move(host));
        logger()->info("Loaded {} approved sites", model.approved.size());
    }
}

// Adding a rule withdraws any approval of the same name, so two files may change. Approvals are
// written first and the rules second, and a failure of the second write puts the first one back.
RuleResult BlocklistManager::add_custom_rule(std::string_view domain, std::string_view reason) {
    const SiteName site = read_site_name(domain);
    if (!site.ok()) return {.refusal = site.refusal};
    const std::string& name = site.host;
    {
        // Declared before the lock, so it is destroyed after it: its destructor runs with
        // change_mu_ already free. Swapping the two lines would bring that work back under the
        // lock.
        const QueuedEditsWriter write_log_after_unlock;
        std::lock_guard lock(change_mu_);
        Model& model = *model_;
        std::set<std::string> approved = model.approved;
        const bool unapproved = approved.erase(name) > 0;
        const bool exists = model.custom.contains(name);
        // The approvals file is touched only when it held the name. The model takes the shortened
        // set after the write succeeded, so an early return here leaves file and memory agreeing.
        if (unapproved) {
            const Status written = write_approved(approved);
            if (!written.ok()) return write_failed("approved_sites.txt", written);
            model.approved = std::move(approved);
        }
        // A name can be both a rule and approved, for example after both files were edited by
        // hand. The approval is then already withdrawn, so it is published even though the answer
        // is a refusal.
        if (exists) {
            if (unapproved) publish_small();
            return {.refusal = "Already in your rules: " + name};
        }
        std::set<std::string> custom = model.custom;
        custom.insert(name);
        const Status written = write_rules(custom);
        if (!written.ok()) {
            // By now approved_sites.txt and the model have both lost the name. It goes back into
            // the model first, then the file is rewritten from that set. Nothing was published in
            // between, so readers never saw the approval gone.
            if (unapproved) {
                model.approved.insert(name);
                write_approved(model.approved);
            }
            return write_failed("custom_rules.txt", written);
        }
        model.custom = std::move(custom);
        publish_small();
        kivset_edit('+', name);
        publish_kivset();
        logger()->info("Added custom rule: {} (reason: {})", name, reason);
    }
    rebuild_pac();
    return {.ok = true};
}

RuleResult BlocklistManager::remove_custom_rule(std::string_view domain) {
    const std::string name = normal_name(domain);
    const QueuedEditsWriter write_log_after_unlock;
    // A unique_lock, because it has to be released by hand before rebuild_pac while the function
    // still has a result to return.
    std::unique_lock lock(change_mu_);
    Model& model = *model_;
    // An unknown name ends here with a default result, before any file is written or the PAC is
    // rebuilt.
    if (!model.custom.contains(name)) return {};
    std::set<std::string> custom = model.custom;
    custom.erase(name);
    const Status written = write_rules(custom);
    if (!written.ok()) return write_failed("custom_rules.txt", written);
    model.custom = std::move(custom);
    publish_small();
    kivset_edit('-', name);
    publish_kivset();
    logger()->info("Removed custom rule: {}", name);
    lock.unlock();
    rebuild_pac();
    return {.ok = true};
}

RuleResult BlocklistManager::clear_custom_rules() {
    const QueuedEditsWriter write_log_after_unlock;
    std::unique_lock lock(change_mu_);
    Model& model = *model_;
    if (model.custom.empty()) return {};
    const Status written = write_rules({});
    if (!written.ok()) return write_failed("custom_rules.txt", written);
    // The old rules are kept after the model is emptied: each needs its own removal from the
    // compact set, and their number is the returned count. One publish_kivset then covers the
    // whole batch.
    const std::set<std::string> former = std::exchange(model.custom, {});
    publish_small();
    for (const std::string& rule : former) kivset_edit('-', rule);
    publish_kivset();
    logger()->info("Cleared {} custom rules", former.size());
    lock.unlock();
    rebuild_pac();
    return {.ok = true, .count = former.size()};
}

// Reads the published snapshot rather than the model, so it needs no change_mu_ and does not see a
// change that is still being written.
std::vector<std::string> BlocklistManager::get_custom_rules() const {
    return snapshot()->custom->sorted_names();
}

// The reverse of add_custom_rule: the name leaves the rules and joins the approvals. Both new sets
// are prepared as copies, and the model takes them only after both files are written.
RuleResult BlocklistManager::approve_site(std::string_view domain) {
    const SiteName site = read_site_name(domain);
    if (!site.ok()) return {.refusal = site.refusal};
    const std::string& name = site.host;
    const QueuedEditsWriter write_log_after_unlock;
    std::unique_lock lock(change_mu_);
    Model& model = *model_;
    std::set<std::string> custom = model.custom;
    custom.erase(name);
    std::set<std::string> approved = model.approved;
    // False when the site was approved already. The files are still rewritten and the answer is
    // still ok; only the log line is left out.
    const bool added = approved.insert(name).second;
    const Status rules_written = write_rules(custom);
    if (!rules_written.ok()) return write_failed("custom_rules.txt", rules_written);
    const Status approved_written = write_approved(approved);
    if (!approved_written.ok()) {
        // custom_rules.txt has already lost the name while model.custom still holds it, so writing
        // the old set back brings the file in line with memory again.
        write_rules(model.custom);
        return write_failed("approved_sites.txt", approved_written);
    }
    model.custom = std::move(custom);
    model.approved = std::move(approved);
    publish_small();
    kivset_edit('-', name);
    publish_kivset();
    if (added) logger()->info("Approved site (allow): {}", name);
    lock.unlock();
    rebuild_pac();
    return {.ok = true};
}

RuleResult BlocklistManager::revoke_approval(std::string_view domain) {
    const std::string name = normal_name(domain);
    const QueuedEditsWriter write_log_after_unlock;
    std::lock_guard lock(change_mu_);
    Model& model = *model_;
    if (!model.approved.contains(name)) return {};
    std::set<std::string> approved = model.approved;
    approved.erase(name);
    const Status written = write_approved(approved);
    if (!written.ok()) return write_failed("approved_sites.txt", written);
    model.approved = std::move(approved);
    publish_small();
    logger()->info("Revoked approval for: {}", name);
    // Back into the compact set only when a list, a rule or a memory still holds the name;
    // otherwise the host would turn into a tracker just for having been approved once.
    const std::shared_ptr<const Snapshot> snap = snapshot();
    // A cloak memory counts only while its end lies ahead: with until at 1000 and now() at 1000 it
    // has run out and does not put the name back.
    const auto cloak = model.cloaks.find(name);
    const bool listed = snap->lists->find(name) != 0 || model.custom.contains(name) ||
                        model.attack_malware.contains(name) || model.attack_miner.contains(name) ||
                        (cloak != model.cloaks.end() && cloak->second.until > now());
    if (listed) {
        kivset_edit('+', name);
        publish_kivset();
    }
    return {.ok = true};
}

std::vector<std::string> BlocklistManager::get_approved_sites() const {
    return snapshot()->approved->sorted_names();
}

}  // namespace kiv::trackers
