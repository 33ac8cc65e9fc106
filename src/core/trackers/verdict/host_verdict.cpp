#include "core/trackers/verdict/host_verdict.h"

#include "core/act/comfort.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers {
namespace {

struct Decision {
    HostAction action = HostAction::walk;
    std::string category;
};

bool eased(std::string_view name, const BlocklistManager* blocklist) {
    try {
        if (blocklist != nullptr) {
            const auto& peer = blocklist->peers().host_eased;
            return peer && peer(name);
        }
        return act::is_host_eased(name);
    } catch (...) {
        return false;  // a failing Ease test is skipped
    }
}

// The verdict on a name in normal form, without the owned host text.
Decision decide_normal(std::string_view name, const BlocklistManager* blocklist) {
    if (name.empty() || name.find('.') == std::string_view::npos) return {};
    if (eased(name, blocklist)) return {HostAction::ease, {}};
    if (blocklist == nullptr) return {};
    BlockVerdict listed;
    try {
        BlocklistManager::Listing listing = blocklist->listing(name);
        if (listing.approved) return {HostAction::approve, {}};
        listed = std::move(listing.verdict);
    } catch (...) {
        return {};
    }
    if (!listed.blocked) return {};
    try {
        const auto& ask = blocklist->peers().quiet_site;
        if (!ask) return {HostAction::starve, listed.category};
        act::QuietSiteAnswer answer = ask(name, listed.category);
        if (answer.choice == "continue") return {HostAction::continue_, {}};
        if (answer.choice == "ask" || answer.choice == "block") {
            return {answer.choice == "ask" ? HostAction::ask : HostAction::starve,
                    answer.category.empty() ? listed.category : std::move(answer.category)};
        }
        return {HostAction::starve, listed.category};
    } catch (...) {
        return {HostAction::starve, listed.category};  // a listed host stays blocked
    }
}

}  // namespace

std::string_view action_word(HostAction action) {
    switch (action) {
        case HostAction::walk:
            return "walk";
        case HostAction::ease:
            return "ease";
        case HostAction::approve:
            return "approve";
        case HostAction::continue_:
            return "continue";
        case HostAction::ask:
            return "ask";
        case HostAction::starve:
            return "starve";
    }
    return "walk";
}

Json HostVerdict::to_json() const {
    return Json{{"host", host},
                {"action", action_word(action)},
                {"category", category.empty() ? Json(nullptr) : Json(category)},
                {"ease", ease},
                {"approved", approved}};
}

HostVerdict decide(std::string_view host, const BlocklistManager* blocklist) {
    HostVerdict verdict;
    try {
        const NormalHost normal(host);
        verdict.host = std::string(normal.view());
        Decision decision = decide_normal(normal.view(), blocklist);
        verdict.action = decision.action;
        verdict.category = std::move(decision.category);
    } catch (...) {
        verdict.action = HostAction::walk;
        verdict.category.clear();
    }
    verdict.ease = verdict.action == HostAction::ease;
    verdict.approved =
        verdict.action == HostAction::approve || verdict.action == HostAction::continue_;
    return verdict;
}

BlockVerdict for_dns(std::string_view host, const BlocklistManager* blocklist) {
    try {
        const NormalHost normal(host);
        Decision decision = decide_normal(normal.view(), blocklist);
        if (decision.action == HostAction::starve)
            return BlockVerdict::block(std::move(decision.category));
    } catch (...) {
        // browsing fails open
    }
    return {};
}

BlockVerdict for_connect(std::string_view host, const BlocklistManager* blocklist) {
    return for_dns(host, blocklist);
}

}  // namespace kiv::trackers
