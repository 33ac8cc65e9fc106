/*
 * Looks up the country and network operator of an address in a MaxMind database file. Each call
 * opens the database, copies the wanted fields into a record and closes it again on return, so
 * nothing is shared between calls. A missing file, a failed lookup or an address without an entry
 * gives no record, while a missing field only leaves its own member empty.
 */
#include "platform/country_db.h"

#include <maxminddb.h>

namespace kiv::platform {
namespace {

class OpenDatabase {
public:
    explicit OpenDatabase(const std::filesystem::path& file)
        : open_(MMDB_open(file.c_str(), MMDB_MODE_MMAP, &db_) == MMDB_SUCCESS) {}
    ~OpenDatabase() {
        if (open_) MMDB_close(&db_);
    }
    // A copy would close the same mapping twice.
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;

    bool open() const { return open_; }
    MMDB_s* get() { return &db_; }

private:
    MMDB_s db_{};
    bool open_;
};

// The keys lead from the entry down through nested maps; the library needs the closing nullptr to
// find their end.
template <class... Path>
std::string text_at(MMDB_entry_s& entry, Path... path) {
    MMDB_entry_data_s data{};
    if (MMDB_get_value(&entry, &data, path..., nullptr) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    // The text lies in the mapped file without a terminating NUL, so its length must be passed,
    // and it is copied because the mapping ends with the database.
    return std::string(data.utf8_string, data.data_size);
}

std::optional<std::uint32_t> number_at(MMDB_entry_s& entry, const char* key) {
    MMDB_entry_data_s data{};
    if (MMDB_get_value(&entry, &data, key, nullptr) != MMDB_SUCCESS || !data.has_data)
        return std::nullopt;
    if (data.type == MMDB_DATA_TYPE_UINT32) return data.uint32;
    if (data.type == MMDB_DATA_TYPE_UINT16) return data.uint16;
    return std::nullopt;
}

}  // namespace

std::optional<CountryRecord> country_record(const std::filesystem::path& file,
                                            std::string_view address) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    OpenDatabase db(file);
    if (!db.open()) return std::nullopt;
    // The lookup needs a NUL-terminated string, which a view does not promise.
    const std::string text(address);
    int gai_error = 0;
    int db_error = MMDB_SUCCESS;
    MMDB_lookup_result_s found = MMDB_lookup_string(db.get(), text.c_str(), &gai_error, &db_error);
    if (gai_error != 0 || db_error != MMDB_SUCCESS || !found.found_entry) return std::nullopt;
    CountryRecord record;
    record.country_name = text_at(found.entry, "country", "names", "en");
    record.iso_code = text_at(found.entry, "country", "iso_code");
    record.organisation = text_at(found.entry, "autonomous_system_organization");
    if (record.organisation.empty()) record.organisation = text_at(found.entry, "isp");
    record.asn = number_at(found.entry, "autonomous_system_number");
    return record;
}

}  // namespace kiv::platform
