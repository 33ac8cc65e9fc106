/*
 * Takes a visited host from the trap's decision to an opened and worded deception pause. land
 * fills in the visit; land_visit claims the host, asks the trap, may look through the page and
 * filters the hit; hold_land records, evaluates, checks, opens and words the pause. Each stage can
 * end the run with no pause. The set of running hosts is shared by all visits in the process. The
 * trap, page look, Check and pause store are reached through the two source structs, whose
 * defaults are bound here.
 */
#include "core/moment/pause/landing_hold.h"

#include <array>

#include "common/text.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/sense/site/site_reach.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

std::string landing_host(std::string_view text) {
    std::string host = to_lower_ascii(trim(text));
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.starts_with("www.")) host.erase(0, 4);
    return host;
}

}  // namespace

bool land_mismatch(const sense::DeceptionHit* hit) {
    if (hit == nullptr) return false;
    static constexpr std::array<std::string_view, 5> NAME_TRICKS = {
        "deception", "lookalike", "clone", "punycode", "ip_literal"};
    // A name trick counts here only at strength "strong", yet a weaker one can still pass below
    // through the download surface or a tag found anywhere in why.
    if (std::find(NAME_TRICKS.begin(), NAME_TRICKS.end(), hit->kind) != NAME_TRICKS.end() &&
        hit->strength == "strong")
        return true;
    if (hit->surface == "download") return true;
    static constexpr std::array<std::string_view, 5> WHY = {
        "packed_landing", "brand_download", "brand_mismatch", "password_urgent", "password_money"};
    return std::any_of(WHY.begin(), WHY.end(), [&](std::string_view tag) {
        return hit->why.find(tag) != std::string::npos;
    });
}

bool LandingRuns::take(std::string_view host) {
    const std::string name = landing_host(host);
    if (name.empty()) return false;
    std::lock_guard lock(mutex_);
    // Testing and claiming are one insert under the lock, so of two threads with the same host
    // exactly one gets true.
    return hosts_.insert(name).second;
}

void LandingRuns::let_go(std::string_view host) {
    const std::string name = landing_host(host);
    std::lock_guard lock(mutex_);
    if (const auto it = hosts_.find(name); it != hosts_.end()) hosts_.erase(it);
}

const LandingSources& default_landing_sources() {
    static const LandingSources sources{
        .quiet_mode = get_quiet_mode,
        .record =
            [](std::string_view domain, const std::vector<std::string>& intents) {
                record_signal("deception", domain, "deception", "deception");
                record_intents(domain, intents, "deception");
            },
        .evaluate =
            [](std::string_view host, std::string_view mode, const sense::DeceptionHit& hit) {
                return evaluate_host(host, "deception", mode, "host", &hit);
            },
        .force_hold = [](MomentSnapshot& snapshot) { apply_forced_hold(snapshot, "deception"); },
        .check = [](std::string_view domain,
                    const check::CheckRequest& request) { return check::check(domain, request); },
        .open = [](const PauseRequest& request) { return create_pause(request); },
        .amend =
            [](std::string_view id, const std::function<void(MoneyPause&)>& change) {
                return amend_pending(id, change);
            },
    };
    return sources;
}

const LandSources& default_land_sources() {
    static const LandSources sources{
        .trap = [](const sense::TrapBlock& block) { return sense::notice(block); },
        .last_dns_ip =
            [](std::string_view host) { return sense::default_trap_sources().last_dns_ip(host); },
        .see_through =
            [](std::string_view host, std::string_view url) {
                return page_look::page_looks().see_through(host, url);
            },
    };
    return sources;
}

std::optional<MoneyPause> land(std::string_view host, std::string_view url, std::string_view source,
                               const LandSources& land_sources, const LandingSources& sources) {
    sense::TrapBlock visit{
        .host = std::string(host), .url = std::string(url), .source = std::string(source)};
    // Looked up under the cleaned host, and only for a DNS visit; other sources leave the address
    // at its default.
    if (source == "dns") visit.ip = land_sources.last_dns_ip(landing_host(host));
    return land_visit(std::move(visit), land_sources, sources);
}

