#include "platform/desktop_notice.h"

#include <mutex>

#include "common/json.h"
#include "platform/atomic_file.h"
#include "platform/durable_append.h"
#include "platform/fault_injection.h"
#include "platform/linux/notice_service.h"
#include "platform/program_folders.h"

namespace kiv::platform {
namespace {

struct Record {
    std::mutex mutex;
    std::vector<DesktopNotice> shown;  // guarded by mutex
};

Record& record() {
    static Record instance;
    return instance;
}

}  // namespace

Status show_desktop_notice(const DesktopNotice& notice) {
    if (auto fault = faults::check("desktop_notice.show")) return *fault;
    // One notice at a time, on the service or the stand-in.
    static std::mutex calls;
    std::lock_guard one(calls);
    if (linux_backend::notice_service_answers())
        return linux_backend::show_on_notice_service(notice);
    const std::filesystem::path folder = data_folder() / "platform";
    const std::string line = Json{{"app", notice.app},
                                  {"title", notice.title},
                                  {"body", notice.body},
                                  {"timeout", notice.timeout_seconds}}
                                 .dump(-1, ' ', true, Json::error_handler_t::replace) +
                             "\n";
    std::lock_guard lock(record().mutex);
    record().shown.push_back(notice);
    // The file is the record another process reads; a failed write leaves the notice shown
    // here all the same.
    if (make_private_dirs(folder)) (void)append_durably(folder / "desktop_notices.jsonl", line);
    return Status::success();
}

std::vector<DesktopNotice> shown_desktop_notices() {
    std::lock_guard lock(record().mutex);
    return record().shown;
}

}  // namespace kiv::platform
