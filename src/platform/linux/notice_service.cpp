/*
 * Asks the session bus whether a notification service is running, and shows notices through
 * libnotify. The question goes to the bus itself and does not need libnotify, which is started by
 * the first notice. Showing does not ask first, so that check is left to the caller. Errors and
 * objects from GLib go into owning holders, which free them on each return path.
 */
#include "platform/linux/notice_service.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace kiv::platform::linux_backend {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr int BUS_ANSWER_MS = 1000;

// unique_ptr does not call its deleter on null, so a holder can be made whether or not an error
// was set.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorHold = std::unique_ptr<GError, GErrorFree>;

struct UnrefObject {
    void operator()(gpointer o) const { g_object_unref(o); }
};

std::string message_of(const GError* error, const char* fallback) {
    return error != nullptr && error->message != nullptr ? error->message : fallback;
}

}  // namespace

bool notice_service_answers() {
    // Without a named bus GIO would try to launch one on the X display.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    const ErrorHold error(raw);
    if (bus == nullptr) return false;
    const std::unique_ptr<GDBusConnection, UnrefObject> held(bus);
    // GLib requires the error pointer to be null before a call; the earlier value already belongs
    // to `error`.
    raw = nullptr;
    // The bus answers NameHasOwner itself. The expected type "(b)" turns a reply of another shape
    // into an error, so the unpacking below can rely on one boolean.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", SERVICE), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, BUS_ANSWER_MS, nullptr, &raw);
    const ErrorHold call_error(raw);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

Status show_on_notice_service(const DesktopNotice& notice) {
    if (!notify_is_initted() && !notify_init(notice.app.c_str()))
        return Status::failure(ErrorCode::general_failure,
                               "the notification library did not start");
    // notify_init runs just while libnotify is not started, so a later notice with another app
    // name needs it set here.
    notify_set_app_name(notice.app.c_str());
    // libnotify keeps its own copy of the text, so the escaped buffer is freed right after the
    // notice is made.
    gchar* body = g_markup_escape_text(notice.body.c_str(), -1);
    NotifyNotification* shown = notify_notification_new(notice.title.c_str(), body, nullptr);
    g_free(body);
    if (shown == nullptr)
        return Status::failure(ErrorCode::general_failure, "the notice could not be made");
    const std::unique_ptr<NotifyNotification, UnrefObject> held(shown);
    // 5 seconds become 5000; 0 stays 0, which libnotify takes as no expiry.
    notify_notification_set_timeout(shown, notice.timeout_seconds * 1000);
    GError* raw = nullptr;
    const gboolean ok = notify_notification_show(shown, &raw);
    const ErrorHold error(raw);
    if (ok != TRUE)
        return Status::failure(ErrorCode::general_failure,
                               message_of(error.get(), "the notification service refused"));
    return Status::success();
}

}  // namespace kiv::platform::linux_backend
