#include "core/trackers/verdict/host_verdict.h"

#include "common/hook.h"

#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "host_verdict";

struct Decision {
    HostAction action = HostAction::walk;
    std::string category;
};

// The manager's peers are wrapped where it is made; the Ease test alone is asked here, and a
// failing one is skipped.
bool eased(std::string_view name, const BlocklistManager* blocklist) {
    if (blocklist != nullptr) {
        const auto& peer = blocklist->peers().host_eased;
        return peer && peer(name);
    }
    return hook::attempt(
        {LOGGER, "Ease test", name}, [&] { return trackers::is_host_eased(name); }, false);
}

// The verdict on a name in normal form, without the owned host text.
Decision decide_normal(std::string_view name, const BlocklistManager* blocklist) {
    if (name.empty() || name.find('.') == std::string_view::npos) return {};
    // Ease lets trackers, ads and rules through; a malware or miner name, or a remembered
    // attack, stays starved whatever the person eased.
    if (eased(name, blocklist) && (blocklist == nullptr || !blocklist->listed_as_threat(name)))
        return {HostAction::ease, {}};
    if (blocklist == nullptr) return {};
    // The listing never throws: the manager fails open inside it.
    BlocklistManager::Listing listing = blocklist->listing(name);
    if (listing.approved) return {HostAction::approve, {}};
    BlockVerdict listed = std::move(listing.verdict);
    if (!listed.blocked) return {};
    // A failing quiet-site question answers nothing: a listed host stays blocked.
    const auto& ask = blocklist->peers().quiet_site;
    if (!ask) return {HostAction::starve, listed.category};
    QuietSiteAnswer answer = ask(name, listed.category);
    if (answer.choice == "continue") return {HostAction::continue_, {}};
    if (answer.choice == "ask" || answer.choice == "block") {
        return {answer.choice == "ask" ? HostAction::ask : HostAction::starve,
                answer.category.empty() ? listed.category : std::move(answer.category)};
    }
    return {HostAction::starve, listed.category};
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
    // A verdict that fails walks.
    hook::attempt({LOGGER, "host verdict", host}, [&] {
        const NormalHost normal(host);
        verdict.host = std::string(normal.view());
        Decision decision = decide_normal(normal.view(), blocklist);
        verdict.action = decision.action;
        verdict.category = std::move(decision.category);
    });
    verdict.ease = verdict.action == HostAction::ease;
    verdict.approved =
        verdict.action == HostAction::approve || verdict.action == HostAction::continue_;
    return verdict;
}

BlockVerdict for_dns(std::string_view host, const BlocklistManager* blocklist) {
    // Browsing fails open.
    return hook::attempt({LOGGER, "DNS verdict", host}, [&] {
        const NormalHost normal(host);
        Decision decision = decide_normal(normal.view(), blocklist);
        return decision.action == HostAction::starve
                   ? BlockVerdict::block(std::move(decision.category))
                   : BlockVerdict{};
    });
}

BlockVerdict for_connect(std::string_view host, const BlocklistManager* blocklist) {
    return for_dns(host, blocklist);
}

}  // namespace kiv::trackers
