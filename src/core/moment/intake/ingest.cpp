/*
 * Turns one event, copied text or link into a hold, a tip or nothing, in two phases. gather
 * normalizes the ask and fills a record with what the sources say of the host; decide then walks
 * that record through a fixed order of steps, and each either ends the walk or passes the moment
 * on. run joins the two and hands a held pause to the tray, while run_clipboard puts the checks
 * meant for copied text in front of run. Outside work goes through the IngestSources functions, so
 * the same walk runs on the program's defaults or on fakes. The one changing state kept here is
 * the set of pause ids already handed over, behind its own mutex.
 */
#include "core/moment/intake/ingest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/alerts/whisper_budget.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/decide/host_evaluation.h"
#include "core/moment/face/name_facts.h"
#include "core/moment/face/page_rules.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/intake/written_report.h"
#include "core/moment/pause/hold_surface.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/pause/unwanted_land.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_look.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/links/link_look.h"
#include "core/sense/links/link_text.h"
#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/session_allow.h"
#include "core/voice/kiv_voice_lines.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::moment {
namespace {

constexpr std::string_view LOGGER = "ingest";
// Fallback words for a whisper whose moment look gives an empty kicker or line.
constexpr std::string_view WHISPER_KICKER = "HEADS UP";
constexpr std::string_view WHISPER_LINE = "Just so you know. Something's worth a second look.";
// Keeps the memory of handed-over ids from growing without end; an id that has been pushed out
// counts as new again.
constexpr std::size_t SURFACED_MAX = 4000;

using Words = std::initializer_list<std::string_view>;

// The match is exact and case-sensitive. gather lowers the category before it is compared here,
// but passes the source on as the caller spelled it.
bool one_of(std::string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Opens the deception, scam and page-face steps of decide. feeder_map is not in the list, so when
// the money snapshot does not settle it, it goes straight to the attack step.
bool network_source(std::string_view source) {
    return one_of(source, {"dns_allow", "proxy_allow", "dns_block", "proxy_block", "hold_pause"});
}

// Besides opening the attack step, this picks the default evaluation and pause that make no lookup
// of the host. feeder_map counts as a block here, but the junk step names its own two sources and
// leaves it out.
bool block_source(std::string_view source) {
    return one_of(source, {"dns_block", "proxy_block", "feeder_map"});
}

// The two bands that already stand for a pause; decide_deception raises any other band to "hold"
// and leaves "full" as it is.
bool held_band(std::string_view band) { return band == "hold" || band == "full"; }

// A missing key and a value of another type both give an empty string, so callers need one test
// only. A number under "hide", for example, reads as no hide at all.
std::string text_at(const Json& details, std::string_view key) {
    const Json* value = find_member(details, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Used as the tail of tip ids: 1000.9 becomes "1000", so two tips of one kind for one host within
// the same second carry the same id.
std::string whole_seconds_now() {
    return std::to_string(static_cast<long long>(std::floor(kiv::now())));
}

// The host of a page address; one without a scheme is read as HTTPS.
std::string host_of_address(std::string_view url) {
    std::string host = sense::link_host(url);
    if (host.empty() && url.find("://") == std::string_view::npos)
        host = sense::link_host("https://" + std::string(url));
    // Brings the host to the same form as one given directly in the ask, so later comparisons and
    // ids agree.
    return normalize_host(host);
}

// Writes the decorations over the stored pause too, so the pending list shows them.
MoneyPause decorated(MoneyPause hold, const std::function<void(MoneyPause&)>& write,
                     const IngestSources& sources) {
    // The function may be left unset in a set of fakes, and calling an empty std::function throws.
    // When the stored pause is found, the amended copy is returned in place of the local one.
    if (sources.amend_pause) {
        if (std::optional<MoneyPause> amended = sources.amend_pause(hold.id, write))
            return *amended;
    }
    // Answered or expired meanwhile: the caller still gets the decorated copy.
    write(hold);
    return hold;
}

// The deception step: an immediate hold, a lifted snapshot's hold, or a heads-up alert.
bool decide_deception(const Gathered& g, const sense::DeceptionHit& hit,
                      const IngestSources& sources, IngestOutcome& out) {
    // An unnamed hit gets a kind here because the word becomes the signal's reason, the snapshot's
    // reason and the pause's check_kind.
    const std::string kind = hit.kind.empty() ? std::string("deception") : hit.kind;
    // This road opens a hold without looking at the score. When address_unwanted gives none, the
    // hit is not dropped: it falls through to be recorded and scored like a softer one.
    if (is_unwanted(kind, &hit) || sense::deception_is_hard(&hit)) {
        if (std::optional<MoneyPause> hold =
                sources.address_unwanted(g.host, kind, g.source, g.mode, &hit)) {
            out.hold = decorated(
                std::move(*hold),
                [&](MoneyPause& pause) {
                    // A headline already chosen for the pause is kept here, whereas the scored
                    // road below overwrites it.
                    if (pause.headline.empty()) pause.headline = voice::HOLD_TITLE;
                    pause.check_kind = kind;
                    pause.brand = hit.brand;
                    if (!hit.plain.empty()) pause.education_line = hit.plain;
                },
                sources);
            return true;
        }
    }

    // Must come before compute_score, so that the score taken next can count this hit. Moved below
    // it, a hit that would tip the band into a hold would be judged on the earlier signals alone.
    sources.record_signal("deception", hit.domain.empty() ? g.host : hit.domain, kind,
                          kind == "shortener" ? "shortener" : "deception");
    const MomentSnapshot snap = sources.compute_score(g.mode);
    // Two ways lead to a hold: the band is already "hold" or "full", or the band is lower but a
    // rush stack is active.
    if (held_band(snap.band) || sources.rush_stack(&snap)) {
        // The raised values go into a copy, so snap keeps the score as it was computed and its
        // script line can still be read below.
        MomentSnapshot lifted = snap;
        lifted.hit = true;
        lifted.domain = g.host;
        lifted.reason = kind;
        lifted.should_pause = true;
        lifted.require_ritual = true;
        if (!held_band(lifted.band)) lifted.band = "hold";
        // Runs once the band is final, and before the soft leave-on step. The test that follows
        // reads should_pause as these two calls left it, not as it was set above.
        sync_band_actions(lifted);
        apply_soft_leave_on(lifted, g.mode, kind, {.deception = &hit});
        if (lifted.should_pause.value_or(false)) {
            if (std::optional<MoneyPause> hold = sources.open_pause(lifted, g.source)) {
                // A script line that is set wins over the hit's own words even when it is empty.
                // In that case the empty check in the decoration leaves the pause's plain text
                // untouched.
                const std::string plain = snap.script_line.value_or(hit.plain);
                out.hold = decorated(
                    std::move(*hold),
                    [&](MoneyPause& pause) {
                        pause.headline = voice::HOLD_TITLE;
                        if (!plain.empty()) pause.plain = plain;
                        if (!hit.plain.empty()) pause.education_line = hit.plain;
                        pause.check_kind = kind;
                        pause.brand = hit.brand;
                    },
                    sources);
                return true;
            }
        }
    }

    // The signal is recorded above: the alert must not count the hit twice.
    if (std::optional<SiteAlert> alert = sources.create_alert(g.source, hit)) {
        out.tip = std::move(*alert);
        return true;
    }
    // Neither a hold nor an alert came of the hit, so decide goes on to the scam look and the page
    // face.
    return false;
}

// The page face from the name alone: a kit warning or a redirect landing, carried out through
// the decision fusion.
bool decide_page_face(const Gathered& g, const IngestSources& sources, IngestOutcome& out) {
    const std::optional<page_face::Facts> facts =
        sources.name_facts(g.host, g.source, sources.go_on_allowed(g.host));
    if (!facts) return false;
    // Without a reason there is nothing to warn of, so the step leaves before a decision is sought
    // or any host is put up for starving.
    const std::string why(page_face::know_why(*facts));
    if (why.empty()) return false;
    const page_face::Decision sealed = page_face::decide(*facts);
    // A reference into sealed, which therefore has to stay alive for the rest of the function.
    const std::string& land = sealed.land;

    // Starts as a kit warning about the landing host, or about the asked host when no landing is
    // known. The redirect case below rewrites the fields that differ.
    CheckPayload payload{.source = g.source,
                         .domain = land.empty() ? g.host : land,
                         .reason = "kit_warn",
                         .band = "full",
                         .require_ritual = false,
                         .blocked = true,
                         .why = why,
                         .wallets = facts->wallets,
                         .starve_hosts = {land.empty() ? g.host : land},
                         .starve_category = "malware"};
    payload.details.kit_warn = true;
    payload.details.land = land;
    payload.details.layout_hash = facts->layout_hash;
    payload.details.scam_why = why;

    // The open redirect's target goes before the decision's landing; the latter is used only when
    // the facts name no such target.
    const std::string& redirect =
        facts->routing.open_redirect_land.empty() ? land : facts->routing.open_redirect_land;
    // A landing on another host makes that host the subject. With go.example leading to
    // pay.example, the domain and the starved host become pay.example, go.example is kept as
    // start_host, and kit_warn is cleared. A landing equal to the asked host stays a kit warning.
    if (!redirect.empty() && redirect != g.host) {
        payload.reason = "redirect_land";
        payload.details.open_redirect_land = redirect;
        payload.details.start_host = g.host;
        payload.details.kit_warn = false;
        payload.domain = redirect;
        payload.starve_hosts = {redirect};
    }

    std::vector<std::string> danger = {why, "land"};
    if (!land.empty() && land != g.host) danger.emplace_back("odd_route");
    const tissue::DecideVerdict verdict = sources.resolve({.seen = true,
                                                           .safe = false,
                                                           .danger_facts = std::move(danger),
                                                           .junk = false,
                                                           .stack = true,
                                                           .force_ripple = true,
                                                           .openings = {.stack = true}});
    // The hosts to starve come from the payload and not from g.host, so after a redirect the cut
    // falls on the same host the warning names.
    AppliedVerdict applied = sources.apply(verdict, {.host = g.host,
                                                     .starve_hosts = payload.starve_hosts,
                                                     .source = g.source,
                                                     .check_payload = payload});
    // False lets decide try the later steps, but whatever apply has already carried out stays in
    // force.
    if (!applied.hold) return false;
    applied.hold->check_kind = "kit";
    out.hold = std::move(*applied.hold);
    return true;
}

// Both attempts in quiet_tip build their question here, so they differ in the stack flag alone.
// That flag has to be set twice, in the ask itself and in its openings.
tissue::DecideAsk attack_ask(const std::string& category, bool stack) {
    return {.seen = true,
            .safe = false,
            .danger_facts = {category, "phone_home"},
            .junk = true,
            .stack = stack,
            .force_ripple = false,
            .openings = {.stack = stack, .junk = true}};
}

// The attack step: cut the host off and say so quietly. Whatever fails, the tip still comes.
QuietTip quiet_tip(const Gathered& g, const IngestSources& sources) {
    // Any failure inside leaves the verdict empty and moves on to the fallback, while steps
    // already done, such as the starving, are not undone.
    std::optional<tissue::DecideVerdict> verdict = hook::attempt(
        {LOGGER, "the attack decision", g.host}, [&]() -> std::optional<tissue::DecideVerdict> {
            // The stack is read before the signal is recorded, so this event cannot make the stack
            // it is judged by. With no stack active, the attack adds no signal here.
            const bool stack = sources.rush_stack(nullptr);
            if (stack) sources.record_signal("attack", g.host, g.category, "phone_home");
            tissue::DecideVerdict decided = sources.resolve(attack_ask(g.category, stack));
            // The host is starved directly, ahead of apply, so the cut is already made if carrying
            // out the verdict fails.
            sources.starve({g.host}, g.category);
            sources.apply(decided, {.host = g.host, .starve_hosts = {g.host}, .source = g.source});
            return decided;
        });
    if (!verdict) {
        // Asks only for a verdict, with the stack taken as absent, so a failing stack query cannot
        // fail it a second time. The starve and apply calls are not repeated.
        verdict = hook::attempt({LOGGER, "the fallback attack decision", g.host},
                                [&]() -> std::optional<tissue::DecideVerdict> {
                                    return sources.resolve(attack_ask(g.category, false));
                                });
    }
    if (!verdict) {
        // The last resort is filled in by hand and calls no source. From here on the verdict is
        // set, which the dereference in the returned tip depends on.
        verdict.emplace();
        tissue::set_decision(*verdict, tissue::Decision::starve);
        verdict->backed = true;
    }
    const voice::NoticeCopy words = voice::malware_tip(g.host, g.category);
    return {.id = "quiet-" + g.host + "-" + whole_seconds_now(),
            .domain = g.host,
            .category = g.category,
            .headline = words.headline,
            .plain = words.plain,
            .verdict = std::move(*verdict)};
}

// The junk step. The flow has already counted the block in the junk bursts.
void starve_junk(const Gathered& g, const IngestSources& sources) {
    const std::string cloak = text_at(g.details, "cloaked_as");
    std::string hide = text_at(g.details, "hide");
    // The default is itself one of the kinds tested next, so a block with neither field goes to
    // from_hide with the host as its own target. The plain verdict below is reached only when
    // there is no cloak and hide names some other kind.
    if (hide.empty()) hide = "cname_hide";
    if (!cloak.empty() || one_of(hide, {"cname_hide", "shape_hide", "slipped"})) {
        sources.from_hide({.host = g.host,
                           .target = cloak.empty() ? g.host : cloak,
                           .category = g.category,
                           .kind = hide});
        return;
    }
    const tissue::DecideVerdict verdict = sources.resolve({.seen = true,
                                                           .safe = false,
                                                           .danger_facts = {g.category, "tracker"},
                                                           .junk = true,
                                                           .openings = {.junk = true}});
    sources.apply(verdict, {.host = g.host, .starve_hosts = {g.host}, .source = g.source});
}

// The map serves as a set: only the presence of an id matters, and the stored bool is not read.
struct SurfacedHolds {
    std::mutex mutex;
    BoundedMap<bool> ids{SURFACED_MAX};  // guarded by mutex
};

// Built on first use, which C++ makes safe between threads, and shared by the whole process, so
// runs with different sources see the same ids.
SurfacedHolds& surfaced_holds() {
    static SurfacedHolds holds;
    return holds;
}

}  // namespace

const IngestSources& default_ingest_sources() {
    // Lambdas stand where a call adds a fixed argument, chooses between two callees or relies on
    // the callee's default arguments, which a std::function cannot carry.
    static const IngestSources sources{
        .quiet_mode = get_quiet_mode,
        .pasted_pause = [](std::string_view text) { return pause_now(text); },
        .pasted_inspect = [](std::string_view text) { return inspect(text); },
        .evaluate =
            [](std::string_view host, std::string_view mode, std::string_view source) {
                // A blocked host was answered with nothing, so its trap look would ask the
                // system's resolver for it: the very name the block keeps off the network.
                static const HostEvaluationSources blocked = [] {
                    // A changed copy of the defaults, made on the first call that needs it. Its
                    // body member is a pointer, so the object behind trapless_body_sources has to
                    // outlive this static.
                    HostEvaluationSources without_trap = default_host_evaluation_sources();
                    without_trap.body = &trapless_body_sources();
                    return without_trap;
                }();
                return block_source(source) ? evaluate_hostname(host, mode, false, blocked)
                                            : evaluate_hostname(host, mode, false);
            },
        .check_host = sense::check_host,
        .scam_look =
            [](std::string_view host, std::string_view address, std::string_view source) {
                return scam_look::look(host, address, source, true);
            },
        .apply_know = scam_look::apply_know,
        .open_pause =
            [](const MomentSnapshot& snapshot, std::string_view source) {
                // A blocked host gets no Check: its page look would ask the system's resolver
                // for the very name the block keeps off the network.
                static const PauseCollaborators without_check = [] {
                    PauseCollaborators with = default_pause_collaborators();
                    // Answers each check request with no card; the other collaborators stay those
                    // of the default set.
                    with.check = [](std::string_view, const check::CheckRequest&) {
                        return std::optional<check::CheckCard>();
                    };
                    return with;
                }();
                return block_source(source) ? open_from_evaluation(snapshot, source, without_check)
                                            : maybe_create_from_evaluation(snapshot, source);
            },
        .amend_pause = amend_pending,
        .consume_whisper = consume_whisper,
        .show_toast =
            [](const flow::Toast& toast) {
                // The local shared_ptr keeps the notifier alive through the call. With none
                // registered the answer is false and no notice is shown.
                const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
                return notifier != nullptr && notifier->show_toast(toast);
            },
        .address_unwanted =
            [](std::string_view host, std::string_view reason, std::string_view source,
               std::string_view mode, const sense::DeceptionHit* hit) {
                return address_unwanted(host, reason, source, mode, hit);
            },
        .record_signal = [](std::string_view kind, std::string_view domain, std::string_view reason,
                            std::string_view rail) { record_signal(kind, domain, reason, rail); },
        .compute_score = [](std::string_view mode) { return compute_score(mode); },
        .rush_stack = [](const MomentSnapshot* snapshot) { return rush_stack_active(snapshot); },
        .create_alert =
            [](std::string_view source, const sense::DeceptionHit& hit) {
                return site_alerts::create_alert(source, hit, {.record = false});
            },
        .host_eased = trackers::is_host_eased,
        .go_on_allowed = trackers::session_allow::is_allowed,
        .name_facts = page_face::hot_facts,
        .resolve = tissue::resolve,
        .apply = [](const tissue::DecideVerdict& verdict,
                    const DecideApply& act) { return apply(verdict, act); },
        .from_hide = [](const HideAsk& ask) { return from_hide(ask); },
        .starve = [](const std::vector<std::string>& hosts,
                     std::string_view category) { trackers::repel::starve(hosts, category); },
        .clipboard_pause = maybe_pause_from_clipboard,
        .clipboard_alert = site_alerts::maybe_alert_clipboard,
        .link_look =
            [](std::string_view link) {
                sense::link_look::begin(link);
                sense::link_look::walked();
            },
        .surface = surface_hold,
        .written_report_hash = written_report_hash,
    };
    return sources;
}

namespace ingest {

// An optional left unset means either that the look was not made or that it gave nothing, and
// decide treats both alike. Details that are not an object become an empty one, so text_at can
// search them without a check of its own.
Gathered gather(const IngestAsk& ask, const IngestSources& sources) {
    Gathered g{.source = ask.source,
               .host = normalize_host(ask.host),
               .url = ask.url,
               .category = to_lower_ascii(trim_view(ask.category)),
               .details = ask.details.is_object() ? ask.details : Json::object(),
               .mode = sources.quiet_mode(),
               .fetch = ask.fetch,
               .text = ask.text};
    // A host in the ask wins over the address. The test comes after normalizing, so it is the
    // cleaned host that must be empty.
    if (g.host.empty() && !g.url.empty()) g.host = host_of_address(g.url);

    if (!g.text.empty()) {
        if (std::optional<PastedAnswer> answer = sources.pasted_pause(g.text)) {
            // The answer and the hold are separate variant types, so visit unpacks whichever
            // alternative is set and wraps it again. Returning at once spares the evaluation and
            // any page fetch, since decide would look at nothing else.
            g.clipboard_hold = std::visit([](auto&& held) { return ClipboardHold(held); }, *answer);
            return g;
        }
    }
    if (!g.host.empty()) {
        // A failed evaluation is logged and leaves money_snap unset; the other looks still run,
        // and decide passes over the money step.
        Result<MomentSnapshot> evaluated = sources.evaluate(g.host, g.mode, g.source);
        if (evaluated.ok()) {
            g.money_snap = std::move(evaluated.value);
        } else {
            kiv::log::get(LOGGER)->debug("No money evaluation of {}: {}", g.host,
                                         evaluated.status.detail);
        }
        if (network_source(g.source)) g.deception_hit = sources.check_host(g.host);
    }
    // Block and pause events never fetch a page.
    if (g.fetch && !g.host.empty() &&
        one_of(g.source, {"dns", "dns_allow", "proxy_allow", "clipboard", "pasted_link"})) {
        // The scam look is told "clipboard" for a pasted link as well, while g.source keeps the
        // real word for decide.
        const std::string source = g.source == "pasted_link" ? "clipboard" : g.source;
        // A look that fails leaves no result, so trouble with a page cannot stop the rest of the
        // intake.
        g.scam_result = hook::attempt({LOGGER, "the scam look", g.host}, [&] {
            return sources.scam_look(g.host, g.url.empty() ? g.text : g.url, source);
        });
    }
    return g;
}

std::optional<WhisperTip> whisper_from_snap(const MomentSnapshot& snapshot, std::string_view host,
                                            const IngestSources& sources) {
    // Asked before anything else is built, because a yes spends from the budget. Call this only
    // when the whisper is really to be given.
    if (!sources.consume_whisper()) return std::nullopt;
    const MomentLook look = from_snap(snapshot);
    WhisperTip tip{.id = "whisper-" + std::string(host) + "-" + whole_seconds_now(),
                   .domain = std::string(host),
                   .reason = snapshot.reason.value_or(std::string()),
                   .kicker = look.kicker.empty() ? std::string(WHISPER_KICKER) : look.kicker,
                   .plain = look.line.empty() ? std::string(WHISPER_LINE) : look.line,
                   .moment_score = snapshot.score,
                   .moment_signals = snapshot.signals};
    // The notice is an extra: the tip is returned even if showing it fails. Its key holds the host
    // without the time, so repeated notices for one host share a key although their tip ids
    // differ.
    hook::attempt({LOGGER, "the whisper notice", host}, [&] {
        return sources.show_toast({.title = "Heads up",
                                   .line = tip.plain,
                                   .key = "whisper:" + std::string(host),
                                   .category = "site",
                                   .seconds = 6.0});
    });
    return tip;
}

// Some steps end the walk even with an empty outcome, such as a refused money pause or an eased
// host. Others end it only when they produced something. Keep that difference when adding or
// moving a step.
IngestOutcome decide(const Gathered& g, const IngestSources& sources) {
    IngestOutcome out;
    if (g.clipboard_hold) {
        out.hold = g.clipboard_hold;
        return out;
    }

    // A money moment is decided by its snapshot, even when the pause or whisper is refused.
    if (g.money_snap && g.money_snap->hit) {
        // An unset flag reads as no. A hit that asks for neither a pause nor a whisper goes on to
        // the steps below.
        const MomentSnapshot& snap = *g.money_snap;
        if (snap.should_pause.value_or(false)) {
            if (std::optional<MoneyPause> hold = sources.open_pause(snap, g.source))
                out.hold = std::move(*hold);
            return out;
        }
        if (snap.should_whisper.value_or(false)) {
            if (std::optional<WhisperTip> tip = whisper_from_snap(snap, g.host, sources))
                out.tip = std::move(*tip);
            return out;
        }
    }

    if (network_source(g.source) && !g.host.empty()) {
        if (g.deception_hit && decide_deception(g, *g.deception_hit, sources, out)) return out;
        // A warning ends the walk only if a pause comes of it; otherwise the ease check and the
        // page face still follow.
        if (g.scam_result && g.scam_result->warn) {
            if (std::optional<MoneyPause> hold = sources.apply_know(*g.scam_result, g.source)) {
                out.hold = std::move(*hold);
                return out;
            }
        }
        // An eased host is left alone from here on: no page face, no starving, no tip.
        if (sources.host_eased(g.host)) return out;
        // A failure counts as not faced. The outcome is still untouched then, because
        // decide_page_face writes the hold as its last act before returning true.
        const bool faced = hook::attempt({LOGGER, "the page face", g.host},
                                         [&] { return decide_page_face(g, sources, out); });
        if (faced) return out;
    }

    if (block_source(g.source) && one_of(g.category, {"malware", "miner"})) {
        out.tip = quiet_tip(g, sources);
        return out;
    }
    // Junk is cut silently: the outcome stays empty whether or not the step succeeds.
    if (one_of(g.source, {"dns_block", "proxy_block"}) && one_of(g.category, {"tracker", "ad"})) {
        hook::attempt({LOGGER, "the junk step", g.host}, [&] { starve_junk(g, sources); });
    }
    return out;
}

bool surface_once(const MoneyPause& hold, const IngestSources& sources) {
    SurfacedHolds& holds = surfaced_holds();
    {
        // The lock covers only the look-up and the mark, so a slow tray does not hold up other
        // threads. Marking before the hand-over lets just one of two threads with the same id
        // through; the mark stays even if the hand-over then fails.
        std::lock_guard lock(holds.mutex);
        if (holds.ids.find(hold.id) != nullptr) return false;
        holds.ids.put(hold.id, true);
    }
    hook::attempt({LOGGER, "the tray hand-over", hold.domain}, [&] { sources.surface(hold); });
    return true;
}

std::optional<MoneyPause> held_pause(const IngestOutcome& outcome) {
    if (!outcome.hold) return std::nullopt;
    // The pause is returned as a copy, so it does not depend on the outcome's lifetime. Any
    // alternative other than the two tested here gives none.
    if (const auto* pause = std::get_if<MoneyPause>(&*outcome.hold)) return *pause;
    if (const auto* pasted = std::get_if<PastedHold>(&*outcome.hold)) return pasted->hold;
    return std::nullopt;
}

IngestOutcome run(const IngestAsk& ask, const IngestSources& sources) {
    IngestOutcome outcome = decide(gather(ask, sources), sources);
    if (ask.surface) {
        // A pause that was surfaced before is not handed over again, but the outcome returned to
        // the caller is the same either way.
        if (std::optional<MoneyPause> hold = held_pause(outcome)) surface_once(*hold, sources);
    }
    return outcome;
}

// Goes from the narrowest check to the widest and stops at the first answer: the PC's own report,
// the pause by the text's shape, the alert, the full intake, and last a link look that gives no
// outcome.
IngestOutcome run_clipboard(std::string_view text, const IngestSources& sources) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return {};
    // Only the very report this PC wrote is let through: a scammer can start any text the same.
    const std::string written = sources.written_report_hash();
    // The hash is taken of the trimmed text, so blanks picked up around the report while copying
    // do not matter. With no report written, the empty test saves the hashing.
    if (!written.empty() && report_hash(trimmed) == written) return {};

    if (std::optional<ClipboardHold> hold = sources.clipboard_pause(text))
        return {.hold = std::move(*hold)};
    if (std::optional<SiteAlert> alert = sources.clipboard_alert(text)) return {.tip = *alert};
    // The text is passed twice: as the address it can yield a host, and as the text it reaches the
    // pasted-link pause.
    IngestOutcome outcome = run(
        {.source = "clipboard", .url = trimmed, .fetch = true, .text = trimmed, .surface = true},
        sources);
    if (!outcome.empty()) return outcome;

    // Reached only when no step had anything to say. The label names no subject, which keeps the
    // copied text out of the log.
    hook::attempt({LOGGER, "the pasted-link look"}, [&] {
        const std::optional<PastedHit> inspected = sources.pasted_inspect(trimmed);
        if (inspected && inspected->check_now) return;
        const std::string lower = to_lower_ascii(trimmed);
        if (lower.find("http://") != std::string::npos ||
            lower.find("https://") != std::string::npos || lower.find("www.") != std::string::npos)
            sources.link_look(trimmed);
    });
    return {};
}

}  // namespace ingest
}  // namespace kiv::moment
