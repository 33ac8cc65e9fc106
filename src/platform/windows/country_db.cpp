#include "platform/country_db.h"

namespace kiv::platform {

// The Windows build carries no reader for the format: the glance names no country there.
std::optional<CountryRecord> country_record(const std::filesystem::path&, std::string_view) {
    return std::nullopt;
}

}  // namespace kiv::platform
