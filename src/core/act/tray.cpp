/*
 * Keeps the tray icon's badge, title and menu in step with the hold feed and carries out what the
 * menu entries ask for. `poll_once` fetches the feed, compares the derived state and title with
 * the stored ones under `mutex_`, and repaints and notifies after the lock is released.
 * `note_hardware` and `note_visible_stop` write the same stored values between polls, so a later
 * poll compares against their marks. Menu actions go through `call` or the shell, and the main
 * window is the fallback when a more specific window cannot be opened.
 */
#include "core/act/tray.h"

#include "common/clock.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/kiv_mark.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::act {
namespace {

constexpr std::string_view LOGGER = "status_icon";

auto log() { return kiv::log::get(LOGGER); }

// A missing or non-array list gives an empty text, and entries that are not strings are skipped:
// ["camera", 3, "microphone"] becomes "camera, microphone".
std::string joined(const Json* list) {
    std::string out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& label : *list) {
        if (!label.is_string()) continue;
        if (!out.empty()) out += ", ";
        out += label.get<std::string>();
    }
    return out;
}

// Runs one step whose failure the tray ignores, as the tray's own debug line.
template <class F>
void quietly(std::string_view what, F&& step) {
    hook::attempt({LOGGER, what, ""}, std::forward<F>(step));
}

}  // namespace

Tray::Tray(TrayParts parts) : parts_(std::move(parts)) {}

void Tray::attach_icon(std::shared_ptr<platform::TrayIcon> icon) {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
}

bool Tray::has_icon() const { return icon() != nullptr; }

// Hands out a shared owner, so the icon stays alive while a caller uses it without the lock, even
// if `attach_icon` replaces it meanwhile.
std::shared_ptr<platform::TrayIcon> Tray::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

void Tray::set_open_action(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    open_action_ = std::move(action);
}

void Tray::set_on_quit(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    quit_action_ = std::move(action);
}

std::string Tray::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string Tray::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

// A missing API and a thrown standard exception both come back as a failed result, so callers need
// to test only `ok()`.
Result<Json> Tray::call(std::string_view method, std::string_view path, const Json& body) {
    if (!parts_.api) return {Status::failure(ErrorCode::not_supported, "no local API"), {}};
    try {
        return parts_.api(method, path, body);
    } catch (const std::exception& e) {
        return {Status::failure(ErrorCode::general_failure, e.what()), {}};
    }
}

// The menu is set on each completed pass, changed or not, because the pending hold it offers comes
// from a separate request and can change while state and title stay the same.
void Tray::poll_once() {
    try {
        Result<Json> fetched = call("GET", "/api/hold/feed?limit=5");
        // A failed or empty answer is replaced by the offline feed, so the steps below run the
        // same way with or without the API.
        const Json feed =
            fetched.ok() && !fetched.value.empty() ? std::move(fetched.value) : offline_feed();
        const std::string state = state_of(feed);
        const double at = now();
        std::string before;
        bool changed = false;
        std::string title;
        {
            std::lock_guard lock(mutex_);
            // Worked out under the lock because it reads `visible_stop_`, which
            // `note_visible_stop` may write from another thread.
            title = title_of(feed, visible_stop_, at);
            // Stored even when nothing changed, as `fetch_pending_hold` falls back on it. Null
            // stands for no hold, which clears the one from an earlier poll.
            last_pending_ = pending_item(feed, true).value_or(Json(nullptr));
            changed = state != state_ || title != title_;
            // Taken before the overwrite, so the notice compares with exactly the state this poll
            // replaces. A change of title alone repaints but sends no notice, since both states
            // are then equal.
            before = state_;
            if (changed) {
                state_ = state;
                title_ = title;
            }
        }
        if (changed) {
            repaint(state, title);
            notify_state_change(before, state, feed);
        }
        // Not built yet: the progression's pending level-up, which the poll announces once.
        if (const std::shared_ptr<platform::TrayIcon> shown = icon())
            quietly("Rebuilding the tray menu", [&] { (void)shown->set_menu(menu()); });
    } catch (const std::exception& e) {
        log()->debug("tray poll failed: {}", e.what());
    }
}