std::optional<MoneyPause> land_visit(sense::TrapBlock visit, const LandSources& land_sources,
                                     const LandingSources& sources) {
    static LandingRuns runs;
    const std::string host_text = visit.host;
    const std::string host = landing_host(host_text);
    if (!runs.take(host)) return std::nullopt;
    // Frees the host on every way out, exceptions included; a missed release would turn away later
    // visits to it. It is built only after take succeeded, so a refused run cannot free the claim
    // of the one going on.
    struct LetGo {
        LandingRuns& runs;
        const std::string& host;
        ~LetGo() { runs.let_go(host); }
    } let_go{runs, host};

    // The trap gets the cleaned host, while see_through below gets the text as it came.
    visit.host = host;
    // These views point into visit, so its source and url must not be changed from here on.
    const std::string_view source = visit.source;
    const std::string_view url = visit.url;
    const Result<sense::TrapResult> trapped = land_sources.trap(visit);
    if (!trapped.ok()) return std::nullopt;
    const sense::TrapResult& result = trapped.value;
    // A check or starve decision counts only when backed; the two direct flags count by
    // themselves.
    const bool spiked = result.check || result.starve ||
                        (result.backed && (result.decision == tissue::Decision::check ||
                                           result.decision == tissue::Decision::starve));
    const std::string word = to_lower_ascii(source);
    const bool has_url = !trim(url).empty();
    // The first match wins, so a spiked visit takes the trap gate even when it was pasted. An
    // unspiked "Paste" with a URL takes the clipboard gate, and with a blank URL it falls to the
    // last one.
    const std::string_view gate =
        spiked                                                     ? sense::GATE_TRAP_BACK
        : (word == "clipboard" || word == "paste") && has_url      ? sense::GATE_CLIPBOARD_URL
        : (word == "shortener" || word == "short_link") && has_url ? sense::GATE_SHORTENER
                                                                   : sense::GATE_DENIED;
    std::optional<page_look::PageHit> seen;
    if (sense::gate_allows(
            url, {.gate = gate, .source = source, .hostname = host, .look_spiked = spiked}))
        seen = land_sources.see_through(host_text, url);
    // The trap's own hit stands in when no page look gave one, but for check only: a starve alone
    // without a page hit ends with no pause.
    if (!seen && result.check)
        seen = page_look::PageHit{.hit = sense::trap_check_hit(host, result)};
    if (!seen || !land_mismatch(&seen->hit)) return std::nullopt;
    return hold_land(seen->hit, source, seen->fetched, sources);
}

std::optional<MoneyPause> hold_land(const sense::DeceptionHit& hit, std::string_view source,
                                    const std::optional<net::FetchResult>& fetched,
                                    const LandingSources& sources) {
    const std::string domain = trim(hit.domain);
    if (domain.empty()) return std::nullopt;
    const std::string mode = sources.quiet_mode();
    sources.record(domain, hit.intents);
    MomentSnapshot snapshot = sources.evaluate(domain, mode, hit);
    // Set before force_hold, which is handed the snapshot with this hit and reason in it; the
    // evaluation's own reason is overwritten.
    snapshot.hit = true;
    snapshot.deception = hit;
    snapshot.reason = "deception";
    sources.force_hold(snapshot);
    // A failing Check costs only the card.
    const std::string url = hit.short_link ? hit.short_link->start_url : std::string();
    if (std::optional<check::CheckCard> card = sources.check(domain, {.reason = "deception",
                                                                      .url = url,
                                                                      .signals = snapshot.signals,
                                                                      .hold_open = true,
                                                                      .fetched = fetched}))
        snapshot.legit = std::move(card);
    // The snapshot is copied into both places after the card was added, so both carry it.
    const std::optional<MoneyPause> opened =
        sources.open({.source = std::string(source),
                      .domain = domain,
                      .reason = "deception",
                      .details = PauseDetails{.moment = snapshot},
                      .require_ritual = true,
                      .band = "hold",
                      .moment = snapshot});
    if (!opened) return std::nullopt;
    const std::string surface =
        !hit.surface.empty()
            ? hit.surface
            : check::pick_surface({.why = hit.why, .hostname = domain, .reason = "deception"});
    // Empty hit texts leave what the opening put there, and the kicker is filled only when blank;
    // the check fields are overwritten in every case.
    const auto word = [&](MoneyPause& pause) {
        if (!hit.headline.empty()) pause.headline = hit.headline;
        if (!hit.plain.empty()) pause.plain = hit.plain;
        pause.check_kind = "deception";
        pause.check_surface = surface;
        pause.check_line = check::soft_line(surface);
        if (pause.kicker.empty()) pause.kicker = std::string(voice::KICKER_CHECK);
    };
    std::optional<MoneyPause> worded = sources.amend(opened->id, word);
    // With nothing amended, the caller still gets a worded copy; wording that copy does not touch
    // the pause store.
    if (!worded) {
        worded = *opened;
        word(*worded);
    }
    return worded;
}

}  // namespace kiv::moment
