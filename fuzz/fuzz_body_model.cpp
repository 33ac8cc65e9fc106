// libFuzzer target: the local API's request bodies and query parameters as the routes read
// them. The bytes are a body (and, split at '&' and '=', a query). What a read hands back keeps
// to its limits or is the fallback, a number is finite, each read adds at most one problem, and
// the refusal is one well-formed 422 entry per problem.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "dashboard/body_model.h"

using namespace kiv::dashboard;

namespace {

// With a minimum of 1 an accepted text is never empty, so the checks below can take an empty
// result as a read that gave nothing.
constexpr TextLimits NAME_LIMITS{.min = 1, .max = 12};
constexpr WholeLimits COUNT_LIMITS{.min = -5, .max = 500};
constexpr std::int64_t FALLBACK = 7;

// The refusal's entries, checked for shape.
template <class Reader>
std::size_t problems(const Reader& reader, std::string_view where) {
    // The refusal is built even when no read has failed: it must still be a 422, then with an
    // empty detail list, which the last check ties to ok().
    const ApiReply reply = reader.refusal();
    if (reply.status != 422) std::abort();
    const std::optional<kiv::Json> body = kiv::parse_json(reply.body);
    if (!body || !body->is_object() || !body->contains("detail")) std::abort();
    const kiv::Json& detail = (*body)["detail"];
    if (!detail.is_array()) std::abort();
    for (const kiv::Json& entry : detail) {
        const kiv::Json& loc = entry.at("loc");
        if (!loc.is_array() || loc.size() != 2 || !loc[0].is_string() ||
            loc[0].get<std::string>() != where || !entry.at("msg").is_string() ||
            !entry.at("type").is_string())
            std::abort();
    }
    if (detail.empty() != reader.ok()) std::abort();
    return detail.size();
}

bool within(const std::string& text, TextLimits limits) {
    // Measured with utf8_length and not size(), so multi-byte text is not held to a byte count.
    const std::size_t length = kiv::utf8_length(text);
    return length >= limits.min && length <= limits.max;
}

bool within(std::int64_t number, WholeLimits limits) {
    return number >= limits.min && number <= limits.max;
}

void check_body(std::string_view bytes, bool optional) {
    BodyReader body(bytes, optional);
    // A body that could not be read must leave an empty object, so the reads that follow find no
    // half-read fields.
    if (!body.ok() && !body.object().empty()) std::abort();
    // Reading the body may already have recorded problems, so the bound at the end is relative:
    // with 1 here, up to 9 may stand after the eight reads.
    const std::size_t at_start = problems(body, "body");
    const std::string name = body.text("name", NAME_LIMITS);
    if (!name.empty() && !within(name, NAME_LIMITS)) std::abort();
    const std::string note = body.text_or("note", "none", NAME_LIMITS);
    if (note != "none" && !within(note, NAME_LIMITS)) std::abort();
    const auto maybe = body.maybe_text("name", NAME_LIMITS);
    // The same field read a second way must agree with the first read. If text() gave an empty
    // string, a value here would have to be empty too, and that fails the minimum length, so only
    // no value passes.
    if (maybe && (*maybe != name || !within(*maybe, NAME_LIMITS))) std::abort();
    body.flag("on");
    body.flag_or("off", false);
    const std::int64_t count = body.whole("count", COUNT_LIMITS);
    if (count != 0 && !within(count, COUNT_LIMITS)) std::abort();
    const std::int64_t limit = body.whole_or("limit", FALLBACK, COUNT_LIMITS);
    if (limit != FALLBACK && !within(limit, COUNT_LIMITS)) std::abort();
    const double ratio = body.number_or("ratio", 0.5);
    if (!std::isfinite(ratio)) std::abort();
    if (problems(body, "body") > at_start + 8) std::abort();  // eight reads
}

void check_query(std::string_view bytes) {
    ApiRequest request;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('&'), bytes.size());
        const std::string_view pair = bytes.substr(0, end);
        // Takes the '&' along with the pair, clamped for the last one. "a=1&b" gives "a=1" and
        // leaves "b"; then end is 1, and min(2, 1) empties the rest and ends the loop.
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        const std::size_t eq = pair.find('=');
        // Splits at the first '=' only, so "a=b=c" is "a" with "b=c". Without one the whole pair
        // is the name and the value is empty. Nothing is percent-decoded here.
        request.query.emplace_back(pair.substr(0, eq),
                                   eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    }
    QueryReader query(request);
    const std::string name = query.text("name", NAME_LIMITS);
    if (!name.empty() && !within(name, NAME_LIMITS)) std::abort();
    query.whole_or("limit", FALLBACK);
    query.flag_or("on", false);
    const double since = query.number_or("since", 0);
    if (!std::isfinite(since)) std::abort();
    if (problems(query, "query") > 4) std::abort();  // four reads
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_body(bytes, false);
    check_body(bytes, true);
    check_query(bytes);
    return 0;
}
