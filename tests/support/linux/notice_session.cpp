/*
 * Runs the dunst notification service on a session bus and X display of its own, then reads back
 * the notices it received. start() brings up the bus and then the display, and the session keeps
 * both alive; start_service() has to succeed before shown() has a service to ask. The two
 * addresses reach each dunst and dunstctl process through options(), so nothing touches the
 * desktop of whoever runs the tests.
 */
#include "support/notice_session.h"

#include <chrono>
#include <thread>

namespace kiv::test {
namespace {

// Reads the string that sits under "data" inside a field. A field without one gives an empty
// string, so callers cannot tell it from an empty value.
std::string text_of(const Json& field) {
    const Json* data = find_member(field, "data");
    return data != nullptr && data->is_string() ? data->get<std::string>() : std::string();
}

// The character references of markup read as their characters.
std::string unescaped(std::string markup) {
    const std::pair<std::string_view, std::string_view> references[] = {
        {"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
        {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    // Matching moves over the input and never over what was already written, so nothing is decoded
    // twice: in "&amp;lt;" the first five characters become "&", "lt;" is copied as it stands, and
    // the result is "&lt;", not "<".
    for (std::size_t at = 0; at < markup.size();) {
        bool replaced = false;
        for (const auto& [reference, character] : references) {
            if (markup.compare(at, reference.size(), reference) == 0) {
                out += character;
                at += reference.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += markup[at++];
    }
    return out;
}

}  // namespace

std::optional<NoticeSession> NoticeSession::start(std::string& why) {
    const std::optional<std::filesystem::path> daemon = find_on_path("dbus-daemon");
    if (!daemon || !find_on_path("dunst") || !find_on_path("dunstctl")) {
        why = "dbus-daemon, dunst or dunstctl is not installed (scripts/setup installs them)";
        return std::nullopt;
    }
    // Its warnings (a file limit it may not raise) go to standard error, kept apart.
    ProgramOptions quiet;
    quiet.split_errors = true;
    // --nofork keeps the daemon in the process that Program started, so destroying the Program
    // kills the bus itself.
    auto bus = std::make_unique<Program>(
        *daemon, std::vector<std::string>{"--session", "--nofork", "--print-address=1"}, quiet);
    if (!bus->read_until("\n")) {
        why = "the session bus did not start: " + bus->output() + bus->errors();
        return std::nullopt;
    }
    const std::string address = bus->output().substr(0, bus->output().find('\n'));
    // On failure the display has already filled in `why`, and leaving here destroys `bus`, which
    // ends the daemon.
    std::optional<PrivateDisplay> display = PrivateDisplay::start(why);
    if (!display) return std::nullopt;
    return NoticeSession(std::move(bus), address, std::move(*display));
}

ProgramOptions NoticeSession::options() const {
    ProgramOptions options;
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_}, {"DISPLAY", display_.name()}};
    return options;
}

bool NoticeSession::start_service(std::string& why) {
    service_ =
        std::make_unique<Program>(*find_on_path("dunst"), std::vector<std::string>{}, options());
    // The service's own tool answers once the service holds its name on the bus.
    const std::filesystem::path tool = *find_on_path("dunstctl");
    // The pauses add up to 400 x 50 ms = 20 s, plus the time the probes take. A service that has
    // died ends the loop early.
    for (int attempt = 0; attempt < 400; ++attempt) {
        Program probe(tool, {"is-paused"}, options());
        if (probe.exit_status() == 0) return true;
        if (!service_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "the notification service did not answer: " + service_->output();
    return false;
}

std::vector<ServiceNotice> NoticeSession::shown() const {
    const std::filesystem::path tool = *find_on_path("dunstctl");
    // The history lists only notices that are no longer on screen, so those still showing are
    // closed first. Calling this therefore clears the display.
    Program close(tool, {"close-all"}, options());
    if (close.exit_status() != 0) return {};
    Program history(tool, {"history"}, options());
    std::vector<ServiceNotice> out;
    if (history.exit_status() != 0) return out;
    const std::optional<Json> parsed = parse_json(history.output());
    const Json* data = parsed ? find_member(*parsed, "data") : nullptr;
    // "data" is a list of lists, and the notices are in its first inner list.
    if (data == nullptr || !data->is_array() || data->empty() || !data->front().is_array())
        return out;
    for (const Json& notice : data->front()) {
        // The service counts in microseconds: 5000000 becomes 5000 ms. A missing or non-numeric
        // value becomes 0.
        const Json* timeout = find_member(notice, "timeout");
        const Json* value = timeout != nullptr ? find_member(*timeout, "data") : nullptr;
        const std::string body = text_of(notice.value("body", Json()));
        out.push_back({.app = text_of(notice.value("appname", Json())),
                       .summary = text_of(notice.value("summary", Json())),
                       .body = body,
                       .text = unescaped(body),
                       .timeout_ms = value != nullptr && value->is_number()
                                         ? value->get<long long>() / 1000
                                         : 0});
    }
    return out;
}

}  // namespace kiv::test
