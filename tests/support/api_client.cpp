/*
 * Sends one HTTP request at a time through httplib and copies the outcome into a plain ApiAnswer.
 * The get, post, del and options calls all end in send, which merges the client's default headers
 * with those of the request, adds a body if there is one and turns a failed exchange into an empty
 * answer. Header names are compared without case throughout.
 */
#include "support/api_client.h"

#include <algorithm>

#include <httplib.h>

#include "common/text.h"

namespace kiv::test {

std::optional<std::string> ApiAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals_ascii(key, name)) return value;
    return std::nullopt;
}

std::size_t ApiAnswer::header_count(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& entry : headers) count += iequals_ascii(entry.first, name) ? 1 : 0;
    return count;
}

// A body that does not parse gives a default Json rather than an error, so callers need no
// separate check.
Json ApiAnswer::json() const { return parse_json(body).value_or(Json()); }

ApiClient::ApiClient(int port, std::string host)
    : client_(std::make_unique<httplib::Client>(host, port)) {
    client_->set_url_encode(false);
    client_->set_keep_alive(false);
    // A redirect comes back as the answer itself, so a test can check its status and Location.
    client_->set_follow_location(false);
    client_->set_connection_timeout(20, 0);
    client_->set_read_timeout(20, 0);
    client_->set_write_timeout(20, 0);
}

// Defined here because the header only forward-declares httplib::Client, and unique_ptr needs the
// complete type to delete it.
ApiClient::~ApiClient() = default;

void ApiClient::set_header(std::string name, std::string value) {
    // Dropping the old entry first, whatever its case, keeps one default for each name.
    std::erase_if(defaults_, [&](const auto& entry) { return iequals_ascii(entry.first, name); });
    defaults_.emplace_back(std::move(name), std::move(value));
}

void ApiClient::keep_alive(bool on) { client_->set_keep_alive(on); }

ApiAnswer ApiClient::send(std::string method, std::string target, HeaderList headers,
                          std::string body, std::string content_type) {
    httplib::Request request;
    request.method = std::move(method);
    request.path = std::move(target);
    for (const auto& [name, value] : defaults_) {
        // A default is left out when the request names the same header. Headers given twice in the
        // request itself are both sent, since httplib keeps them in a multimap.
        const bool replaced = std::any_of(headers.begin(), headers.end(), [&](const auto& entry) {
            return iequals_ascii(entry.first, name);
        });
        if (!replaced) request.headers.emplace(name, value);
    }
    for (auto& [name, value] : headers) request.headers.emplace(std::move(name), std::move(value));
    // With an empty body the content_type argument is ignored and no Content-Type is added.
    if (!body.empty()) {
        request.body = std::move(body);
        // Checked after the merge, so a Content-Type from the defaults or the request wins over
        // the argument.
        if (!request.has_header("Content-Type"))
            request.headers.emplace("Content-Type", std::move(content_type));
    }
    const httplib::Result result = client_->send(request);
    ApiAnswer answer;
    if (!result) return answer;
    answer.status = result->status;
    // Repeated headers, such as several Set-Cookie lines, stay separate entries, which
    // header_count relies on.
    for (const auto& [name, value] : result->headers) answer.headers.emplace_back(name, value);
    answer.body = result->body;
    return answer;
}

ApiAnswer ApiClient::get(std::string target, HeaderList headers) {
    return send("GET", std::move(target), std::move(headers));
}

ApiAnswer ApiClient::post(std::string target, std::string body, HeaderList headers) {
    return send("POST", std::move(target), std::move(headers), std::move(body));
}

ApiAnswer ApiClient::del(std::string target, std::string body, HeaderList headers) {
    return send("DELETE", std::move(target), std::move(headers), std::move(body));
}

ApiAnswer ApiClient::options(std::string target, HeaderList headers) {
    return send("OPTIONS", std::move(target), std::move(headers));
}

}  // namespace kiv::test
