// The optional country database: the record of one address in a MaxMind DB file the person put
// in the data folder, read on the PC with no connection opened. Where the system has no reader
// for the format, every read answers none. Any thread; each call opens the file afresh and
// keeps nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

struct CountryRecord {
    std::string country_name;  // the country's English name, else empty
    std::string iso_code;      // else empty
    std::string organisation;  // the network's organisation, else its provider, else empty
    std::optional<std::uint32_t> asn;
};

// None when the file cannot be opened as a database, the address cannot be read or the file
// holds no record for it.
std::optional<CountryRecord> country_record(const std::filesystem::path& file,
                                            std::string_view address);

}  // namespace kiv::platform
