/*
 * Stands in for a tray icon by keeping its image, title and menu in memory and appending changes
 * as JSON lines to a file under the data folder. The setters update the state and write the line
 * under the object's mutex, so the lines follow the order of the changes. The file has a second
 * mutex, taken after the object's. Menu actions are run through activate, outside the object's
 * mutex.
 */
#include "platform/tray_icon.h"

#include <cstdio>

#include "common/json.h"
#include "platform/atomic_file.h"
#include "platform/durable_append.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::platform {
namespace {

std::string dumped(const Json& json) {
    // No indentation keeps each record on one line, and the replace handler turns invalid UTF-8
    // into U+FFFD where the default would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

void record_tray_change(const std::string& json_line) {
    static std::mutex order;  // one line at a time, in the order the changes came
    const std::filesystem::path folder = data_folder() / "platform";
    std::lock_guard lock(order);
    // Failures are dropped on purpose of the signature: a record that can't be written does not
    // make the tray call fail.
    if (make_private_dirs(folder))
        (void)append_durably(folder / "tray_icon.jsonl", json_line + "\n");
}

std::string tray_image_record(const RgbaImage& image) {
    std::string sample;
    if (image.width > 0 && image.height > 0) {
        // Samples one pixel, in the middle column an eighth of the way down. For 32 by 32 that is
        // row 4, column 16, so byte (4 * 32 + 16) * 4 = 576.
        const std::size_t at =
            (static_cast<std::size_t>(image.height / 8) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(image.width / 2)) *
            4;
        // Exactly fits the hash sign, eight hex digits and the closing NUL.
        char text[10];
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", image.pixels[at],
                      image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]);
        sample = text;
    }
    return dumped(
        Json{{"image", {{"width", image.width}, {"height", image.height}, {"sample", sample}}}});
}

std::string tray_menu_record(const TrayMenu& menu) {
    Json labels = Json::array();
    for (const TrayMenuItem& item : menu.items) labels.push_back(item.label);
    const std::string fallback;
    // An index past the end means no default item and is recorded as an empty label; an empty menu
    // takes the same path.
    return dumped(
        Json{{"menu", labels},
             {"default", menu.default_item < menu.items.size() ? menu.items[menu.default_item].label
                                                               : fallback}});
}

RecordedTray::RecordedTray(const TrayIconSetup& setup) : image_(setup.image), title_(setup.title) {
    record_tray_change(tray_image_record(image_));
    record_tray_change(dumped(Json{{"title", title_}}));
}

Status RecordedTray::set_image(const RgbaImage& image) {
    // Checked before anything changes, so an injected failure leaves the old image and writes no
    // line.
    if (auto fault = faults::check("tray_icon.image")) return *fault;
    std::lock_guard lock(mutex_);
    image_ = image;
    record_tray_change(tray_image_record(image));
    return Status::success();
}

Status RecordedTray::set_title(const std::string& title) {
    std::lock_guard lock(mutex_);
    title_ = title;
    record_tray_change(dumped(Json{{"title", title}}));
    return Status::success();
}

Status RecordedTray::set_menu(TrayMenu menu) {
    std::lock_guard lock(mutex_);
    // The record holds labels and the default label but not the actions. A menu that differs only
    // in its actions therefore writes no line, yet it still replaces the old one below, so
    // activate runs the new actions.
    const std::string line = tray_menu_record(menu);
    // The tray asks for a rebuild after every poll; only a different menu is worth a line.
    if (line != tray_menu_record(menu_)) record_tray_change(line);
    menu_ = std::move(menu);
    return Status::success();
}

Status RecordedTray::show_balloon(const std::string&, const std::string&) {
    return Status::failure(ErrorCode::not_supported, "tray: no balloons here");
}

void RecordedTray::remove() {
    std::lock_guard lock(mutex_);
    // Repeated calls write a single removal line.
    if (removed_) return;
    removed_ = true;
    record_tray_change(dumped(Json{{"removed", true}}));
}

std::string RecordedTray::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

RgbaImage RecordedTray::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::vector<std::string> RecordedTray::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const TrayMenuItem& item : menu_.items) out.push_back(item.label);
    return out;
}

std::string RecordedTray::default_label() const {
    std::lock_guard lock(mutex_);
    return menu_.default_item < menu_.items.size() ? menu_.items[menu_.default_item].label : "";
}

bool RecordedTray::removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
}

bool RecordedTray::activate(const std::string& label) {
    // The action is copied out under the lock and run after it is released, so it may call back
    // into this tray without deadlock and outlives a menu replaced meanwhile.
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        // There is no early exit, so among items with equal labels the last one decides.
        for (const TrayMenuItem& item : menu_.items)
            if (item.label == label) action = item.action;
    }
    if (!action) return false;
    action();
    return true;
}

}  // namespace kiv::platform
