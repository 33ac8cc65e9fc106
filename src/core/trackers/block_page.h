// The port-80 block page and its sinkhole, and the offer of a page for a blocked host. Any
// thread. Until the network guard builds it, nothing listens and offers only log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::trackers {

void configure_block_page(int dashboard_port);
// Starts the port-80 server; the failure text when it could not.
std::optional<std::string> start_block_page();
void stop_block_page();
// Offers the block page for a blocked host with its category (empty when none).
void offer_block_page(std::string_view host, std::string_view category);

// True for the categories whose blocked names the page explains (miner, money, custom,
// malware, practice; trimmed, any case): the DNS server sends those names to 127.0.0.1.
bool offers_notice(std::string_view category);

}  // namespace kiv::trackers
