// The brand a page claims to be, read from its visible words, and whether the host it landed on
// is that brand's. Pure apart from what the caller passes; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/brands/clone_names.h"

namespace kiv::sense {

struct BrandClaim {
    std::string name;     // a brand's display name, or a host of this PC's sites
    bool listed = false;  // the name is a listed brand's, not one of this PC's sites
};

// The first claim of the fields in order: a listed brand by its label as a whole word or by its
// display name as whole words (a name with a word of one or two letters only by its label), then
// a site of `this_pc` by its label keys or its dotless name as whole words, run together or not.
// Words are the runs of lower-case letters and digits once tags are taken out, so "Apple" is not
// found in "pineapple".
std::optional<BrandClaim> claimed_brand(const std::vector<std::string_view>& fields,
                                        const std::vector<clone_names::HostName>& this_pc);

// The landing host is the claimed site: it is or copies one of this PC's sites for such a claim;
// for a listed brand its registered label holds the name or one of the brand's labels. An empty
// host or claim counts as fitting, so it never makes a mismatch.
bool claim_fits_landing(std::string_view landing_host, const BrandClaim& claim,
                        const std::vector<clone_names::HostName>& this_pc);

}  // namespace kiv::sense
