// A request as the server adapter hands it to the API's layers, and the shape each layer takes:
// a function from the call to the answer, wrapping the layers inside it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dashboard/api_route.h"

namespace kiv::dashboard {

struct HttpCall {
    std::string method;
    std::string target;  // as received: the path and an optional "?query", not decoded
    std::string path;    // the decoded path as the server read it, no query
    Headers headers;     // as received, names in any case
    std::string body;
};

using Responder = std::function<ApiReply(const HttpCall&)>;

// Sets the header to this one value, dropping any of that name (in any case) before it.
void replace_header(Headers& headers, std::string_view name, std::string value);
// The first value of the header, compared without case, if it came.
std::optional<std::string> header_value(const Headers& headers, std::string_view name);

}  // namespace kiv::dashboard
