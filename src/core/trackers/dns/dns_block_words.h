// The short sentences that travel with a DNS block event (`soft_what`, `soft_why`,
// `soft_line`): the voice library's, with fixed fallbacks. soft_block_details is pure and may be
// called from any thread; a BlockWordsMemo belongs to one thread at a time (the flow's).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/bounded_map.h"
#include "common/json.h"
#include "core/flow/flow_event.h"

namespace kiv::trackers {

// What the voice library says about a blocked name; an empty field means it gave none.
using BlockWords = flow::SoftWords;

// (host, lower-case category, details) to block sentences, in place of the voice library (for
// tests). It may throw.
using BlockWordsFn = std::function<BlockWords(std::string_view host, std::string_view category,
                                              const Json& details)>;

// The three sentences for the host (trimmed, no trailing dot) and category (lower case,
// "tracker" when empty), worded over the block's `facts` (its details object; anything else
// counts as empty) by the voice library unless `voice` is given. What the voice leaves out comes
// from the fixed fallbacks; when it fails, the sentences `facts` already hold are kept.
BlockWords soft_block_words(std::string_view host, std::string_view category, const Json& facts,
                            const BlockWordsFn& voice = {});

// Blocked names worded at once before the least recently blocked are forgotten.
inline constexpr std::size_t BLOCK_WORDS_KEEP = 4096;

// soft_block_words with the sentences of recently blocked names kept. The sentences name the
// host itself, so they are kept per host (with the category they were made for); the least
// recently blocked host goes first, so a flood of a few thousand names keeps hitting.
class BlockWordsMemo {
public:
    explicit BlockWordsMemo(std::size_t keep = BLOCK_WORDS_KEEP, BlockWordsFn voice = {});

    // The block's sentences. A plain block (facts of only its query type) reuses the host's kept
    // sentences; any other is worded afresh, as the voice may read its facts.
    BlockWords words(std::string_view host, std::string_view category, const flow::DnsFacts& facts);

    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        std::string category;
        BlockWords words;
    };

    void keep(std::string_view host, std::string_view category, const BlockWords& words);

    BlockWordsFn voice_;
    BoundedMap<Kept> kept_;  // least recently blocked first
};

}  // namespace kiv::trackers
