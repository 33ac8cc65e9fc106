/*
 * Serves the switch for starting with Windows and limits how many of its requests run at once. The
 * body is checked first, then an InFlight takes a place in the shared Flights; an admitted request
 * calls the switch, the rest get 429.
 */
#include "dashboard/startup_routes.h"

#include <atomic>
#include <memory>

#include "common/log_throttle.h"
#include "common/logging.h"
#include "core/moment/intake/hold_engine.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {
auto log() { return kiv::log::get("dashboard_api"); }

constexpr std::string_view TOO_MANY = "Too many requests";
constexpr double TURNED_AWAY_LOG_GAP = 60.0;

// The requests of this route in the server now, and those it turned away.
struct Flights {
    std::atomic<int> in_flight{0};
    LogThrottle turned_away{TURNED_AWAY_LOG_GAP};
};

class InFlight {
public:
    explicit InFlight(Flights& flights) : flights_(flights) {
        // fetch_add returns the count before this request: with a limit of 2, those that see 0 and
        // 1 enter and one that sees 2 does not.
        admitted_ = flights_.in_flight.fetch_add(1) < START_SWITCH_IN_FLIGHT;
    }
    // Requests turned away were counted as well, so every one is subtracted.
    ~InFlight() { flights_.in_flight.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool admitted() const { return admitted_; }

private:
    Flights& flights_;
    bool admitted_ = false;
};

ApiReply start_with_windows(const ApiRequest& request, const StartSwitch& apply, Flights& flights) {
    BodyReader body(request.body);
    const bool enabled = body.flag("enabled");
    if (!body.ok()) return body.refusal();
    const InFlight flight(flights);
    if (!flight.admitted()) {
        if (const auto count = flights.turned_away.note())
            log()->info("Start with Windows busy: {} request(s) turned away", *count);
        return detail_reply(429, TOO_MANY);
    }
    return json_reply(apply(enabled));
}

}  // namespace

void add_startup_routes(RouteTable& table, StartSwitch apply) {
    if (!apply) apply = moment::set_start_with_windows;
    // Shared, so copies of the handler count against the same limit.
    auto flights = std::make_shared<Flights>();
    table.add("POST", "/api/hold/start-with-windows",
              [apply = std::move(apply), flights](const ApiRequest& request) {
                  return start_with_windows(request, apply, *flights);
              });
}

}  // namespace kiv::dashboard
