// libFuzzer target: the request target the local API's guard checks. A target the guard lets
// through must give the one plain path a router can match on exactly: no dot segments, no
// doubled slashes, backslashes or control bytes, and the query as it was sent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "core/persist/loopback.h"

using namespace kiv::persist;

namespace {

// Each request a minute after the last, so no rate limit hides a verdict.
class MinuteSteps : public kiv::ClockSource {
public:
    double now() override { return at_ += 61.0; }

private:
    double at_ = 1.7e9;
};

bool plain_path(std::string_view path) {
    if (!path.starts_with('/') || path.find("//") != std::string_view::npos) return false;
    for (const char c : path) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    const std::string segments = std::string(path) + "/";
    return segments.find("/./") == std::string::npos && segments.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static MinuteSteps clock;
    kiv::use_clock(&clock);
    configure(8000, "fuzz-token");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GuardRequest request;
    request.target.assign(reinterpret_cast<const char*>(data), size);
    request.headers = {{"Host", "127.0.0.1:8000"}, {"Authorization", "Bearer fuzz-token"}};
    const GuardVerdict verdict = check_request(request);
    const std::string_view target = request.target;
    const std::size_t mark = target.find('?');
    if (verdict.pass) {
        if (!plain_path(verdict.path)) std::abort();
        const std::string_view raw = target.substr(0, mark);
        if (raw.find('%') == std::string_view::npos && !raw.empty() && verdict.path != raw)
            std::abort();
        if (verdict.query != (mark == std::string_view::npos ? "" : target.substr(mark + 1)))
            std::abort();
    } else if (verdict.refusal.status != 400) {
        std::abort();  // the Host and the token are right: only the path can be refused
    }
    // An access log never shows the query: it can carry a boot code.
    const std::string logged = loggable_target(target);
    if (logged != (mark == std::string_view::npos
                       ? std::string(target)
                       : std::string(target.substr(0, mark)) + "?[redacted]"))
        std::abort();
    return 0;
}
