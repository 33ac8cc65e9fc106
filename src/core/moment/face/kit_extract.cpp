#include "core/moment/face/kit_extract.h"

#include <algorithm>
#include <array>

#include "common/hook.h"
#include "common/text.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/kit_page.h"
#include "core/moment/face/layout_memory.h"
#include "core/net/page_signs.h"
#include "core/sense/brands/host_knowledge.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/links/redirect_land.h"
#include "core/trackers/lists/running_verdict.h"
#include "core/trackers/verdict/session_allow.h"

namespace kiv::moment::page_face {
namespace {

constexpr std::string_view LOGGER = "kit_extract";

bool ipv4_literal(std::string_view host) {
    int groups = 0;
    std::size_t digits = 0;
    for (const char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 3) {
            continue;
        } else {
            return false;
        }
    }
    return groups == 3 && digits > 0;
}

bool download_path(std::string_view path) {
    return path.find("/download") != std::string_view::npos ||
           path.find(".exe") != std::string_view::npos ||
           path.find("/setup") != std::string_view::npos ||
           path.find("/hack") != std::string_view::npos;
}

bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
    return std::ranges::any_of(
        words, [&](const std::string& word) { return std::ranges::find(any, word) != any.end(); });
}

}  // namespace

Identity identity_from_host(std::string_view host) {
    const std::string name = norm_host(host);
    Identity identity;
    identity.punycode = sense::check_punycode(name).has_value();
    identity.ip_url = sense::check_ip_literal(name).has_value();
    if (const std::optional<sense::DeceptionHit> hit = sense::check_lookalike(name)) {
        identity.lookalike = true;
        identity.lookalike_brand = hit->brand;
    }
    identity.game_kit = !name.empty() && sense::host_knowledge()->game(name);
    return identity;
}

Representation representation_from_html(std::string_view html, bool get_failed) {
    if (get_failed) return {.get_failed = true, .get_seen = true};
    const std::string_view page = html.substr(0, PAGE_BYTES_MAX);
    const DeadlineRead deadline = deadline_from_text(page);
    const std::string hash = page.empty() ? std::string() : layout_hash_from_html(page);
    const bool known = hook::attempt({LOGGER, "the layout memory", hash},
                                     [&] { return layout_memory::known(hash); });
    const bool packed = net::looks_packed_kit(page);
    return {
        .password_form = password_field(page),
        .countdown = deadline.deadline.urgent,
        .sale_clock = deadline.sale,
        .layout_hash = hash,
        .layout_hash_known_kit = known,
        .packed_kit = packed,
        .visual_soft = !page.empty() && ((word_count(page) < 40 && !packed) || ai_image_soft(page)),
        .get_seen = !page.empty()};
}

Representation representation_from_ocr(std::string_view text) {
    const std::string_view screen = trim_view(text);
    if (screen.empty()) return {.ocr_empty = true, .ocr_seen = true};
    const DeadlineRead deadline = deadline_from_text(screen);
    return {.password_form = screen_password_words(screen),
            .countdown = deadline.deadline.urgent,
            .sale_clock = deadline.sale,
            .ocr_seen = true};
}

Facts merge_face(Facts facts, const sense::DeceptionHit* hit) {
    if (hit == nullptr) return facts;
    const std::string& why = hit->why.empty() ? hit->signal : hit->why;
    if (why.empty() && hit->functions.empty()) return facts;
    std::vector<std::string> functions;
    for (const std::string& word : hit->functions) {
        std::string lower = to_lower_ascii(trim_view(word));
        if (!lower.empty()) functions.push_back(std::move(lower));
    }
    Take& take = facts.take;
    take.money = take.money || has_word(functions, {"money", "card", "invest", "crypto", "delivery",
                                                    "job", "romance", "quiz", "subscribe", "earn"});
    take.download = take.download || has_word(functions, {"download", "sideload"});
    take.password = take.password || has_word(functions, {"password", "login", "tech_support"});
    take.resource = true;
    const bool urgent = has_word(functions, {"urgent", "prize", "tech_support", "delivery"});
    facts.deadline.urgent = facts.deadline.urgent || urgent;
    facts.deadline.expires_in = facts.deadline.expires_in || urgent;

    Representation& page = facts.representation;
    page.packed_kit = page.packed_kit || to_lower_ascii(why).find("packed") != std::string::npos;
    page.password_form = page.password_form || take.password;
    page.countdown = page.countdown || urgent;
    page.hard_face = true;
    page.get_seen = true;
    facts.two_channels = true;
    if (!page.layout_hash.empty()) facts.layout_hash = page.layout_hash;
    return facts;
}

