// What one load of the block lists did, told to the person: how many lists came, how many
// failed and why, in words, and whether the failures say the PC has no internet. Plain
// records; the loader fills one per load on the thread that ran it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {

// The words of a list that did not come, from the fetcher's failure word ("resolve_failed",
// "ConnectionError", "http_error", "collapsed", ...): "no internet", "the server answered
// with an error", ...
std::string failure_in_words(std::string_view failure);

// The failure words that mean nothing out there answered at all.
bool means_no_internet(std::string_view failure);

struct RefreshOutcome {
    int refreshed = 0;  // lists taken: a fresh download or a cache still young enough
    int failed = 0;     // lists that did not come (a stale cache may stand in for them)
    int downloaded = 0;
    int no_internet = 0;                 // failures that mean nothing answered
    std::map<std::string, int> reasons;  // in words, with how many lists each

    void add_refreshed(bool fresh_download);
    void add_failed(std::string_view failure);
    void merge(const RefreshOutcome& other);

    // Something failed and every failure means nothing answered.
    bool offline() const { return failed > 0 && downloaded == 0 && no_internet == failed; }
    // "Lists refreshed." when nothing failed; else the counts and the reasons.
    std::string line() const;
    // {"refreshed", "failed", "offline", "line"}
    Json to_json() const;
};

}  // namespace kiv::trackers
