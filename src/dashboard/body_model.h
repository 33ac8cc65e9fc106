// Request bodies and typed query parameters read into the fields a route names, with the refusal
// every body model shares: status 422 and a `detail` list with one entry per failing field, each
// {"loc": [where, field], "msg": text, "type": word}. Fields a route does not name are ignored;
// a field without a fallback is required; text limits count characters (code points).
//
//   BodyReader body(request.body);
//   const std::string domain = body.text("domain", {.min = 1, .max = 253});
//   const std::string reason = body.text_or("reason", "", {.max = 200});
//   if (!body.ok()) return body.refusal();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "dashboard/api_route.h"

namespace kiv::dashboard {

struct TextLimits {
    std::size_t min = 0;
    std::size_t max = SIZE_MAX;
};
struct WholeLimits {
    std::int64_t min = INT64_MIN;
    std::int64_t max = INT64_MAX;
};

class BodyReader {
public:
    // A body that is not a JSON object fails at once. With `optional`, an empty body reads as
    // {} so every field takes its fallback.
    explicit BodyReader(std::string_view body, bool optional = false);

    std::string text(std::string_view name, TextLimits limits = {});
    std::string text_or(std::string_view name, std::string fallback, TextLimits limits = {});
    // A null value counts as absent.
    std::optional<std::string> maybe_text(std::string_view name, TextLimits limits = {});
    bool flag(std::string_view name);
    bool flag_or(std::string_view name, bool fallback);
    std::optional<bool> maybe_flag(std::string_view name);  // null counts as absent
    std::int64_t whole(std::string_view name, WholeLimits limits = {});
    std::int64_t whole_or(std::string_view name, std::int64_t fallback, WholeLimits limits = {});
    std::optional<std::int64_t> maybe_whole(std::string_view name, WholeLimits limits = {});
    // A JSON list of at most `max_items` entries, whatever they hold; null counts as absent.
    std::optional<Json> maybe_list(std::string_view name, std::size_t max_items = SIZE_MAX);
    double number_or(std::string_view name, double fallback);
    // The whole object, for the few routes that take any JSON object.
    const Json& object() const { return object_; }

    bool ok() const { return problems_.empty(); }
    ApiReply refusal() const;  // 422 with the detail list

private:
    const Json* field(std::string_view name);
    void problem(std::string_view name, std::string msg, std::string type);

    Json object_ = Json::object();
    Json problems_ = Json::array();
};

// Typed query parameters. A value that is not a whole number, true/false or a decimal number is
// refused as a body field is (loc "query"). Ranges are the route's to clamp.
class QueryReader {
public:
    explicit QueryReader(const ApiRequest& request) : request_(request) {}

    // A required text within `limits`.
    std::string text(std::string_view name, TextLimits limits = {});
    std::string text_or(std::string_view name, std::string fallback) const;
    std::int64_t whole_or(std::string_view name, std::int64_t fallback);
    bool flag_or(std::string_view name, bool fallback);
    double number_or(std::string_view name, double fallback);

    bool ok() const { return problems_.empty(); }
    ApiReply refusal() const;

private:
    const ApiRequest& request_;
    Json problems_ = Json::array();
};

}  // namespace kiv::dashboard
