// The icon by the clock: a picture, a hover title, a menu with one default item and, where the
// desktop has them, balloons. Any thread may call an icon; each serialises its own calls. Menu
// actions run on the icon's own thread (the desktop's GUI thread), so each must hand slow work
// elsewhere and return at once.
//
// Every change an icon shows is also appended, one JSON object a line, to
// DATA/platform/tray_icon.jsonl ({"title"}, {"menu","default"}, {"image":{"width","height",
// "sample"}} with `sample` the "#rrggbbaa" of the pixel at (width / 2, height / 8), or
// {"removed": true}), so another process (a test of the running program) can read what the
// person saw.
//
// On this backend the icon is an AppIndicator (a StatusNotifierItem, or an XEmbed icon where no
// watcher is on the session bus) on a GTK thread of its own, when a display answers; otherwise,
// and for tests, a RecordedTray. AppIndicator has no balloons. On Windows the icon is a
// notification-area icon with a popup menu.
//
// Fault names: tray_icon.open (open_tray_icon gives a RecordedTray), tray_icon.image.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/png_image.h"

namespace kiv::platform {

struct TrayMenuItem {
    std::string label;
    std::function<void()> action;
};

// The whole menu, shown as given; `default_item` indexes `items` (run when the icon itself is
// activated, in the desktop's own way).
struct TrayMenu {
    std::vector<TrayMenuItem> items;
    std::size_t default_item = 0;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status set_image(const RgbaImage& image) = 0;
    virtual Status set_title(const std::string& title) = 0;
    virtual Status set_menu(TrayMenu menu) = 0;
    virtual bool can_show_balloons() const = 0;
    virtual Status show_balloon(const std::string& title, const std::string& message) = 0;
    // Takes the icon off the desktop; later calls change nothing on screen.
    virtual void remove() = 0;
};

struct TrayIconSetup {
    std::string name = "Kiv";
    RgbaImage image;
    std::string title;
};

// The stand-in: keeps what it was told, and runs a menu item when a test activates it.
class RecordedTray final : public TrayIcon {
public:
    explicit RecordedTray(const TrayIconSetup& setup);
    Status set_image(const RgbaImage& image) override;
    Status set_title(const std::string& title) override;
    Status set_menu(TrayMenu menu) override;
    bool can_show_balloons() const override { return false; }
    Status show_balloon(const std::string&, const std::string&) override;
    void remove() override;

    std::string title() const;
    RgbaImage image() const;
    std::vector<std::string> labels() const;
    std::string default_label() const;
    bool removed() const;
    // Runs the item with that label on the calling thread; false when there is none.
    bool activate(const std::string& label);

private:
    mutable std::mutex mutex_;
    RgbaImage image_;  // guarded by mutex_, as are the rest
    std::string title_;
    TrayMenu menu_;
    bool removed_ = false;
};

// Appends one change to the record file (failures ignored: the icon shows it all the same).
void record_tray_change(const std::string& json_line);
std::string tray_image_record(const RgbaImage& image);
std::string tray_menu_record(const TrayMenu& menu);

// The desktop's icon when one can be shown here, else a RecordedTray.
std::unique_ptr<TrayIcon> open_tray_icon(const TrayIconSetup& setup);

}  // namespace kiv::platform
