// Host-name forms shared by every list and look-up. Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kiv {

// The base form on the network side: trimmed, lower-case, every trailing dot removed.
// Non-ASCII bytes are left as they are (`NormalHost` also brings them to their A-label).
std::string normalize_host(std::string_view host);

// The host without one leading "www." label (the sense and device sides compare this form).
std::string_view strip_www(std::string_view host);

// The www twin of a host: without its leading "www." when it has one, else with "www." put in
// front. Allowances granted for one of the two count for both.
std::string www_twin(std::string_view host);

// Calls `visit` with the host and each of its dotted suffixes, longest first:
// "a.b.c" gives "a.b.c", "b.c", "c". Stops early when `visit` returns true, and then returns
// true. Allocates nothing, so it suits the per-query verdict path.
template <class Visit>
bool for_each_suffix(std::string_view host, Visit&& visit) {
    while (!host.empty()) {
        if (visit(host)) return true;
        const std::size_t dot = host.find('.');
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return false;
}

// ---- The normal form of a host ----

// A host name brought to normal form, the one form every list, set and verdict compares:
// trimmed, lower case, every end dot removed, non-ASCII names as their IDNA A-label. Views the
// caller's text when it is already in normal form, else keeps the form in an inline buffer;
// only non-ASCII or over-long names use the heap. The caller's text must outlive this object.
class NormalHost {
public:
    explicit NormalHost(std::string_view raw);
    NormalHost(const NormalHost&) = delete;
    NormalHost& operator=(const NormalHost&) = delete;

    std::string_view view() const { return view_; }
    bool empty() const { return view_.empty(); }
    bool has_dot() const { return view_.find('.') != std::string_view::npos; }

private:
    std::array<char, 256> buffer_;
    std::string heap_;
    std::string_view view_;
};

// ---- A host under a parent ----

// True when `host` is `parent` or ends with "." followed by `parent`: "cdn.example.com" and
// "example.com" are under "example.com", "badexample.com" is not. Both are compared as given,
// so bring them to normal form first. An empty parent has nothing under it. Inline: the DNS
// answer path asks it per query, and the DNS fuzz targets build without this library.
inline bool is_host_under(std::string_view host, std::string_view parent) {
    if (parent.empty() || !host.ends_with(parent)) return false;
    return host.size() == parent.size() || host[host.size() - parent.size() - 1] == '.';
}

// ---- A word of a host ----

// `word` (lower case) stands in `host` (any case) with an end, a dot or a dash on both sides:
// "wise" is in "wise.com" and "pay.wise-transfer.com", never in "otherwise-shop.com". A word
// may hold dots or dashes itself ("remitly.com"). Allocates nothing.
bool host_has_word(std::string_view host, std::string_view word);

// PAC-safe names: only lower-case ASCII letters, digits, "." and "-", never empty. Nothing
// else can close a string or a regex of the PAC script, so a name that fails is left out of
// the script rather than escaped.
bool is_pac_safe(std::string_view name);

}  // namespace kiv
