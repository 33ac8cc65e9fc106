/*
 * Turns a decision into its effects. `from_hide` resolves a cloaked name to a verdict and hands it
 * to `apply`, which fills a body record, has it kept and, for a check, calls `emit_check` to open
 * and word a pause. Hosts are starved by two routes: those of the act through the kept body, those
 * of a check payload through `sources.starve` under the payload's own category. The pause store,
 * that second starve and the tray are reached through `DecideSources`, each call wrapped in
 * `hook::attempt`.
 */
#include "core/moment/decide/decide_act.h"

#include <algorithm>

#include "common/hook.h"
#include "common/text.h"
#include "core/moment/pause/hold_surface.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/sense/brands/brand_tail.h"
#include "core/trackers/pac/repel.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

constexpr std::string_view LOGGER = "decide";

// Lower case, trimmed, without trailing dots: the form in which hosts are starved.
std::string host_form(std::string_view host) {
    std::string out = to_lower_ascii(trim_view(host));
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Hosts are compared in the site guard's form, so "www.x.com" and "X.com." are one host.
bool same_host(std::string_view a, std::string_view b) {
    return sense::guard_norm(a) == sense::guard_norm(b);
}

void add_host(Strings& hosts, std::string_view given) {
    std::string host = host_form(given);
    if (host.empty()) return;
    if (std::none_of(hosts.begin(), hosts.end(),
                     [&](const std::string& listed) { return same_host(listed, host); }))
        hosts.push_back(std::move(host));
}

// An unset value leaves the pause's own; a value that is set but empty still overwrites it.
template <class T>
void overlay(T& into, const std::optional<T>& given) {
    if (given) into = *given;
}

// The payload's card keys over the opened pause, and the scam-kit wording.
void write_card_keys(MoneyPause& pause, const CheckPayload& payload) {
    overlay(pause.headline, payload.headline);
    overlay(pause.plain, payload.plain);
    overlay(pause.check_kind, payload.check_kind);
    overlay(pause.blocked, payload.blocked);
    overlay(pause.education_line, payload.education_line);
    overlay(pause.brand, payload.brand);
    overlay(pause.ask_kiv_proof, payload.ask_kiv_proof);
    overlay(pause.pasted_link, payload.pasted_link);
    overlay(pause.kicker, payload.kicker);
    overlay(pause.hold_class, payload.hold_class);
    overlay(pause.action, payload.action);
    overlay(pause.status, payload.status);
    overlay(pause.cta_primary, payload.cta_primary);
    overlay(pause.verdict, payload.verdict);

    // Either the flag or the reason marks a scam kit. Other checks stop here with just the
    // overlaid keys.
    if (!payload.details.kit_warn && payload.reason != "kit_warn") return;
    // The details win over the payload's own field, which serves only when they are empty.
    const std::string& why =
        !payload.details.scam_why.empty() ? payload.details.scam_why : payload.why;
    const std::string& link_out =
        !payload.details.link_out.empty() ? payload.details.link_out : payload.link_out;
    const voice::KitFacts kit{
        .why = why, .host = payload.domain, .link_out = link_out, .wallets = payload.wallets};
    // Where the payload sets no value, the kit wording replaces whatever the opened pause carried.
    // `blocked` becomes true even over a payload that says false.
    pause.headline = payload.headline.value_or(std::string(voice::SITE_NOT_TRUSTED));
    pause.plain = payload.plain ? *payload.plain : voice::kit_warn_plain(kit);
    pause.check_kind = payload.check_kind.value_or("kit");
    pause.blocked = true;
    pause.ask_kiv_proof =
        payload.ask_kiv_proof ? *payload.ask_kiv_proof : voice::ask_kiv_kit_proof(kit);
}

}  // namespace

const DecideSources& default_decide_sources() {
    static const DecideSources sources{
        .create_pause = [](const PauseRequest& request) { return create_pause(request); },
        .amend_pause = amend_pending,
        .starve =
            [](const Strings& hosts, std::string_view category) {
                return trackers::repel::starve(hosts, category);
            },
        .surface = [](const MoneyPause& hold) { surface_hold(hold); },
        .body = nullptr,
    };
    return sources;
}

