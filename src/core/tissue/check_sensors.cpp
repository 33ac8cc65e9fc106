/*
 * Saves a soft hide of one site's sensors, queues its apply, remembers the host and shows a toast.
 * The hide is saved first because the queued apply and the toast both depend on its success. The
 * state file is the one thing written here directly. The returned JSON starts from the host and is
 * then overlaid with the outcome of the hide.
 */
#include "core/tissue/check_sensors.h"

#include <string>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/flow/notifier.h"
#include "core/persist/app_state.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/watch_preference.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "check_sensors";
constexpr double TOAST_SECONDS = 8.0;

}  // namespace

bool hide_sensors_on_check_enabled() { return get_watch_preference().hide_sensors_on_check; }

Json soft_hide_for_check(std::string_view given) {
    const std::string host = normalize_host(to_lower_ascii(trim_view(given)));
    // The host is tested first, so blank input is answered without reading the preference.
    if (host.empty() || !hide_sensors_on_check_enabled()) return {{"ok", false}, {"skipped", true}};
    const SiteHideChange added = hook::attempt(
        {LOGGER, "The Check's site hide", host},
        [&] {
            return add_hide(
                {.host = host, .camera = true, .mic = true, .location = true, .apply_now = false});
        },
        SiteHideChange{.error = "Could not hide the site's sensors"});
    // The keep step runs where a pause is decided: the writes go to the covers' thread.
    if (added.ok) apply_soft_later();
    persist::patch(persist::state::CHECK_SENSOR_HIDE_HOST, host);
    if (added.ok) {
        const voice::ToastText toast = voice::notify_sensors_hidden();
        hook::attempt({LOGGER, "The sensors-hidden toast", host}, [&] {
            // The local shared_ptr keeps the notifier alive during the call. With no notifier the
            // toast is dropped and the returned result stays the same.
            const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
            if (notifier != nullptr)
                notifier->show_toast({.title = toast.title,
                                      .line = toast.body,
                                      .key = "sensors:" + host,
                                      .category = "site",
                                      .seconds = TOAST_SECONDS});
        });
    }
    Json out = {{"ok", true}, {"host", host}};
    // update overwrites keys of the same name, so an "ok" in the hide's own fields replaces the
    // true set above.
    out.update(added.to_json());
    return out;
}

}  // namespace kiv::tissue
