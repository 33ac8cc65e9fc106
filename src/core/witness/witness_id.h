// The fingerprints of a witness pack: the canonical bytes of anything hashed or signed, the
// witness id (WID) made from sixteen normalised "look" fields of a held moment, the claim hash
// (CLH) of a signed claim, and the short display form of an id. Pure functions: no files, no
// state, no clock; any thread.
//
// Trimming and lower-casing are ASCII only: a non-ASCII host keeps its non-ASCII letters as
// given, the same as every other host form in Kiv.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::witness {

// The look of one moment, the only input of its witness id. `look_from` gives the normal form;
// a hand-built value is hashed as it stands.
struct Look {
    std::string install_id;
    std::string pub;
    double created_at = 0.0;  // Unix seconds; 0.0 when absent
    double resolved_at = 0.0;
    std::string host;
    std::string ascii_host;
    std::string you_ip;
    std::string site_ip;
    std::string site_url;
    std::string destination_host;
    bool remote_live = false;
    std::string clipboard_shape;  // the shape word ("otp-like"), not its label
    std::vector<std::string> rails;
    std::string program;
    std::string route;
    std::string outcome;

    // Exactly the sixteen look keys; the times always as floating-point numbers.
    Json to_json() const;
};

// The normal form: every text trimmed; host, ascii_host, destination_host and program also
// lower-cased; rails trimmed, empty ones dropped, de-duplicated and sorted; a time that is not
// a finite number counts as absent (0.0).
Look look_from(Look fields);

// What the witness id reads of a feed highlight row: the look fields under their own names,
// with the row's `at`, `domain` and `outcome` it falls back on. Zero times count as absent.
struct HighlightLook {
    double created_at = 0.0;
    double at = 0.0;
    std::string host;
    std::string domain;
    std::string ascii_host;
    std::string you_ip;
    std::string site_ip;
    std::string site_url;
    std::string destination_host;
    bool remote_live = false;
    std::string clipboard_shape;
    std::vector<std::string> rails;
    std::string program;
    std::string route;
    std::string outcome;
};

// Reads a feed highlight row as stored: a value of the wrong type counts as absent, a stored
// whole number of seconds is the same time as its float, and `remote_live` is set when truthy.
HighlightLook highlight_look_of(const Json& row);

// The look of a highlight: created time = `created_at`, else `at`, else 0; resolved time =
// `at`, else the created time; host = `host`, else `domain`; outcome = `outcome` when it is
// not empty, else the row's.
Look look_from_highlight(const HighlightLook& row, std::string_view install_id,
                         std::string_view pub, std::string_view outcome = {});

// Canonical JSON as UTF-8 bytes: keys sorted at every level, no white space, every character
// outside space..tilde escaped, floats in their shortest round-trip form. nullopt when the
// value holds a number that is not finite, which no JSON reader could read back.
std::optional<std::string> canonical_bytes(const Json& value);

// The WID: 64 lower-case hex characters of SHA-256 of the canonical look. Empty only for a
// hand-built look holding a time that is not finite.
std::string mint(const Look& look);

// The CLH: 64 lower-case hex characters of SHA-256 of the canonical claim; nullopt when the
// claim holds a number that is not finite.
std::optional<std::string> claim_hash(const Json& claim);

// The trimmed id when it is shorter than 16 characters, else its first 8, "…" and its last 8.
std::string short_id(std::string_view witness_id);

}  // namespace kiv::witness
