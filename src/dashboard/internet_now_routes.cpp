/*
 * Answers a board request by putting a job on one process-wide lane and blocking on its future. A
 * refused job comes back as an empty optional, which the route turns into a 503, so callers must
 * check for none before using the board.
 */
#include "dashboard/internet_now_routes.h"

#include "common/text.h"
#include "dashboard/answer_lane.h"
#include "dashboard/api_parts.h"

namespace kiv::dashboard {
namespace {

constexpr std::size_t BOARD_WAITING_MAX = 4;
constexpr std::string_view BUSY = "Kiv is still reading this PC. Try again in a moment.";

AnswerLane& board_lane() {
    static AnswerLane lane("kiv-board", BOARD_WAITING_MAX);
    return lane;
}

ApiReply internet_now_route(const ApiRequest& request) {
    // Only "full", in any letter case, gives the long board; a missing or different value falls
    // back to summary.
    const std::optional<std::string> detail = request.query_value("detail");
    const internet_now::Mode mode = detail && to_lower_ascii(*detail) == "full"
                                        ? internet_now::Mode::full
                                        : internet_now::Mode::summary;
    const std::optional<Json> board = board_now(mode);
    if (!board) return detail_reply(503, BUSY);
    return json_reply(*board);
}

}  // namespace

std::optional<Json> on_board_lane(std::function<Json()> job) {
    std::optional<std::future<Json>> built = board_lane().submit(std::move(job));
    if (!built) return std::nullopt;
    return built->get();
}

std::optional<Json> board_now(internet_now::Mode mode, bool with_store) {
    return on_board_lane([mode, with_store]() -> Json {
        // Held until the snapshot is built, because the store pointer below is borrowed from it.
        const auto parts = bound_parts();
        persist::EventStore* store = with_store ? parts->store.get() : nullptr;
        return internet_now::snapshot(mode, internet_now::default_sources(store));
    });
}

void add_internet_now_routes(RouteTable& table) {
    table.add("GET", "/api/internet-now", internet_now_route);
}

}  // namespace kiv::dashboard
