/*
 * Turns the fetcher's failure words into phrases a person can read and tallies them into one
 * summary of a load. A failure is cut at its first colon, tested for "nothing answered" and only
 * then looked up as a phrase; the tallies feed both the sentence and the JSON answer. Nothing here
 * locks, so a record belongs to one thread at a time.
 */
#include "core/trackers/lists/refresh_outcome.h"

#include <array>
#include <utility>

#include "core/net/feed_gate.h"

namespace kiv::trackers {
namespace {

constexpr std::string_view NO_INTERNET = "no internet";

// Keys are compared whole, so the order of the rows does not matter. The size must match the rows:
// a spare slot would have an empty key and give an empty failure word an empty phrase.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> WORDS = {{
    {"http_error", "the server answered with an error"},
    {"ReadTimeout", "the server was too slow"},
    {"Timeout", "the server was too slow"},
    {"SSLError", "the secure connection failed"},
    {"body_too_large", "the list was too big"},
    {"empty download", "the server sent an empty list"},
    {"collapsed", "the copy looked broken"},
    {"too_many_hops", "the server sent it round in circles"},
    {"redirect_missing", "the server sent it nowhere"},
    {"raised", "reading it failed"},
}};

std::string plural(int count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

bool means_no_internet(std::string_view failure) {
    // The fetcher may add the client's own words after a colon.
    const std::string_view word = failure.substr(0, failure.find(':'));
    // Without a colon the whole text is compared. ReadTimeout stays out because there a server was
    // reached.
    return word == "resolve_failed" || word == "ConnectionError" || word == "ConnectTimeout";
}

std::string failure_in_words(std::string_view failure) {
    if (means_no_internet(failure)) return std::string(NO_INTERNET);
    const std::string_view word = failure.substr(0, failure.find(':'));
    for (const auto& [key, words] : WORDS) {
        if (word == key) return std::string(words);
    }
    if (net::is_gate_refusal(word)) return "its address is not allowed";
    // Unknown words end here, so no failure goes without a reason.
    return "the download failed";
}

void RefreshOutcome::add_refreshed(bool fresh_download) {
    ++refreshed;
    if (fresh_download) ++downloaded;
}

void RefreshOutcome::add_failed(std::string_view failure) {
    ++failed;
    if (means_no_internet(failure)) ++no_internet;
    // Counted by phrase, not by word: one ReadTimeout and one Timeout give a single reason with
    // the count 2.
    ++reasons[failure_in_words(failure)];
}

void RefreshOutcome::merge(const RefreshOutcome& other) {
    refreshed += other.refreshed;
    failed += other.failed;
    downloaded += other.downloaded;
    no_internet += other.no_internet;
    for (const auto& [words, count] : other.reasons) reasons[words] += count;
}

std::string RefreshOutcome::line() const {
    if (failed == 0) return "Lists refreshed.";
    // Lists taken from a young cache do not prevent this sentence; a fresh download does.
    if (offline())
        return "No internet: " + plural(failed, "list", "lists") +
               " could not be downloaded. Kiv keeps blocking with the lists it has and tries "
               "again soon.";
    std::string why;
    for (const auto& [words, count] : reasons) {
        if (!why.empty()) why += "; ";
        // A lone reason needs no count, since the number of failed lists already gives it.
        why += words + (reasons.size() > 1 ? " (" + std::to_string(count) + ")" : "");
    }
    return plural(refreshed, "list", "lists") + " refreshed, " + std::to_string(failed) +
           " could not be downloaded: " + why + ".";
}

Json RefreshOutcome::to_json() const {
    return Json{
        {"refreshed", refreshed}, {"failed", failed}, {"offline", offline()}, {"line", line()}};
}

}  // namespace kiv::trackers
