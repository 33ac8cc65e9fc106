#include "core/sense/brands/known_roots.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/site/known_sites.h"

namespace kiv::sense {
namespace {

constexpr std::size_t ROOT_MIN = 3;

std::vector<std::string_view> labels_of(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        labels.push_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    return labels;
}

// The table entries' roots are their second-to-last labels, so gov.uk gives "gov" and a name
// under gov (gov-refund.com) reads as a government lookalike.
std::string_view root_of(std::string_view host) {
    const std::vector<std::string_view> labels = labels_of(host);
    if (labels.size() < 2) return {};
    return labels[labels.size() - 2];
}

// The site's name: the line's text before the em dash, then before a hyphen, trimmed.
std::string display_of_line(std::string_view line, std::string_view root) {
    std::string_view name = line.substr(0, line.find("—"));
    name = trim_view(name.substr(0, name.find('-')));
    return name.empty() ? to_upper_ascii(root) : std::string(name);
}

std::string display_of_tail(std::string_view root) {
    for (const sense::Brand& brand : sense::BRANDS) {
        if (brand.label == root) return std::string(brand.display);
    }
    return to_upper_ascii(root);
}

void add_once(std::vector<std::string>& hosts, std::string_view host) {
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.emplace_back(host);
}

// The trusted domains whose second-to-last or first label is the root, then the well-known
// sites whose second-to-last label is.
std::vector<std::string> official_hosts(std::string_view root) {
    std::vector<std::string> hosts;
    for (const std::string_view tail : sense::SAFE_TAILS) {
        if (root_of(tail) == root || labels_of(tail).front() == root) add_once(hosts, tail);
    }
    for (const KnownSite& site : known_about()) {
        if (root_of(site.host) == root) add_once(hosts, site.host);
    }
    return hosts;
}

std::vector<KnownRoot> build_roots() {
    std::vector<KnownRoot> roots;
    const auto add = [&](std::string_view host, auto display) {
        const std::string_view root = root_of(host);
        if (root.size() < ROOT_MIN) return;
        const bool known = std::any_of(roots.begin(), roots.end(),
                                       [&](const KnownRoot& entry) { return entry.root == root; });
        if (known) return;
        std::string flat(root);
        std::erase(flat, '-');
        roots.push_back({std::string(root), std::move(flat), display(root), official_hosts(root)});
    };
    for (const KnownSite& site : known_about()) {
        add(site.host, [&](std::string_view root) { return display_of_line(site.line, root); });
    }
    for (const std::string_view tail : sense::SAFE_TAILS) add(tail, display_of_tail);
    return roots;
}

}  // namespace

const std::vector<KnownRoot>& known_roots() {
    static const std::vector<KnownRoot> roots = build_roots();
    return roots;
}

}  // namespace kiv::sense
