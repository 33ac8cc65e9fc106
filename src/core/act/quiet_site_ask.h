// The quiet-site ask: a blocked tracker or ad name that looks like a site people open loads for
// now, while a card "This looks like a real site" asks the person to Continue (the registrable
// name loads from then on) or Block (it stays starved without asking again).
//
// Any thread. The two state keys live in memory behind one mutex, loaded from the state file
// once (`load_quiet_sites` at start, else the first call) and the truth from then on; every
// save writes that copy whole, in the order the changes were made. `consider_quiet_site` sits
// in the DNS and proxy path: it only reads and changes the copy and returns; the save of a new
// ask and its notice run on the installed executor (the worker pool), coalesced into one save
// however many asks opened meanwhile. At most 64 asks are open and 8 notices wait; past that a
// new ask is not opened (the name stays starved) or its notice is dropped, and both are counted.
// The answers and the card list run on the dashboard's threads and save at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/trackers/verdict/quiet_site_answer.h"

namespace kiv::trackers {
class BlocklistManager;
}

namespace kiv::act {

inline constexpr double QUIET_SITE_OPEN_SECONDS = 120;
inline constexpr std::size_t QUIET_SITE_OPEN_MOST = 64;
inline constexpr std::size_t QUIET_SITE_NOTICES_MOST = 8;

inline constexpr std::string_view QUIET_SITE_HEADLINE = "This looks like a real site";
inline constexpr std::string_view NEED_SITE_NAME = "Need a site name";

// One open ask as the person sees it.
struct QuietSiteCard {
    std::string id;  // "quiet-site:" + the registrable name
    std::string domain;
    std::string category;  // as stored, or "tracker"
    std::string plain;
    double at = 0;

    Json to_json() const;
};

// The answer to Continue or Block.
struct QuietSiteChoice {
    bool ok = false;
    std::string domain;
    std::string decision;  // "continue" or "block"
    std::string line;
    std::string error;

    Json to_json() const;
};

struct QuietSiteCounts {
    std::uint64_t refused = 0;          // asks not opened because 64 were open
    std::uint64_t notices_dropped = 0;  // notices not handed on because 8 waited
};

// The verdict path's question for a name the lists starve as `category`: "continue" (the
// person let it load), "block" with the category (the person keeps it starved), "ask" (it
// loads while its ask is open) or "starve" with the category. An ask older than 120 s has run
// out: the name is asked about again, as a new ask with its own notice.
trackers::QuietSiteAnswer consider_quiet_site(std::string_view host, std::string_view category);

// The open asks, newest first; asks older than 120 s are dropped and the rest saved.
std::vector<QuietSiteCard> list_quiet_sites();

// The person's answer for the exact host, else for its registrable name.
std::optional<std::string> quiet_site_decision(std::string_view host);

// Continue: stores the answer for the registrable name, closes its ask, puts it on the
// never-starve list and approves it on `lists` (when given, and unless the lists hold it as a
// threat). A name without a registrable name (empty, a public suffix) gives "Need a site name".
QuietSiteChoice choose_continue(std::string_view host, trackers::BlocklistManager* lists);
// Block: stores the answer and closes the ask; nothing else.
QuietSiteChoice choose_block(std::string_view host);

QuietSiteCounts quiet_site_counts();

// Reads the two keys now, so the first DNS question does not wait for the file.
void load_quiet_sites();

// Where the saves and notices of new asks run: `post` hands a job to a worker. None runs them
// on the asking thread.
void use_quiet_site_executor(std::function<void(std::function<void()>)> post);

}  // namespace kiv::act
