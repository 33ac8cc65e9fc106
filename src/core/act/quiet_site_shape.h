// What makes a blocked name look like a site people open: the name's shape, its registrable
// name, and the few large ad and tracking networks that never count as one. Pure; any thread.
// Cheap enough for the verdict path: no allocation beyond the normal form of the name.
#pragma once

#include <string>
#include <string_view>

namespace kiv::act {

// The registrable name the ask stores and answers for: the Public Suffix List's, private
// suffixes included ("shop.example.co.jp" gives "example.co.jp", "a.x.github.io" gives
// "x.github.io"). Empty for a public suffix itself or a name without a dot, so that no answer
// ever lands on every site under a suffix.
std::string quiet_site_apex(std::string_view host);

// Two labels; three with "www" first; three whose second-last is ac, co, com, gov, net or org
// and whose last has at most three characters; four with "www" first and one of those six
// second-last. An empty label between two dots counts as a label.
bool is_site_shaped(std::string_view host);

// The category may raise an ask (tracker, ad, ads; empty counts as tracker), the name is
// site-shaped, its registrable name is neither empty nor a network name, and its labels do not
// look like a tracker endpoint. The person's own block rules (custom) never raise one.
bool looks_legit_site(std::string_view host, std::string_view category = {});

// The category as the ask compares it: lower case, trimmed, "tracker" when empty.
std::string ask_category(std::string_view category);

// Whether an answer of the person may change the verdict of this category: trackers, ads and
// the person's own rules. Malware, miners and remembered attacks always stay starved.
bool answer_applies(std::string_view category);

}  // namespace kiv::act
