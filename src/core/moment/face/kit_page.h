// What one page's text says to the kit extraction: rush and sale words, what the page asks for,
// its layout fingerprint, wallet addresses, miner markers, generated-looking pictures and the
// hosts it links out to. RE2 patterns built once; every reader looks at no more than the first
// PAGE_BYTES_MAX bytes, so a hostile page costs linear time. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/face/page_facts.h"

namespace kiv::moment::page_face {

// The most of a page the guarded fetch hands over, and so the most any reader looks at.
inline constexpr std::size_t PAGE_BYTES_MAX = 48000;
inline constexpr std::size_t CLASS_TOKENS_MAX = 40;
inline constexpr std::size_t IMG_TAGS_MAX = 24;

struct DeadlineRead {
    Deadline deadline;
    bool sale = false;  // sale-clock words
};

DeadlineRead deadline_from_text(std::string_view text);

// "forms|sorted input types|first 40 sorted class tokens": the page's shape without its words.
std::string layout_fingerprint(std::string_view html);
// The first 32 lower-case hex characters of the fingerprint's SHA-256.
std::string layout_hash_from_html(std::string_view html);

// A password field, a download path (of `address`) or a money ask; `resource` when any.
Take take_from_html(std::string_view html, std::string_view address = {});

// An input of type password, or a field named password, passwd or pass.
bool password_field(std::string_view html);
// Password or sign-in words in recognised screen text.
bool screen_password_words(std::string_view text);

// Generated, stock or placeholder pictures, or several images with the same or generic alt texts.
bool ai_image_soft(std::string_view html);

// Bitcoin- then Ethereum-shaped addresses that pass the plausibility test (digests and names
// with 0, O, I or l dropped), each once, at most max(1, limit).
std::vector<std::string> wallets_from_text(std::string_view text, std::size_t limit = 4);

// Browser-miner markers.
bool miner_lit(std::string_view text);

// Hosts of absolute http(s) links, in page order, each once, leaving out the page's own site
// (the host, its subdomains and parents) and trusted tails; at most max(1, limit).
std::vector<std::string> outbound_http_hosts(std::string_view html, std::string_view page_host,
                                             std::size_t limit = 5);

// Runs of three or more ASCII letters, tags included.
std::size_t word_count(std::string_view text);

// The path and query of the address hold at least 80 characters.
bool long_url(std::string_view address);

}  // namespace kiv::moment::page_face
