#include "core/persist/browser_sessions.h"

#include "common/crypto.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace {

// A larger file is not one Kiv wrote.
constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;

}  // namespace

std::filesystem::path browser_sessions_path() { return core::data_dir() / "browser_sessions.json"; }

std::string session_id_hash(std::string_view id) { return sha256_hex(id); }

std::vector<StoredSession> load_browser_sessions(std::string_view token, double at) {
    std::vector<StoredSession> sessions;
    const Result<std::string> text = read_file_start(browser_sessions_path(), MAX_FILE_BYTES);
    if (!text.ok() || token.empty()) return sessions;
    const std::optional<Json> document = parse_json(text.value);
    if (!document || !document->is_object()) return sessions;
    if (string_member(*document, "token_hash") != sha256_hex(token)) return sessions;
    const Json* rows = find_member(*document, "sessions");
    if (rows == nullptr || !rows->is_array()) return sessions;
    for (const Json& row : *rows) {
        const Json* expires = find_member(row, "expires");
        const std::string id_hash = string_member(row, "id_hash");
        if (expires == nullptr || !expires->is_number() || id_hash.size() != 64) continue;
        const double when = expires->get<double>();
        if (when > at) sessions.push_back({id_hash, when});
    }
    return sessions;
}

Status save_browser_sessions(std::string_view token, const std::vector<StoredSession>& sessions) {
    Json rows = Json::array();
    for (const StoredSession& session : sessions)
        rows.push_back({{"id_hash", session.id_hash}, {"expires", session.expires}});
    const Json document{{"token_hash", sha256_hex(token)}, {"sessions", std::move(rows)}};
    if (!make_private_dirs(browser_sessions_path().parent_path()))
        return Status::failure(ErrorCode::cant_write, "cannot make the data folder");
    return write_file_atomic(browser_sessions_path(), write_json(document, REPLY_JSON));
}

}  // namespace kiv::persist
