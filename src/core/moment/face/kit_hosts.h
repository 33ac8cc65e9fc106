// The host forms the page face compares: a host given in any form brought to one form, the host
// of an address, and whether two hosts are one site. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::moment::page_face {

// Trimmed, lower case; the host of an address when the text holds "://"; the inside of
// "[...]"; no end dots; one leading "www." dropped.
std::string norm_host(std::string_view host);

// The host of an address, a scheme-less address ("//x", "x/y", "x?y") or a bare host name, in
// norm_host form; empty when there is none or the address does not parse.
std::string host_from_url(std::string_view address);

// What stands between "//" and the first "/", "?" or "#" of a link: links with the same one
// have the same host, so a page's readers judge each once.
std::string_view link_authority(std::string_view link);

// `other` is `host`, a subdomain of it or a parent domain of it (both in norm_host form).
bool same_site(std::string_view host, std::string_view other);

// The lower-cased path of an address (what follows its host, up to "?" or "#"), else the
// lower-cased address itself when it does not read as one.
std::string address_path(std::string_view address);

}  // namespace kiv::moment::page_face
