// The scam-kit warning and the proof lines of its Ask card.
#include <array>
#include <initializer_list>

#include "common/host_name.h"
#include "common/text.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

using voice_text::cat;
using voice_text::contains_any;

// One step of the warning ladder: if the reason text holds one of the tags, the sentence is used.
// The initializer list does not own its elements; their storage lives as long as the static table.
struct KitRung {
    std::initializer_list<std::string_view> tags;
    std::string_view sentence;
};

// Tried in order: the first rung with a tag inside the reason text decides.
const std::array<KitRung, 18> KIT_RUNGS{{
    {{"iframe", "off_host", "refresh"}, "Something on this page is pulling you somewhere else."},
    {{"investment"}, "This page looks like an investment rush."},
    {{"romance"}, "This page looks like a romance money ask."},
    {{"tech_support"}, "This page looks like a tech-support scare."},
    {{"delivery"}, "This page looks like a delivery fee trap."},
    {{"crypto", "wallet_in_job"}, "This page wants wallet access."},
    {{"job_fee"}, "This page looks like a job fee kit."},
    {{"quiz_pay"}, "This page looks like a quiz-to-pay kit."},
    {{"subscribe_trap"}, "This page looks like a subscribe trap."},
    {{"earn_watch"}, "This page looks like a pay-to-earn kit."},
    {{"sideload"}, "This page wants a sideload install."},
    {{"young_name"}, "This name is new."},
    {{"power_miner"}, "This page is using your PC to mine."},
    {{"remote_money"}, "Remote access is open near a money ask."},
    {{"identity", "lookalike"}, "The name on this page does not match a real brand."},
    {{"deadline_take"}, "This page is rushing you into handing something over."},
    {{"channel_stack", "visual_stack"}, "Several rush signs stacked on this page."},
    {{"prize", "kit_face", "kit_layout", "packed_face", "packed", "brand_download", "card_harvest",
      "password", "game_kit"},
     "This page looks like a scam kit."},
}};

// The limit applies to the first entries of the wallet list, before empty ones are skipped, so an
// empty first entry leaves at most one wallet line.
constexpr std::size_t WALLETS_SHOWN = 2;
constexpr std::size_t WALLET_PREFIX = 10;  // characters of an address shown

}  // namespace

// Picks one sentence by strength of evidence: a host the page sends to comes first, then the first
// matching rung, then the bare line. The reason tags are not read at all when there is a link-out
// host.
std::string kit_warn_plain(const KitFacts& kit) {
    const std::string link_out = normalize_host(kit.link_out);
    if (!link_out.empty())
        return cat({SITE_NOT_TRUSTED, " That page was sending you to ", link_out, "."});
    const std::string why = to_lower_ascii(kit.why);
    // Rung order settles a text with several tags. "prize crypto" reads "This page wants wallet
    // access." because the crypto rung stands before the general scam-kit rung, whatever the order
    // in the text.
    for (const auto& rung : KIT_RUNGS) {
        if (contains_any(why, rung.tags)) return cat({SITE_NOT_TRUSTED, " ", rung.sentence});
    }
    return std::string(SITE_NOT_TRUSTED);
}

// Adds one line for each fact that is present, in a fixed order: host, reasons, link-out, wallets.
// With the closing line the result holds from two to six lines.
std::vector<std::string> ask_kiv_kit_proof(const KitFacts& kit) {
    std::vector<std::string> lines;
    if (const std::string host = normalize_host(kit.host); !host.empty())
        lines.push_back("Host Kiv saw: " + host);
    // Trimmed first, so a reason text of nothing but blanks adds no line instead of a label with
    // nothing after it.
    if (const std::string why = to_lower_ascii(trim(kit.why)); !why.empty())
        lines.push_back("Why Kiv sealed Know: " + why);
    if (const std::string link_out = normalize_host(kit.link_out); !link_out.empty())
        lines.push_back("Link-out Kiv backed: " + link_out);
    // Only the first two addresses are ever shown, even when one of them is empty.
    for (const auto& wallet : kit.wallets.first(std::min(kit.wallets.size(), WALLETS_SHOWN))) {
        if (!wallet.empty())
            lines.push_back(
                cat({"Wallet shape on the page: ", utf8_prefix(wallet, WALLET_PREFIX), "…"}));
    }
    // This test must come before the closing line is added; after that the list is never empty and
    // the stand-alone line could not appear.
    if (lines.empty()) lines.emplace_back("Kiv sealed Know from backed facts only.");
    lines.emplace_back("Kiv does not invent. Fog means could not see.");
    return lines;
}

}  // namespace kiv::voice