void Tray::repaint(const std::string& state, const std::string& title) {
    const std::shared_ptr<platform::TrayIcon> shown = icon();
    if (!shown) return;
    // Badge and title are separate steps: when the image cannot be made, the old badge stays and
    // the title is still set.
    quietly("Painting the tray badge", [&] {
        const Result<platform::RgbaImage> image = tray_image(tray_color(state));
        if (image.ok()) (void)shown->set_image(image.value);
    });
    quietly("Setting the tray title", [&] { (void)shown->set_title(title); });
}

void Tray::notify_state_change(const std::string& before, const std::string& after,
                               const Json& feed) {
    if (before == after) return;
    const std::shared_ptr<flow::Notifier> notifier = parts_.notifier ? parts_.notifier() : nullptr;
    if (!notifier) return;
    const Json pulse = pulse_of(feed);
    quietly("A tray state notice", [&] {
        if (after == "live_hardware") {
            // The sensor notice of the notifier's own table: its wording and its key.
            const Json* session = find_member(pulse, "session");
            std::string labels =
                joined(session ? find_member(*session, "hardware_labels") : nullptr);
            // Keeps the notice readable when the session names no devices.
            if (labels.empty()) labels = "camera, microphone, location";
            // The labels are part of the key below, so "camera" and "camera, microphone" give two
            // different keys.
            const voice::ToastText text = voice::notify_sensor(labels);
            (void)notifier->show_toast({.title = text.title,
                                        .line = text.body,
                                        .key = "sensor:" + labels + ":",
                                        .category = "sensor"});
        } else if (after == "softened") {
            (void)notifier->show_toast({.title = "This page can load",
                                        .line = "Kiv still watches fake links.",
                                        .key = "softened",
                                        .category = "info"});
        } else if (after == "check_open") {
            // The host comes from the pending hold, or else from the pulse's title. That title may
            // be the phrase "Hang on" instead of a host, and then no notice is sent, as it would
            // name no site.
            const std::optional<Json> hold = pending_item(feed, false);
            std::string host = hold ? trim(string_member(*hold, "domain")) : std::string();
            if (host.empty()) host = trim(string_member(pulse, "title"));
            if (host.empty() || iequals_ascii(host, "hang on")) return;
            const std::string line = string_member(pulse, "status_line");
            (void)notifier->notify_money_pause(host, "", line.empty() ? "Hang on." : line);
        }
    });
}

// The toast is only the second choice, used when the balloon was not shown, so one message does
// not appear both ways.
void Tray::popup(const std::string& title, const std::string& message) {
    if (notify_balloon(title, message)) return;
    const std::shared_ptr<flow::Notifier> notifier = parts_.notifier ? parts_.notifier() : nullptr;
    if (!notifier) return;
    quietly("A tray notice", [&] {
        (void)notifier->show_toast({.title = title,
                                    .line = message,
                                    .key = "icon:" + title + ":" + utf8_prefix(message, 40),
                                    .category = "info"});
    });
}

