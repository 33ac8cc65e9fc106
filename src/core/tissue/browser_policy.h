// The site-hide list as browser policy in the current user's registry: the URL-block lists of
// the Chromium-family browsers and Firefox's permission block lists, each a key of numbered
// string values ("1", "2", ...) holding "https://[*.]host" in ascending host order. Each list is
// rebuilt whole from the rows; values whose names are not all digits are never touched. The
// caller's thread; the registry serialises the writes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/tissue/device_hide.h"
#include "platform/registry.h"

namespace kiv::tissue {

inline constexpr std::array<std::string_view, 5> CHROMIUM_POLICY_ROOTS = {
    "Software\\Policies\\Google\\Chrome", "Software\\Policies\\Microsoft\\Edge",
    "Software\\Policies\\BraveSoftware\\Brave", "Software\\Policies\\Vivaldi",
    "Software\\Policies\\Chromium"};

inline constexpr std::string_view FIREFOX_PERMISSIONS =
    "Software\\Policies\\Mozilla\\Firefox\\Permissions";

// "https://[*.]" and the host in its site form; empty for an empty host.
std::string policy_url(std::string_view host);

// The three lists (location, camera, mic) under every Chromium root: true when each was
// written. A list with no URL loses its key. A list that fails is reported and the rest are
// still written; the new values are written before the old ones are taken away, so a failed
// write never leaves a list emptier than before.
bool write_policy_lists(platform::Registry& registry, const std::vector<SiteHide>& rows);

// Firefox's Camera, Microphone and Location block lists: true when each was written. An empty
// list keeps its key, with no numbered value.
bool write_firefox_lists(platform::Registry& registry, const std::vector<SiteHide>& rows);

}  // namespace kiv::tissue
