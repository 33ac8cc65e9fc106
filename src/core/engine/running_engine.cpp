/*
 * Sends a command word's request to the engine over loopback HTTP and turns the reply into printed
 * text and an exit status. A failed Result means no exchange took place or finished, while an HTTP
 * answer of any status is a success, so callers have to check the Result first and then the HTTP
 * status inside it.
 */
#include "core/engine/running_engine.h"

#include <cstdio>

#include <httplib.h>

#include "core/persist/loopback.h"
#include "core/persist/secret_box.h"
#include "core/settings/settings.h"
#include "core/trackers/protection/fail_open.h"

namespace kiv::core {
namespace {

// The engine answers its own routes at once; a longer wait means it is stuck or stopping.
constexpr int ANSWER_SECONDS = 10;

}  // namespace

Result<EngineReply> ask_running_engine(std::string_view method, std::string_view path,
                                       const Json& body) {
    const std::optional<std::string> token = persist::read_api_token();
    if (!token || token->empty())
        return {Status::refused("no_token", "this data folder holds no API token"), {}};
    const int port = load_config().settings.dashboard_port;
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(ANSWER_SECONDS, 0);
    client.set_read_timeout(ANSWER_SECONDS, 0);
    client.set_keep_alive(false);
    // The origin names the same loopback address and port as the request, as a page served from
    // there would send.
    const httplib::Headers headers = {{"X-Kiv-Token", *token},
                                      {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    // A null body is sent as empty text, since dump() would give the word "null".
    const std::string sent = body.is_null() ? std::string() : body.dump();
    // Any method other than "GET" is sent as a POST.
    httplib::Result answer =
        method == "GET" ? client.Get(std::string(path), headers)
                        : client.Post(std::string(path), headers, sent, "application/json");
    // A refused connection and an answer that takes longer than the timeout both end here, under
    // the same word.
    if (!answer)
        return {
            Status::refused("not_running", "nothing answers on 127.0.0.1:" + std::to_string(port)),
            {}};
    // A 403 or 500 also arrives here as a success, with its number in the status. A body that does
    // not parse becomes null.
    return {Status::success(), {answer->status, parse_json(answer->body).value_or(Json())}};
}

int print_boot_link() {
    const Result<EngineReply> reply = ask_running_engine("POST", "/api/boot-link");
    if (!reply.ok()) {
        std::fprintf(stderr,
                     "No link: Kiv is not running for this user (%s). Start Kiv, then "
                     "run `kiv link` again.\n",
                     reply.status.detail.c_str());
        return 1;
    }
    const std::string url = string_member(reply.value.body, "url");
    // An answer of 200 without a url counts as a refusal too, so an empty link is not printed.
    if (reply.value.status != 200 || url.empty()) {
        std::fprintf(stderr, "No link: the running Kiv refused (HTTP %d).\n", reply.value.status);
        return 1;
    }
    std::printf("Open Kiv in a browser on this PC (the link works once, within %d s): %s\n",
                static_cast<int>(persist::BOOT_TTL), url.c_str());
    return 0;
}

int turn_protection_off(const std::vector<std::string>& args) {
    // Restoring here while an engine runs would last only until it puts its settings back.
    const Result<EngineReply> reply =
        ask_running_engine("POST", "/api/browser-protection", Json{{"enabled", false}});
    // Any failed Result leads to the local way, a missing token as well as a silent port. The
    // arguments are used only there; a running engine gets just the request to disable.
    if (!reply.ok()) return trackers::run_protection_word(args);
    if (reply.value.status == 200) {
        std::puts("ok");
        std::puts(
            "The running Kiv turned browser protection off; it stays off until you turn it "
            "on again.");
        return 0;
    }
    std::puts("fail");
    std::printf("The running Kiv could not turn browser protection off (HTTP %d): %s\n",
                reply.value.status, reply.value.body.dump().c_str());
    return 0;
}

}  // namespace kiv::core
