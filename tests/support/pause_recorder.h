// Recording stand-ins for everything the money pause reaches outside its store. Every call is
// noted as one line ("hide:shop.example", "flush:shop.example", ...); answers come from the
// fields. Safe from several threads.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment::pause_fakes {

// Builds a set of callbacks that answer from plain fields and write what was asked into a shared
// log. A test sets the answer fields, hands the result of with() to the code under test, then
// reads calls or emitted. The callbacks hold a pointer to this object, so it must outlive them;
// its mutex also keeps it from being copied or moved away beneath them. That mutex guards calls
// and emitted but not the answer fields, so set those before other threads start.
struct PauseRecorder {
    std::mutex mutex;
    PauseScriptLines script{.headline = "Script headline", .plain = "Script plain line."};
    std::vector<std::string> chain;  // the chain stages of a fresh score
    std::optional<std::string> chain_line;
    int repeat_bonus = 0;
    std::optional<DecoyLines> decoy;
    std::optional<check::CheckCard> card;  // what the Check gives
    bool surfaces = true;                  // the focus gate's answer
    std::vector<PauseRequest> emitted;
    std::vector<std::string> calls;

    // Takes the lock itself, and the mutex is not recursive, so a callback that already holds it
    // must not call this.
    void note(std::string line) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(line));
    }

    // Returns copies in call order, taken under the lock, so later calls do not disturb the
    // result. The prefix should carry its colon: with "held:1" and "hide:shop.example" logged, "h"
    // gives both and "hide:" only the second. An empty prefix gives the whole log.
    std::vector<std::string> calls_with(std::string_view prefix) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const std::string& call) { return call.starts_with(prefix); });
        return out;
    }

    // The callbacks that only look something up, such as script, chain_stages, chain_line and
    // decoy, leave no line in the log, so a test cannot count them there. Arguments without a
    // parameter name are dropped.
    PauseCollaborators with() {
        PauseCollaborators w;
        w.script = [this](std::string_view, std::string_view, const PauseDetails&) {
            return script;
        };
        w.chain_stages = [this](std::string_view) { return chain; };
        w.chain_line = [this] { return chain_line; };
        w.note_script = [this](std::string_view id) {
            note("script:" + std::string(id));
            return repeat_bonus;
        };
        w.decoy = [this](std::string_view, std::string_view, std::string_view) { return decoy; };
        w.note_kit_warn = [this](std::string_view hash, std::string_view) {
            note("kit:" + std::string(hash));
        };
        w.bump_held = [this](const MoneyPause& pause) { note("held:" + pause.id); };
        w.notify_money_pause = [this](std::string_view domain, std::string_view headline,
                                      std::string_view plain) {
            note("toast:" + std::string(domain) + "|" + std::string(headline) + "|" +
                 std::string(plain));
        };
        // Hands back a record with only the host filled, whether or not a snapshot was given.
        w.keep_body = [this](std::string_view domain, const std::optional<MomentSnapshot>&,
                             std::string_view) {
            note("body:" + std::string(domain));
            return std::optional<moment::BodyRecord>{
                moment::BodyRecord{.host = std::string(domain)}};
        };
        w.hide_sensors = [this](std::string_view domain, std::string_view,
                                const std::vector<std::string>&) {
            note("hide:" + std::string(domain));
        };
        w.clear_sensors = [this](std::string_view domain) { note("clear:" + std::string(domain)); };
        w.schedule_screen_look = [this](std::string_view id, std::string_view) {
            note("look:" + std::string(id));
        };
        // Each call gets the same card, and none while card is unset, which is its default.
        w.check = [this](std::string_view domain, const check::CheckRequest& request) {
            note("check:" + std::string(domain) + "|" + request.reason);
            return card;
        };
        w.forced_hold = [this](MomentSnapshot&, std::string_view reason) {
            note("forced:" + std::string(reason));
        };
        w.soft_gate = [this](MomentSnapshot&, std::string_view mode, std::string_view,
                             const check::CheckCard&) { note("gate:" + std::string(mode)); };
        w.camera_need = [this](std::string_view domain) { note("camera:" + std::string(domain)); };
        // The stacked flag shows up only in the logged line; the answer is surfaces either way.
        w.surface_check = [this](std::string_view, bool stacked, std::string_view) {
            note(std::string("surface:") + (stacked ? "stacked" : "calm"));
            return surfaces;
        };
        w.begin_moment = [this](std::string_view domain) { note("begin:" + std::string(domain)); };
        // Locks directly because it writes emitted, and does not go through note(), which would
        // lock the same mutex a second time. The whole request is kept there instead of a log
        // line.
        w.emit_check = [this](const PauseRequest& request) {
            std::lock_guard lock(mutex);
            emitted.push_back(request);
            return std::optional<MoneyPause>{MoneyPause{.id = "emitted"}};
        };
        w.last_dns_ip = [](std::string_view) { return std::string("203.0.113.7"); };
        w.pair = [](const sense::PairAsk& ask) {
            return sense::WirePair{.you_ip = ask.you_ip, .site_ip = ask.site_ip, .host = ask.host};
        };
        // Fractions of a second are cut off, not rounded: 599.9 for shop.example is logged as
        // cool_allow:shop.example:599.
        w.grant_cool_allow = [this](std::string_view host, double seconds) {
            note("cool_allow:" + std::string(host) + ":" + std::to_string(int(seconds)));
            return true;
        };
        w.grant_go_on = [this](std::string_view host) {
            note("go_on:" + std::string(host));
            return true;
        };
        w.note_check_miss = [this](std::string_view domain, std::string_view, std::string_view,
                                   std::string_view, std::string_view action) {
            note("miss:" + std::string(domain) + ":" + std::string(action));
            return MissNote{.ok = true, .host = std::string(domain)};
        };
        w.cool_events = [this](std::string_view domain) { note("cool:" + std::string(domain)); };
        w.train_from_hold = [this](const sense::HoldLesson& hold, std::string_view action) {
            note("train:" + hold.domain + ":" + std::string(action));
            return Status::success();
        };
        w.record_decision = [this](const MoneyPause& pause, std::string_view decision) {
            note("decision:" + pause.id + ":" + std::string(decision));
            return Status::success();
        };
        // The text is the same for each pause and action; only the logged line tells them apart.
        w.feed_line = [this](const MoneyPause& pause, std::string_view action) {
            note("feed:" + pause.id + ":" + std::string(action));
            return Result<std::string>{.value = "Feed line."};
        };
        w.award_keep_safe = [] { return PauseXp{.gained = 5, .leveled_up = true}; };
        w.flush_verdicts = [this](std::string_view host) { note("flush:" + std::string(host)); };
        return w;
    }
};

}  // namespace kiv::moment::pause_fakes