AppliedVerdict apply(const tissue::DecideVerdict& verdict, const DecideApply& act,
                     const DecideSources& sources) {
    const tissue::Decision decision = verdict.decision;
    const std::string host = host_form(act.host);
    // The act's hosts come first, and the decision's own host joins only for starve. A starve of
    // "x.com" with the list "X.com.", "y.com" gives "x.com", "y.com", as the host is already
    // listed.
    Strings starve_hosts;
    for (const std::string& given : act.starve_hosts) add_host(starve_hosts, given);
    if (decision == tissue::Decision::starve) add_host(starve_hosts, host);

    moment::BodyRecord body = moment::body::blank(host);
    // Listed hosts set this for a walk or a check too, not just for starve.
    body.tracker->fire = decision == tissue::Decision::starve || !starve_hosts.empty();
    body.tracker->starve_hosts = starve_hosts;
    body.tracker->hide = verdict.hide ? "cloak" : "";
    moment::DeviceLimb& device = *body.device;
    // Other decisions leave the moment and device limbs as `blank` made them.
    if (decision == tissue::Decision::check) {
        body.moment->check = true;
        body.moment->band = "hold";
        tissue::set_decision(device, tissue::Decision::check);
    } else if (decision == tissue::Decision::starve) {
        tissue::set_decision(device, tissue::Decision::starve);
    }
    // Keeping starves every host of the tracker limb, under the tracker category.
    moment::BodySources& body_sources =
        sources.body ? *sources.body : moment::default_body_sources();
    // The record is kept before any pause is opened, so it stands, and its hosts are handed on for
    // starving, even when the store then refuses the pause.
    AppliedVerdict applied{.verdict = verdict, .body = moment::body::keep(body, body_sources)};

    if (decision == tissue::Decision::check) {
        // Works on a copy, since the act is const. Only an empty source or domain is filled in,
        // and the act can turn surfacing on but not off.
        CheckPayload payload = act.check_payload;
        if (payload.source.empty()) payload.source = act.source;
        if (payload.domain.empty()) payload.domain = host;
        if (act.surface) payload.surface = true;
        applied.hold = emit_check(payload, sources);
    }
    return applied;
}

AppliedVerdict from_hide(const HideAsk& ask, const DecideSources& sources) {
    const std::string host = host_form(ask.host);
    const std::string target = host_form(ask.target);
    std::string category = to_lower_ascii(trim_view(ask.category));
    if (category.empty()) category = "tracker";
    std::string kind = to_lower_ascii(trim_view(ask.kind));
    if (std::find(tissue::JUNK_FACTS.begin(), tissue::JUNK_FACTS.end(), kind) ==
        tissue::JUNK_FACTS.end())
        kind = "cname_hide";
    const bool cloaked = !target.empty() && !same_host(target, host);

    Strings facts = {kind, category};
    if (cloaked) facts.push_back("cloak");
    const tissue::DecideVerdict verdict =
        tissue::resolve({.seen = true,
                         .safe = ask.safe,
                         .danger_facts = facts,
                         .junk = true,
                         .stack = ask.stack,
                         .openings = {.stack = ask.stack, .junk = true}});
    // A host the person eased walks: neither it nor its target is cut.
    Strings starve_hosts;
    if (verdict.starve) {
        // An empty host may go in here: `apply` passes the list through `add_host`, which drops
        // empty entries and duplicates.
        starve_hosts.push_back(host);
        if (cloaked) starve_hosts.push_back(target);
    }
    return apply(verdict, {.host = host, .starve_hosts = starve_hosts}, sources);
}

// The steps run in a fixed order: open, word, starve, surface. A refused opening ends the call
// before the rest, while a failed wording does not stop the starve or the surfacing.
std::optional<MoneyPause> emit_check(const CheckPayload& payload, const DecideSources& sources) {
    const PauseRequest ask{.source = payload.source,
                           .domain = payload.domain,
                           .reason = payload.reason,
                           .details = payload.details,
                           .require_ritual = payload.require_ritual,
                           .band = payload.band,
                           .moment = payload.moment};
    const std::optional<MoneyPause> opened = hook::attempt(
        {LOGGER, "The pause opening", payload.domain}, [&] { return sources.create_pause(ask); },
        std::optional<MoneyPause>{});
    if (!opened) return std::nullopt;
    // One function words both the stored pause and the local fallback, so the two cannot differ in
    // their card keys.
    const auto write = [&](MoneyPause& pause) { write_card_keys(pause, payload); };
    std::optional<MoneyPause> amended = hook::attempt(
        {LOGGER, "Wording the opened pause", payload.domain},
        [&] { return sources.amend_pause(opened->id, write); }, std::optional<MoneyPause>{});
    // Answered or expired meanwhile: the caller still gets the worded copy.
    MoneyPause pause = amended ? std::move(*amended) : *opened;
    // An amended pause has already been through `write`; only the copy from the opening still
    // needs it.
    if (!amended) write(pause);

    Strings starve_hosts;
    for (const std::string& given : payload.starve_hosts) add_host(starve_hosts, given);
    if (!starve_hosts.empty()) {
        // The field defaults to "malware" already; this covers a caller that blanked it.
        const std::string category =
            payload.starve_category.empty() ? std::string("malware") : payload.starve_category;
        hook::attempt({LOGGER, "The pause's starve", payload.domain},
                      [&] { return sources.starve(starve_hosts, category); });
    }
    // Comes last so that the tray receives the worded pause and not the bare one from the opening.
    if (payload.surface)
        hook::attempt({LOGGER, "The tray surfacing", payload.domain},
                      [&] { sources.surface(pause); });
    return pause;
}

}  // namespace kiv::moment
