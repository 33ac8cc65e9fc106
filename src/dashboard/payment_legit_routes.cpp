#include "dashboard/payment_legit_routes.h"

#include <chrono>
#include <future>
#include <memory>

#include "common/text.h"
#include "core/moment/face/payment_legit.h"
#include "dashboard/slow_lane.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view DOMAIN_REQUIRED = "domain required";
constexpr std::string_view TOO_LONG = "That check took too long. Try again.";

SlowLane& legit_lane() {
    static SlowLane lane("kiv-legit");
    return lane;
}

// Not built yet: the Kiv Check card, which this route is to run with the site's health and
// brief; meanwhile the answer is {"ok": true} merged with the payment-site check alone.
ApiReply payment_legit_check(const ApiRequest& request) {
    const std::string host = trim(request.query_value("domain").value_or(""));
    if (host.empty()) return detail_reply(400, DOMAIN_REQUIRED);
    const std::string url = trim(request.query_value("url").value_or(""));

    // A check still running at the limit runs to its end on its lane; its answer is dropped.
    auto answer = std::make_shared<std::promise<Json>>();
    std::future<Json> result = answer->get_future();
    legit_lane().post([answer, host, url] {
        try {
            answer->set_value(moment::to_json(moment::check_payment_site(host, {.url = url})));
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    });
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(PAYMENT_LEGIT_LIMIT_SECONDS));
    if (result.wait_for(limit) != std::future_status::ready) return detail_reply(504, TOO_LONG);
    try {
        Json body = {{"ok", true}};
        body.update(result.get());
        return json_reply(body);
    } catch (...) {
        // A later ask took this one's place on the lane before it ran.
        return detail_reply(504, TOO_LONG);
    }
}

}  // namespace

void add_payment_legit_routes(RouteTable& table) {
    table.add("GET", "/api/payment-legit", payment_legit_check);
}

}  // namespace kiv::dashboard
