// What a witness pack adds for a bank's authorised-push-payment (APP) fraud desk, in the desk's
// own words: the pack's job, the gap it fills, the case tags, a triage label and the steps to
// take now. Fixed text chosen by a few facts of the moment; pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::witness {

namespace desk_value {

inline constexpr std::string_view JOB = "APP investigation supplement";
inline constexpr std::string_view FILLS =
    "The payment rail only shows the authorised push. Kiv recorded the PC walk-through around "
    "it.";
inline constexpr std::string_view PREVENTION =
    "Kiv Check can abort a stacked rush before the authorised push, which cuts APP volume. This "
    "pack is residual: for when money may still have left, the desk job the rail cannot do.";

}  // namespace desk_value

// The facts of one moment the desk wording is chosen by; each may be left empty.
struct DeskFacts {
    std::string script_key;  // the bank script ("lookalike_walk", "gift_rush", ...)
    bool remote_live = false;
    std::string clipboard_shape;  // the shape word ("otp-like", "transfer-like", ...)
    std::string outcome;          // "Keep me safe", "continued", "trusted", "this was me"
    std::string bank_label;
    std::string opened_label;  // local time text of the match window
    std::string closed_label;
};

struct DeskValue {
    std::string job;
    std::string fills;
    std::string prevention;
    std::string triage;
    std::vector<std::string> desk_now;
    std::vector<std::string> policy_tags;
    std::string bank_label;  // "the sending bank / PSP" when none was given
    std::string match_opened;
    std::string match_closed;
    std::string clock;  // "this_pc"
    std::string person_line;

    Json to_json() const;
};

struct PartnerBlock {
    std::string job;
    std::string fills;
    std::string prevention;
    std::vector<std::string> desk_actions;
    std::string signature_means;
    std::vector<std::string> kiv_does_not;

    Json to_json() const;
};

namespace desk_value {

// APP and social_engineering, then remote_assisted, otp_coach and lookalike as the facts say.
std::vector<std::string> policy_tags(const DeskFacts& facts);

// The first of eight labels whose rule the facts meet.
std::string triage_label(const DeskFacts& facts);

// Up to seven steps; the "Tag this case" step names `tags`, or `policy_tags(facts)` when none
// are given.
std::vector<std::string> desk_now(const DeskFacts& facts,
                                  const std::optional<std::vector<std::string>>& tags = {});

// The tags are worked out once, so `policy_tags` and the "Tag this case" step always agree.
DeskValue build(const DeskFacts& facts);

// The same fixed map on every call.
PartnerBlock partner_block();

}  // namespace desk_value
}  // namespace kiv::witness
