/*
 * Decides whether an event's text answers a loosely typed query. matches first looks for the query
 * as a plain substring, then for its corrected tokens joined by spaces, and only then compares
 * token by token with a small number of edits allowed. Query and event text go through the same
 * tokens function, so a known misspelling on either side is mapped by the same table.
 */
#include "core/persist/search_fuzzy.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"

namespace kiv::persist {
namespace {

// Each misspelling or form maps to one word, applied once.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> ALIASES{{
    {"traker", "tracker"},      {"trakcer", "tracker"},  {"trackr", "tracker"},
    {"trackers", "tracker"},    {"tracking", "tracker"}, {"trakcers", "tracker"},
    {"bloked", "blocked"},      {"blockd", "blocked"},   {"blokced", "blocked"},
    {"bloced", "blocked"},      {"hiddern", "hidden"},   {"hiden", "hidden"},
    {"hiddden", "hidden"},      {"programm", "program"}, {"progarm", "program"},
    {"porgram", "program"},     {"malwear", "malware"},  {"mallware", "malware"},
    {"maleware", "malware"},    {"unsfe", "unsafe"},     {"unsave", "unsafe"},
    {"knoks", "knocks"},        {"knocks", "knock"},     {"anamoly", "anomaly"},
    {"anomoly", "anomaly"},     {"anamaly", "anomaly"},  {"chek", "check"},
    {"chekc", "check"},         {"chcek", "check"},      {"histroy", "history"},
    {"hstory", "history"},      {"activty", "activity"}, {"actvity", "activity"},
    {"seach", "search"},        {"serach", "search"},    {"googlle", "google"},
    {"gogle", "google"},        {"facebok", "facebook"}, {"faceboook", "facebook"},
    {"youtub", "youtube"},      {"youtibe", "youtube"},  {"microsft", "microsoft"},
    {"micorsoft", "microsoft"},
}};

// Words added to the searched text of an event in that category, so "mining" finds a "miner" event
// whose own text lacks it. The names must be lower case, because matches lowers the category
// before it compares.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> CATEGORY_WORDS{{
    {"tracker", "tracker trackers tracking blocked quiet"},
    {"ad", "ad ads advert advertising blocked"},
    {"ads", "ad ads advert advertising blocked"},
    {"malware", "malware hidden program programs unsafe miner"},
    {"miner", "miner mining hidden program programs unsafe"},
    {"anomaly", "anomaly anomalies odd knock knocks unusual"},
    {"custom", "custom rule rules your"},
    {"sensor", "sensor camera mic microphone location device"},
    {"money", "money pay bank check"},
    {"rush", "rush check hang"},
}};

// Expects lowered text: an upper-case letter would count as a separator.
bool token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'; }

// The pointer leads into the static table and stays valid because the loop binds by reference;
// null means the form is not listed.
const std::string_view* alias_of(std::string_view piece) {
    for (const auto& [form, word] : ALIASES) {
        if (form == piece) return &word;
    }
    return nullptr;
}

// The whole piece is looked up before its plural, so "trackers" maps by its own entry, while
// "malwears" loses its "s", is found as "malwear" and becomes "malware". A plural of an unlisted
// word keeps its "s".
std::string normalise(std::string_view piece) {
    std::string out;
    for (char c : to_lower_ascii(piece)) {
        if (token_char(c)) out += c;
    }
    if (out.empty()) return out;
    if (const std::string_view* word = alias_of(out)) return std::string(*word);
    if (out.size() > 1 && out.back() == 's') {
        if (const std::string_view* word =
                alias_of(std::string_view(out).substr(0, out.size() - 1))) {
            return std::string(*word);
        }
    }
    return out;
}

