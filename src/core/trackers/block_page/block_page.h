// The block page Kiv shows for a stopped plain-HTTP page, its raw HTTP response, the one-time
// tokens its buttons carry, and the offer memory that tells the sinkhole which category blocked
// a host. Rendering is pure; the token key, the used tokens and the offer memory sit behind
// their own mutexes, so every function here is safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::trackers {

inline constexpr double BLOCK_TOKEN_SECONDS = 600.0;

// The page, UTF-8. `open_kiv_url` is the dashboard base its buttons post to. `category` is
// Kiv's own verdict for the host: it picks the reason line and the buttons' token carries it.
std::string render_block_page(std::string_view host, std::string_view category,
                              std::string_view open_kiv_url = {});
// The same page for a link anyone can write: `shown_category` (from the link) picks the reason
// line only, and the token carries `verdict_category`, the category Kiv's verdict gives the
// host now ("" when nothing blocks it).
std::string render_linked_block_page(std::string_view host, std::string_view shown_category,
                                     std::string_view verdict_category,
                                     std::string_view open_kiv_url);
// The raw HTTP/1.1 response around the page.
std::string block_http_message(std::string_view host, std::string_view category, int status = 200,
                               std::string_view open_kiv_url = {});
std::string block_http_response(std::string_view host, std::string_view category, int status = 403);

// A token for the page's buttons: valid for one use, for this host and category, for
// BLOCK_TOKEN_SECONDS, under a key made fresh for each run.
std::string mint_block_token(std::string_view host, std::string_view category);
struct BlockTokenCheck {
    bool ok = false;
    std::string category;  // the category the page was rendered for
};
// For the /api/blocked/ routes: true once for a token minted for this host and still fresh.
BlockTokenCheck verify_block_token(std::string_view host, std::string_view token);
// Malware and miner hosts: the page's buttons let them through only when the API token came
// too, as a press from the dashboard itself does.
bool passes_only_with_api_token(std::string_view category);

// Categories whose blocked names the DNS server sends to the sinkhole.
bool offers_notice(std::string_view category);

// Records that a blocked host was offered the page (at most once per 45 s, 64 hosts kept).
void offer_block_page(std::string_view host, std::string_view category);
// The category of the host's latest offer, if it is still remembered.
std::optional<std::string> offered_category(std::string_view host);

}  // namespace kiv::trackers