// False covers no icon, no balloon support, a failed call and a thrown standard exception alike;
// `popup` relies on this to choose the toast.
bool Tray::notify_balloon(const std::string& title, const std::string& message) {
    const std::shared_ptr<platform::TrayIcon> shown = icon();
    if (!shown || !shown->can_show_balloons()) return false;
    try {
        return shown->show_balloon(title.empty() ? "Kiv" : title, message).ok();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Json> Tray::fetch_pending_hold() {
    const Result<Json> answer = call("GET", "/api/check/pending");
    // A successful answer is final even when it holds nothing. The last poll's hold is used only
    // when the request fails, so a settled hold is not brought back from the older copy.
    if (answer.ok()) return pending_from_list(answer.value);
    // Without the pending list the feed's own pending-first rows from the last poll stand in.
    std::lock_guard lock(mutex_);
    if (last_pending_.is_object()) return last_pending_;
    return std::nullopt;
}

platform::TrayMenu Tray::menu() {
    const std::optional<Json> pending = fetch_pending_hold();
    VisibleStop stop;
    {
        std::lock_guard lock(mutex_);
        stop = visible_stop_;
    }
    // The entries capture `this`, so the tray must outlive each menu it hands out. With
    // `run_action` set, the work is passed on to it; otherwise it runs on the thread that clicked.
    auto item = [this](std::string label, void (Tray::*action)()) {
        return platform::TrayMenuItem{
            std::move(label), [this, action] {
                if (parts_.run_action)
                    parts_.run_action([this, action] { (this->*action)(); });
                else
                    (this->*action)();
            }};
    };
    platform::TrayMenu menu;
    const std::string first = default_label(pending, stop, now());
    if (pending) {
        // The entry owns a copy of the hold, so a click opens the hold that its label was made
        // from, even if a newer one has arrived since.
        menu.items.push_back({first, [this, hold = *pending] {
                                  auto run = [this, hold] { open_hang_on(hold); };
                                  if (parts_.run_action)
                                      parts_.run_action(run);
                                  else
                                      run();
                              }});
    } else {
        menu.items.push_back(item(first, &Tray::open_full));
    }
    menu.items.push_back(item("Open Kiv", &Tray::open_full));
    menu.items.push_back(item("Let this load", &Tray::let_page_load));
    menu.items.push_back(item("Still stuck?", &Tray::something_wrong));
    menu.items.push_back(item("Kiv Check", &Tray::open_kiv_check));
    menu.items.push_back(item("Try a fake site", &Tray::try_fake_link));
    menu.items.push_back(item("Quit Kiv", &Tray::quit));
    // The default is the entry pushed first: the pending hold if there is one, otherwise
    // `open_full`. Anything inserted before it would become the default action.
    menu.default_item = 0;
    return menu;
}

// The last fallback of the other openers, so it catches standard exceptions itself, and without a
// usable shell it does nothing.
void Tray::open_main_window() {
    const ShellDoor& shell = parts_.shell;
    if (!shell.available || !shell.available() || !shell.open_main) return;
    try {
        shell.open_main();
    } catch (const std::exception& e) {
        log()->debug("open main failed: {}", e.what());
    }
}

void Tray::open_hang_on(const Json& hold) {
    const ShellDoor& shell = parts_.shell;
    if (shell.available && shell.available() && shell.open_hang_on) {
        try {
            shell.open_hang_on(string_member(hold, "id"), hold);
            // Leaves only on success; a missing door or an exception falls through to the main
            // window.
            return;
        } catch (const std::exception& e) {
            log()->debug("open hang on failed: {}", e.what());
        }
    }
    open_main_window();
}

void Tray::open_full() {
    std::function<void()> open;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called without it. The mutex is not recursive, so an action
        // that called `state()` or `set_open_action` with the lock held would deadlock.
        open = open_action_;
    }
    if (open) quietly("The tray's open action", open);
    open_main_window();
}

void Tray::let_page_load() {
    const Result<Json> eased = call("POST", "/api/comfort/ease-last", Json::object());
    if (!eased.ok()) {
        log()->debug("ease last failed: {}", eased.status.text());
        // Opens the main window itself, hence the return, which keeps the window from being opened
        // a second time below.
        something_wrong();
        return;
    }
    const std::string line = string_member(eased.value, "line");
    popup("Kiv", line.empty() ? "This page can load. Kiv still watches fake links." : line);
    open_main_window();
}

void Tray::something_wrong() {
    const Result<Json> answer = call("POST", "/api/comfort/something-wrong", Json{{"minutes", 15}});
    // A failure is only logged, and the window opens either way, so the click always leads on to
    // the same step.
    if (!answer.ok()) log()->debug("something wrong failed: {}", answer.status.text());
    open_main_window();
}

void Tray::open_kiv_check() {
    std::function<void()> open;
    {
        std::lock_guard lock(mutex_);
        open = open_action_;
    }
    if (open) quietly("The tray's open action", open);
    // The order sets the priority: a pending hold comes before the check tab, and the tab before
    // the main window.
    if (const std::optional<Json> pending = fetch_pending_hold()) {
        open_hang_on(*pending);
        return;
    }
    const ShellDoor& shell = parts_.shell;
    if (shell.available && shell.available() && shell.open_check_tab) {
        try {
            shell.open_check_tab();
            return;
        } catch (const std::exception& e) {
            log()->debug("open check failed: {}", e.what());
        }
    }
    open_main_window();
}

void Tray::try_fake_link() {
    const Result<Json> answer = call("POST", "/api/try-a-fake-link", Json::object());
    const Json* hold = answer.ok() ? find_member(answer.value, "hold") : nullptr;
    // Covers a failed call and an answer without a usable hold; only the first is logged, and both
    // lead to `open_full`.
    if (hold == nullptr || !hold->is_object()) {
        if (!answer.ok()) log()->debug("try fake link failed: {}", answer.status.text());
        open_full();
        return;
    }
    Json drill = *hold;
    // Set before the hold is passed on, so both the surfacing and the opening below receive it
    // marked as practice.
    drill["fire_drill"] = true;
    quietly("Surfacing the practice hold", [&] { surface_hold(drill); });
    // `surface_hold` returns early without an icon, without an id or for an id it has already
    // shown. This direct call opens the drill in those cases too.
    open_hang_on(drill);
}

// Each step is guarded separately, so a failure in one does not keep the next from running. The
// quit callback comes last: if it ended the program earlier, the protection and the DNS routing
// would not have been turned off first.
void Tray::quit() {
    quietly("Turning browser protection off", [&] {
        if (parts_.protection_off) parts_.protection_off();
    });
    quietly("Turning the system DNS routing off", [&] {
        if (parts_.shield_off) parts_.shield_off();
    });
    quietly("Stopping the tray", [&] {
        if (parts_.stop) parts_.stop();
    });
    std::function<void()> on_quit;
    {
        std::lock_guard lock(mutex_);
        on_quit = quit_action_;
    }
    if (!on_quit) return;
    try {
        on_quit();
    } catch (const std::exception& e) {
        log()->debug("quit callback failed: {}", e.what());
    }
}

void Tray::surface_hold(const Json& hold) {
    // Checked before the id is recorded, so a hold that arrives while there is no icon is not
    // marked as shown and can still surface later.
    if (!has_icon()) return;
    const std::string id = string_member(hold, "id");
    if (id.empty()) return;
    {
        std::lock_guard lock(surfaced_mutex_);
        // Test and insert are one step under the lock, so when two threads bring the same id, only
        // one goes on.
        if (!surfaced_.insert(id).second) return;
        surfaced_order_.push_back(id);
        // The set and the queue hold the same ids. The 1025th pushes out the oldest from both, and
        // that id could then surface again.
        if (surfaced_order_.size() > SURFACED_KEPT) {
            surfaced_.erase(surfaced_order_.front());
            surfaced_order_.pop_front();
        }
    }
    const ShellDoor& shell = parts_.shell;
    // Both doors are needed, since the hold is shown and then opened. If either is missing or
    // throws, the main window opens instead; the id stays recorded.
    if (shell.available && shell.available() && shell.show_check && shell.open_hang_on) {
        try {
            shell.show_check(hold);
            shell.open_hang_on(id, hold);
            return;
        } catch (const std::exception& e) {
            log()->debug("open hang on failed: {}", e.what());
        }
    }
    open_main_window();
}

void Tray::note_hardware(std::string_view line, std::string_view label) {
    std::string plain = trim(line);
    // Example: an empty line with the label "camera" gives "Something is using your camera."
    if (plain.empty()) plain = "Something is using your " + std::string(label) + ".";
    std::string title = utf8_prefix(plain, 90);
    if (title.empty()) title = "Kiv \xC2\xB7 device in use";
    {
        std::lock_guard lock(mutex_);
        // Sets the state without a notice. If the next poll also reads "live_hardware", it finds
        // no change of state and sends no sensor notice; if it reads another state, that one
        // replaces this mark.
        state_ = "live_hardware";
        title_ = title;
    }
    repaint("live_hardware", title);
}

void Tray::note_visible_stop(std::string_view host) {
    // Case, outer blanks and trailing dots are removed, so " Example.COM. " becomes "example.com".
    // A host with nothing left is ignored.
    std::string clean = to_lower_ascii(trim_view(host));
    while (!clean.empty() && clean.back() == '.') clean.pop_back();
    if (clean.empty()) return;
    const std::string title = "Kiv stopped " + clean;
    {
        std::lock_guard lock(mutex_);
        // Stored with its time, because `title_of` and `default_label` receive the stop together
        // with the current time. State and badge stay as they are; only the title changes here.
        visible_stop_ = {clean, now()};
        title_ = title;
    }
    if (const std::shared_ptr<platform::TrayIcon> shown = icon())
        quietly("Setting the tray title", [&] { (void)shown->set_title(title); });
}

}  // namespace kiv::act
