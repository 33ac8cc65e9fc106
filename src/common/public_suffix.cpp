#include "common/public_suffix.h"

#include <algorithm>
#include <array>
#include <string>

#include <libpsl.h>

namespace kiv {
namespace {

constexpr std::array<std::string_view, 8> FLOOR_SUFFIXES = {"co.uk", "com.au", "co.nz",  "com.br",
                                                            "co.jp", "co.za",  "com.mx", "org.uk"};

// No listed rule is deeper than this many labels (wildcards included).
constexpr std::size_t ICANN_DEPTH = 6;
constexpr std::size_t ALL_DEPTH = 8;

bool in_floor(std::string_view suffix) {
    for (const std::string_view floor : FLOOR_SUFFIXES) {
        if (suffix == floor) return true;
    }
    return false;
}

bool is_ipv4_literal(std::string_view host) {
    int labels = 0;
    std::size_t digits = 0;
    for (const char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++labels;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return digits > 0 && labels == 3;
}

// `suffix` points into a NUL-terminated string, so libpsl can read it as a C string.
bool public_in_list(const char* suffix, std::string_view view, SuffixRules rules) {
    if (in_floor(view)) return true;
    const psl_ctx_t* psl = psl_builtin();
    if (psl == nullptr) return view.find('.') == std::string_view::npos;
    const int type = rules == SuffixRules::icann ? PSL_TYPE_ICANN : PSL_TYPE_ANY;
    return psl_is_public_suffix2(psl, suffix, type) != 0;
}

// A NUL-terminated copy of a name for libpsl, on the stack for every real host name.
class CName {
public:
    explicit CName(std::string_view name) {
        if (name.size() < inline_.size()) {
            std::copy(name.begin(), name.end(), inline_.begin());
            inline_[name.size()] = '\0';
            data_ = inline_.data();
        } else {
            heap_.assign(name);
            data_ = heap_.c_str();
        }
        size_ = name.size();
    }
    CName(const CName&) = delete;
    CName& operator=(const CName&) = delete;
    const char* c_str() const { return data_; }
    std::string_view view() const { return {data_, size_}; }

private:
    std::array<char, 256> inline_;
    std::string heap_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

bool is_public_suffix(std::string_view host, SuffixRules rules) {
    if (host.empty()) return false;
    const CName text(host);
    return public_in_list(text.c_str(), text.view(), rules);
}

std::string_view registrable_domain(std::string_view host, SuffixRules rules) {
    if (host.empty()) return {};
    if (is_ipv4_literal(host)) return host;
    const CName name(host);
    const std::string_view text = name.view();
    const std::size_t depth = rules == SuffixRules::icann ? ICANN_DEPTH : ALL_DEPTH;

    // Label start offsets, from the last label leftwards, at most `depth` + 1 of them.
    std::array<std::size_t, ALL_DEPTH + 2> starts{};
    std::size_t count = 0;
    std::size_t end = text.size();
    while (count < depth + 1) {
        const std::size_t dot = end == 0 ? std::string_view::npos : text.rfind('.', end - 1);
        starts[count++] = dot == std::string_view::npos ? 0 : dot + 1;
        if (dot == std::string_view::npos) break;
        end = dot;
    }

    // The longest public suffix within reach decides; a longer rule can sit under a shorter
    // name that is no suffix itself (x.kawasaki.jp, s3.amazonaws.com).
    for (std::size_t k = std::min(count, depth); k >= 1; --k) {
        const std::size_t start = starts[k - 1];
        const std::string_view suffix = text.substr(start);
        if (!public_in_list(name.c_str() + start, suffix, rules)) continue;
        if (start == 0) return {};  // the host is a public suffix itself
        return host.substr(starts[k]);
    }
    // Not even the last label is public (no list at hand and an odd name): last two labels.
    return count >= 2 ? host.substr(starts[1]) : host;
}

}  // namespace kiv
