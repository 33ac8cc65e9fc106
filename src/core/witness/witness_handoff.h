// What a person does with a composed bank note: the steps to raise it with their bank (the
// bank's own fraud starting point when Kiv knows it, and an e-mail draft), the steps and report
// sites for going to the police, and where a pack can be checked on this PC. Kiv sends nothing
// itself. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/witness/bank_note.h"

namespace kiv::witness {

// Characters of the e-mail draft's body, counted in code points.
inline constexpr std::size_t MAILTO_BODY_MAX = 1800;

struct ReportRegion {
    std::string_view id;
    std::string_view name;
    std::string_view url;
    std::string_view hint;

    Json to_json() const;
};

struct WitnessHandoffs {
    std::string verify_url;
    std::string bank_title;
    std::string bank_label;
    std::vector<std::string> bank_steps;
    std::string official_url;
    std::string mailto;
    std::string police_title;
    std::string police_intro;
    std::vector<std::string> police_steps;
    std::string witness_id;
    std::string lookup_path;

    Json to_json() const;
};

// The address of this PC's verify page at `port`.
std::string verify_page_url(int port = 8000);

// The bank's hint: a sentence, or the address of its fraud page; empty for a bank without one.
std::string_view bank_fraud_hint(std::string_view bank_label);

WitnessHandoffs build_handoffs(const BankNote& note, int port = 8000);

}  // namespace kiv::witness
