// The icon as an AppIndicator on the GTK thread. Its picture goes to the indicator as a PNG
// file named for its pixels in the runtime folder, since an indicator takes icon names, not
// pixels; a repaint with a known picture writes nothing.
#include "platform/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "common/json.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/linux/gtk_loop.h"
#include "platform/runtime_folder.h"

namespace kiv::platform {
namespace {

// What the GTK thread alone touches.
struct OnGtk {
    // Null until the constructor's closure has run and again after removal; the other closures
    // test it before use.
    AppIndicator* indicator = nullptr;
    // Entry i belongs to menu item i. The list can be replaced while the items stay on screen.
    std::vector<std::function<void()>> actions;
    std::string shown_menu;  // the labels of the menu on screen, as recorded
    bool removed = false;
};

// Signal data of one menu item, owned by its signal closure and freed through drop_slot(). The
// weak pointer keeps an item from holding the tray's state alive.
struct ItemSlot {
    std::weak_ptr<OnGtk> owner;
    std::size_t index = 0;
};

void run_item(GtkMenuItem*, gpointer data) {
    const auto* slot = static_cast<ItemSlot*>(data);
    const std::shared_ptr<OnGtk> owner = slot->owner.lock();
    // A click may arrive after remove() has emptied the actions, so the index is checked on each
    // run.
    if (!owner || slot->index >= owner->actions.size()) return;
    // A copy, because the action may itself set a new menu, which could destroy the function in
    // the list while it runs.
    const std::function<void()> action = owner->actions[slot->index];
    if (action) action();
}

void drop_slot(gpointer data, GClosure*) { delete static_cast<ItemSlot*>(data); }

std::string icon_name(const RgbaImage& image) {
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a over size and pixels
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ULL; };
    // Without the size, a 16x64 and a 32x32 picture with the same bytes would get one name.
    for (int side : {image.width, image.height})
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(side >> shift));
    for (std::uint8_t byte : image.pixels) mix(byte);
    char text[32];
    std::snprintf(text, sizeof text, "kiv-tray-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The setters prepare their data on the calling thread and leave the indicator calls to closures
// passed to on_gtk(). Those closures hold gtk_ by shared pointer and never `this`, so the state
// stays valid even for one that outlives the tray object.
class IndicatorTray final : public TrayIcon {
public:
    IndicatorTray(std::filesystem::path folder, std::string id) : folder_(std::move(folder)) {
        on_gtk([gtk = gtk_, id = std::move(id)] {
            gtk->indicator = app_indicator_new(id.c_str(), "image-missing",
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            // An indicator without a menu is never shown.
            GtkWidget* empty = gtk_menu_new();
            app_indicator_set_menu(gtk->indicator, GTK_MENU(empty));
            app_indicator_set_status(gtk->indicator, APP_INDICATOR_STATUS_ACTIVE);
        });
    }
    ~IndicatorTray() override { remove(); }

    Status set_image(const RgbaImage& image) override {
        if (auto fault = faults::check("tray_icon.image")) return *fault;
        const std::string name = icon_name(image);
        const std::filesystem::path file = folder_ / (name + ".png");
        std::error_code error;
        // The name comes from the pixels, so a file already there is taken to hold this picture. A
        // new one is written before the indicator hears its name, since the indicator loads it
        // from disk.
        if (!std::filesystem::exists(file, error)) {
            const Result<std::string> png = encode_png(image);
            if (!png.ok()) return png.status;
            if (Status written = write_file_atomic(file, png.value); !written.ok()) return written;
        }
        record_tray_change(tray_image_record(image));
        on_gtk([gtk = gtk_, folder = folder_.string(), name] {
            if (gtk->removed || !gtk->indicator) return;
            // The folder goes first, as the indicator looks the icon name up there.
            app_indicator_set_icon_theme_path(gtk->indicator, folder.c_str());
            app_indicator_set_icon_full(gtk->indicator, name.c_str(), "Kiv");
        });
        return Status::success();
    }

    Status set_title(const std::string& title) override {
        // The replace handler swaps invalid UTF-8 for a substitute character; the default one
        // would throw.
        record_tray_change(
            Json{{"title", title}}.dump(-1, ' ', false, Json::error_handler_t::replace));
        on_gtk([gtk = gtk_, title] {
            if (gtk->removed || !gtk->indicator) return;
            app_indicator_set_title(gtk->indicator, title.c_str());
        });
        return Status::success();
    }

    Status set_menu(TrayMenu menu) override {
        // Taken before the loop below moves the actions out of the items.
        const std::string record = tray_menu_record(menu);
        std::vector<std::function<void()>> actions;
        std::vector<std::string> labels;
        for (TrayMenuItem& item : menu.items) {
            labels.push_back(item.label);
            actions.push_back(std::move(item.action));
        }
        on_gtk([gtk = gtk_, record, actions = std::move(actions), labels = std::move(labels),
                default_item = menu.default_item]() mutable {
            if (gtk->removed || !gtk->indicator) return;
            // The new actions go in before the labels are compared: when the labels match, the old
            // items stay, and a click on item 0 then runs the new entry 0.
            gtk->actions = std::move(actions);
            // The same labels keep the menu on screen, so one the person has open stays open.
            if (record == gtk->shown_menu) return;
            gtk->shown_menu = record;
            record_tray_change(record);
            // The old default item goes with the old menu, so the indicator lets go of it first.
            app_indicator_set_secondary_activate_target(gtk->indicator, nullptr);
            GtkWidget* shown = gtk_menu_new();
            GtkWidget* first = nullptr;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                GtkWidget* item = gtk_menu_item_new_with_label(labels[i].c_str());
                g_signal_connect_data(item, "activate", G_CALLBACK(run_item), new ItemSlot{gtk, i},
                                      drop_slot, GConnectFlags{});
                gtk_menu_shell_append(GTK_MENU_SHELL(shown), item);
                // A default_item that matches no index leaves `first` null, and the target stays
                // cleared.
                if (i == default_item) first = item;
            }
            gtk_widget_show_all(shown);
            app_indicator_set_menu(gtk->indicator, GTK_MENU(shown));
            if (first != nullptr)
                app_indicator_set_secondary_activate_target(gtk->indicator, first);
        });
        return Status::success();
    }

    bool can_show_balloons() const override { return false; }
    Status show_balloon(const std::string&, const std::string&) override {
        return Status::failure(ErrorCode::not_supported, "tray: no balloons on an indicator");
    }

    void remove() override {
        std::lock_guard lock(mutex_);
        // The destructor calls this too, so a tray already removed by hand is recorded and
        // released once.
        if (removed_) return;
        removed_ = true;
        record_tray_change(R"({"removed":true})");
        on_gtk([gtk = gtk_] {
            if (gtk->removed || !gtk->indicator) return;
            gtk->removed = true;
            app_indicator_set_status(gtk->indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(gtk->indicator);
            gtk->indicator = nullptr;
            gtk->actions.clear();
        });
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<OnGtk> gtk_ = std::make_shared<OnGtk>();
    std::mutex mutex_;
    bool removed_ = false;  // guarded by mutex_
};

}  // namespace

// Never null: an injected fault, a missing runtime folder, a GTK loop that is not ready or a
// folder that can't be made each lead to a RecordedTray.
std::unique_ptr<TrayIcon> open_tray_icon(const TrayIconSetup& setup) {
    const Result<std::filesystem::path> runtime = runtime_folder();
    if (faults::check("tray_icon.open") || !runtime.ok() || !gtk_loop_ready())
        return std::make_unique<RecordedTray>(setup);
    const std::filesystem::path folder = runtime.value / "tray";
    if (!make_private_dirs(folder)) return std::make_unique<RecordedTray>(setup);
    // The first picture and title are best effort: the icon is returned even if either fails.
    auto icon = std::make_unique<IndicatorTray>(folder, to_lower_ascii(setup.name));
    (void)icon->set_image(setup.image);
    (void)icon->set_title(setup.title);
    return icon;
}

}  // namespace kiv::platform
