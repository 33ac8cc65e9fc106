// The voice library's notices: what a page is built for, the malware and miner notice, the
// desktop toasts the notifier sends, the sensor chips and the new-pattern notice. Pure functions
// that never fail; any thread. Where a line needs a host and none is given it reads "that site"
// unless a picker says otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::voice {

// A notice's headline and its plain line.
struct NoticeCopy {
    std::string headline;
    std::string plain;

    Json to_json() const { return Json{{"headline", headline}, {"plain", plain}}; }
};

// One desktop toast.
struct ToastText {
    std::string title;
    std::string body;
};

// What a page is built for, from its function words (password, login, money, card, remote,
// download, urgent, prize), its surface (pay, download, ...) and its site niche word; the
// headline is "Hang on". An empty host reads "this page".
NoticeCopy foresee_functions(std::string_view domain = {},
                             std::span<const std::string> functions = {},
                             std::string_view surface = {}, std::string_view niche = {});

// The notice after a malware or miner name was stopped; `grew` when Kiv had met it before.
NoticeCopy malware_tip(std::string_view domain, std::string_view category, bool grew = false);

// ---- Toasts ----

ToastText notify_malware(std::string_view domain, bool grew = false);
ToastText notify_miner(std::string_view domain, bool grew = false);
// An empty host reads "this site".
ToastText notify_visible_stop(std::string_view domain);
// `domain` is what landed or opened (empty reads "someone else"); `reason` is the sign's word,
// compared exactly.
ToastText notify_remote_access(std::string_view domain, std::string_view reason = {});
ToastText notify_sensors_hidden();
// `labels` is a text naming the sensors in use ("camera, mic", ...).
ToastText notify_sensor(std::string_view labels);
// The body is `plain`, else `headline`, else a line about the host (empty reads "this site").
ToastText notify_site(std::string_view domain, std::string_view headline = {},
                      std::string_view plain = {});

// Camera, Microphone, Location and Screen, in that order, for the sensors `labels` names.
std::vector<std::string> sensor_chips(std::string_view labels = {});

// A new attack shape seen near a host; an empty label reads "new pattern".
NoticeCopy notify_new_pattern(std::string_view domain = {}, std::string_view label = "new pattern");

}  // namespace kiv::voice
