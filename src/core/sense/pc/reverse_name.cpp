/*
 * Finds a host name for an address and accepts it only if the name also points to that address.
 * name_of() answers from the cache while the entry is fresh, else it runs confirmed_name() and
 * stores the result, empty or not. The mutex is held for the cache steps and released for the
 * look-up between them.
 */
#include "core/sense/pc/reverse_name.h"

#include <algorithm>
#include <boost/system/error_code.hpp>

#include "common/address_class.h"
#include "common/clock.h"
#include "common/host_name.h"
#include "common/ip_address.h"
#include "core/trackers/dns/dns_look.h"

namespace kiv::sense {
namespace {

// The compared form of an address in text, so "::ffff:192.0.2.1" meets "192.0.2.1".
std::string plain_text(std::string_view ip) {
    // Text that does not parse is compared as it stands.
    const auto address = parse_ip(ip);
    return address ? plain_address(*address).to_string() : std::string(ip);
}

}  // namespace

std::string reduced_host_name(std::string_view name) {
    std::string out;
    // "Mail_1.example.com" becomes "mail1.example.com", and that reduced form is the one looked up
    // and returned.
    for (const char c : normalize_host(name)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (keep) out.push_back(c);
    }
    return out;
}

ReverseNames::ReverseNames(std::shared_ptr<platform::ReverseResolver> resolver)
    : resolver_(std::move(resolver)) {}

std::string ReverseNames::name_of(const std::string& ip) {
    // Taken before the look-up, so a slow answer's age counts from when it was asked for.
    const double at = now();
    {
        std::lock_guard lock(mutex_);
        if (const Entry* found = cache_.find(ip);
            found != nullptr && at - found->at < CACHE_SECONDS)
            return found->name;
    }
    std::string name = confirmed_name(ip);
    std::lock_guard lock(mutex_);
    cache_.put(ip, Entry{name, at});
    return name;
}

std::string ReverseNames::confirmed_name(const std::string& ip) {
    if (!resolver_) return {};
    const std::string name = reduced_host_name(resolver_->name_of(ip));
    if (name.empty()) return {};
    const std::string wanted = plain_text(ip);
    const trackers::dns_look::DnsLook remembered = trackers::dns_look::peek(name);
    // A match here saves the forward query. A different remembered address is no refusal, since a
    // name can have several.
    if (!remembered.ip.empty() && plain_text(remembered.ip) == wanted) return name;
    const auto forward = resolver_->addresses_of(name);
    const bool leads_back = std::any_of(forward.begin(), forward.end(), [&](const auto& address) {
        return plain_text(address) == wanted;
    });
    return leads_back ? name : std::string();
}

}  // namespace kiv::sense
