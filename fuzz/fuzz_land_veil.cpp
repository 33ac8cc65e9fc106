// libFuzzer target: the address-range veil on an address, an organisation text and ranges rows
// from anyone. The bytes are the address (first line), the organisation (second line) and the
// rows as JSON (the rest). A look keeps to its caps, names only known kinds, once each, and
// every range it hits holds the address.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "core/sense/site/land_veil.h"

using namespace kiv::sense::land_veil;

namespace {

constexpr std::array<std::string_view, 5> KINDS = {"tor", "vpn", "proxy", "relay", "datacenter"};

// No file can be here (a path under a device), so only the rows from the bytes count.
const std::filesystem::path NO_RANGES_FILE = "/dev/null/ranges.json";

std::string_view next_line(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
}

bool known_kind(std::string_view kind) {
    return std::find(KINDS.begin(), KINDS.end(), kind) != KINDS.end();
}

void check_rows(const std::vector<VeilRange>& rows) {
    for (const VeilRange& row : rows) {
        if (!known_kind(row.kind) || row.cidr.empty() || row.label.empty() ||
            kiv::utf8_length(row.label) > MAX_LABEL_CHARS)
            std::abort();
    }
}

void check_look(const VeilLook& look, std::string_view ip) {
    if (look.line.empty()) std::abort();
    if (!look.ok) {
        if (!look.kinds.empty() || !look.hits.empty() || look.backed) std::abort();
        return;
    }
    // An address read is a prefix of its own full length, a scoped one ("fe80::1%eth0") too.
    if (!in_prefixes(ip, {std::string(ip)})) std::abort();
    if (look.labels.size() > MAX_LABELS || look.hits.size() > MAX_HITS) std::abort();
    for (std::size_t i = 0; i < look.kinds.size(); ++i) {
        if (!known_kind(look.kinds[i])) std::abort();
        if (std::count(look.kinds.begin(), look.kinds.end(), look.kinds[i]) != 1) std::abort();
    }
    for (const VeilHit& hit : look.hits) {
        if (!known_kind(hit.kind) || kiv::utf8_length(hit.label) > MAX_LABEL_CHARS) std::abort();
        if (!hit.cidr.empty() && !in_prefixes(ip, {hit.cidr})) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view ip = next_line(rest);
    const std::string_view organisation = next_line(rest);
    const kiv::Json rows = kiv::parse_json(rest).value_or(kiv::Json());
    check_rows(load_networks(NO_RANGES_FILE, rows));
    check_look(classify_ip(ip, organisation, rows, {}, NO_RANGES_FILE), ip);
    return 0;
}