bool fuzzy_token(std::string_view text_token, std::string_view query_token) {
    if (query_token.empty()) return true;
    if (text_token.empty()) return false;
    // Containment counts in both directions: "track" finds "tracker", and "trackerlist" finds it
    // too.
    if (text_token == query_token || text_token.find(query_token) != std::string_view::npos ||
        query_token.find(text_token) != std::string_view::npos) {
        return true;
    }
    const int allowance = max_edits(query_token);
    const int gap = static_cast<int>(text_token.size()) - static_cast<int>(query_token.size());
    if (std::abs(gap) > allowance) {
        // The lengths differ by more than the allowance, and every missing character costs at
        // least one edit, so no match is possible.
        if (gap < 0) return false;
        // A long text token is compared by its front only, which also keeps the work small.
        return edit_distance(text_token.substr(0, query_token.size() + allowance), query_token) <=
               allowance;
    }
    return edit_distance(text_token, query_token) <= allowance;
}

}  // namespace

// Lowers first, then cuts at each character token_char rejects: "Blokced: ads.Example.com" gives
// "blocked" and "ads.example.com". Order and duplicates are kept.
std::vector<std::string> tokens(std::string_view text) {
    const std::string lower = to_lower_ascii(text);
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < lower.size()) {
        while (i < lower.size() && !token_char(lower[i])) ++i;
        const std::size_t start = i;
        while (i < lower.size() && token_char(lower[i])) ++i;
        if (i > start) {
            std::string token = normalise(std::string_view(lower).substr(start, i - start));
            if (!token.empty()) out.push_back(std::move(token));
        }
    }
    return out;
}

// Empty input is answered before the length cut-off, so an empty text against ten characters gives
// 10, not 99.
int edit_distance(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    if (a.empty()) return static_cast<int>(b.size());
    if (b.empty()) return static_cast<int>(a.size());
    const int gap = static_cast<int>(a.size()) - static_cast<int>(b.size());
    if (std::abs(gap) > 3) return 99;
    // One row of the distance table is reused for each character of a. "ab" against "b" starts as
    // 0 1, becomes 1 1 after "a" and 2 1 after "b", so the distance is 1.
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs the previous row's value
            // as its diagonal.
            const int above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The largest result must not pass the length gap edit_distance still computes, which is 3; beyond
// that it answers 99 and the extra edits would have no effect.
int max_edits(std::string_view query_token) {
    if (query_token.size() <= 3) return 1;
    if (query_token.size() <= 7) return 2;
    return 3;
}

bool matches(std::string_view text, std::string_view query_in, std::string_view category) {
    const std::string query = to_lower_ascii(trim_view(query_in));
    if (query.empty()) return true;

    std::string searchable(text);
    // The space keeps the last word of the text from merging with the first category word.
    searchable += ' ';
    const std::string category_word = to_lower_ascii(category);
    for (const auto& [name, words] : CATEGORY_WORDS) {
        if (name == category_word) searchable += words;
    }
    searchable = to_lower_ascii(searchable);

    const std::vector<std::string> query_tokens = tokens(query);
    // The corrected query with single spaces: "blokced   trackers" becomes "blocked tracker" and
    // can then be found as a phrase.
    std::string joined;
    for (const auto& token : query_tokens) {
        if (!joined.empty()) joined += ' ';
        joined += token;
    }
    if (searchable.find(query) != std::string::npos) return true;
    if (!joined.empty() && searchable.find(joined) != std::string::npos) return true;
    // A query of signs alone, such as "?!", has no tokens and can match only through the literal
    // search above.
    if (query_tokens.empty()) return false;

    const std::vector<std::string> text_tokens = tokens(searchable);
    if (text_tokens.empty()) return false;
    // Each query token needs some text token, in any order, and two query tokens may share one. A
    // single word without a match rejects the event.
    return std::all_of(query_tokens.begin(), query_tokens.end(), [&](const std::string& wanted) {
        return std::any_of(text_tokens.begin(), text_tokens.end(),
                           [&](const std::string& have) { return fuzzy_token(have, wanted); });
    });
}

}  // namespace kiv::persist