bool list_phish_host(std::string_view host) {
    const std::string name = norm_host(host);
    if (name.empty()) return false;
    const trackers::BlockVerdict verdict = trackers::running_verdict(name);
    if (!verdict.blocked) return false;
    const std::string category = to_lower_ascii(verdict.category);
    return category == "malware" || category == "miner" || category == "threat" ||
           category == "attack";
}

Facts hot_facts(const HotAsk& ask) {
    std::string host = norm_host(ask.host);
    if (host.empty()) host = host_from_url(ask.address);
    const std::string_view html = ask.html.substr(0, PAGE_BYTES_MAX);

    Identity identity = identity_from_host(host);
    identity.ip_url = identity.ip_url || ipv4_literal(host) ||
                      (host.find(':') != std::string::npos && host.find('.') == std::string::npos);
    identity.hunt_log = ask.ask_lists && list_phish_host(host);
    identity.tls_name_mismatch = ask.tls_name_mismatch;
    identity.authenticode_mismatch = ask.authenticode_mismatch;

    const std::string land = sense::open_redirect_land(ask.address, host);

    Take take;
    if (identity.game_kit && download_path(address_path(ask.address))) {
        take = {.download = true, .resource = true};
    }
    Representation representation;
    Deadline deadline;
    if (!html.empty()) {
        take = take_from_html(html, ask.address);
        representation = representation_from_html(html, ask.get_failed);
        // The representation read the same words: its countdown is the deadline's urgency.
        const DeadlineRead read = deadline_from_text(html);
        deadline = read.deadline;
    } else if (ask.get_failed) {
        representation = {.get_failed = true, .get_seen = true};
    } else if (ask.ocr_text) {
        representation = representation_from_ocr(*ask.ocr_text);
        deadline = deadline_from_text(*ask.ocr_text).deadline;
        if (representation.password_form) {
            take.password = true;
            take.resource = true;
        }
    }

    const bool safe = !host.empty() && sense::is_safe_tail(host);
    const Routing routing{.open_redirect_land = land,
                          .dest_query = land,
                          .cname_cloak = ask.cname_cloak,
                          .remote_tool = ask.remote_tool,
                          .short_hide = ask.short_hide};

    const bool identity_lit = identity.punycode || identity.ip_url || identity.lookalike ||
                              identity.hunt_log || identity.game_kit;
    const bool representation_lit =
        representation.password_form || representation.countdown || representation.packed_kit ||
        representation.layout_hash_known_kit || representation.hard_face ||
        ((deadline.urgent || deadline.expires_in) && !safe);
    const bool routing_lit = !land.empty() || ask.cname_cloak || ask.remote_tool || ask.short_hide;

    std::vector<std::string> wallets =
        html.empty() ? std::vector<std::string>{} : wallets_from_text(html);
    if (!wallets.empty() && !take.money) {
        take.money = true;
        take.resource = true;
    }
    const bool miner = !html.empty() && miner_lit(html);
    if (miner) take.resource = true;

    Facts facts{
        .host = host,
        .url = std::string(ask.address),
        .final_url = std::string(ask.address),
        .source = std::string(ask.source),
        .how = std::string(ask.source),
        .category = safe || shop_soft(host) ? std::string(SHOP_SOFT_CATEGORY) : std::string(),
        .ease = ask.ease,
        .session_go_on = !host.empty() && trackers::session_allow::is_allowed(host),
        .quiet_malware = ask.quiet_malware,
        .quiet_tracker = ask.quiet_tracker,
        .safe_tail = safe,
        .unseen = !safe && !identity.lookalike,
        .two_channels = int{identity_lit} + int{representation_lit} + int{routing_lit} >= 2,
        .html_given = !html.empty(),
        .power_miner = miner,
        .layout_hash = representation.layout_hash,
        .link_hosts =
            html.empty() ? std::vector<std::string>{} : outbound_http_hosts(html, host, 4),
        .wallets = std::move(wallets),
        .identity = std::move(identity),
        .representation = std::move(representation),
        .routing = routing,
        .take = take,
        .deadline = deadline};
    return facts;
}

}  // namespace kiv::moment::page_face
