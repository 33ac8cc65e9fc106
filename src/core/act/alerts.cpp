#include "core/act/alerts.h"

#include "common/logging.h"

namespace kiv::act {

Json AlertItem::to_json() const {
    return Json{{"id", id},         {"kind", kind}, {"kicker", kicker}, {"title", title},
                {"line", line},     {"site", site}, {"at", at},         {"count", count},
                {"unread", unread}, {"tab", tab}};
}

Json AlertInbox::to_json() const {
    Json list = Json::array();
    for (const AlertItem& item : items) list.push_back(item.to_json());
    return Json{{"ok", ok}, {"items", list}, {"unread", unread}, {"lead", lead}};
}

AlertInbox inbox(const std::vector<persist::EventRow>&) { return AlertInbox{}; }

bool mark_seen() { return false; }

bool toast_unread_notes() {
    kiv::log::get("alerts")->debug("alert inbox not built yet: no toast");
    return false;
}

}  // namespace kiv::act
