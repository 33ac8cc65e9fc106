/*
 * Boils the fact records down to yes-or-no tests: whether a site is soft, and which of the
 * identity, representation and routing channels are lit. Softness feeds deadline_lit, and the
 * caller passes that result into repr_channel, so rush words on a soft site do not light the
 * channel through that flag. shop_soft and landing_host normalize their host text themselves.
 */
#include "core/moment/face/page_facts.h"

#include <algorithm>

#include "common/host_name.h"
#include "common/text.h"
#include "core/sense/brands/brand_tail.h"
#include "core/trackers/verdict/trust_policy.h"

namespace kiv::moment::page_face {

bool shop_soft(std::string_view host) {
    // The switch is tested before any list, so with it on neither a brand tail nor a market tail
    // softens a host.
    if (trackers::no_trust()) return false;
    const std::string name = normalize_host(host);
    if (name.empty()) return false;
    if (sense::brand_tail(name)) return true;
    return std::ranges::any_of(SHOP_SOFT_TAILS,
                               [&](std::string_view tail) { return is_host_under(name, tail); });
}

bool soft_tissue(const Facts& facts) {
    if (trackers::no_trust()) return false;
    // safe_tail and category come from the time the facts were built. Testing the host again also
    // lets in one that became trusted since.
    return facts.safe_tail || shop_soft(facts.host) || facts.category == SHOP_SOFT_CATEGORY;
}

bool take_any(const Take& take) {
    return take.money || take.download || take.password || take.resource;
}

bool identity_hard(const Identity& identity) {
    return identity.punycode || identity.ip_url || identity.lookalike || identity.hunt_log ||
           identity.tls_name_mismatch || identity.authenticode_mismatch || identity.game_kit;
}

bool identity_channel(const Identity& identity) { return identity_hard(identity); }

bool repr_channel(const Representation& representation, bool deadline_lit) {
    return deadline_lit || representation.password_form || representation.countdown ||
           representation.packed_kit || representation.layout_hash_known_kit ||
           representation.hard_face;
}

bool routing_channel(const Routing& routing) {
    // A blank landing text is no landing: the rules that warn on one would not see it either.
    return !landing_host(routing).empty() || !trim_view(routing.dest_query).empty() ||
           routing.cname_cloak || routing.remote_tool || routing.short_hide;
}

bool deadline_lit(const Facts& facts) {
    return (facts.deadline.urgent || facts.deadline.expires_in) && !soft_tissue(facts);
}

std::string landing_host(const Routing& routing) {
    return normalize_host(routing.open_redirect_land);
}

}  // namespace kiv::moment::page_face
