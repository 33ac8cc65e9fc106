#include "platform/windows/output_pipe.h"

#include <algorithm>
#include <atomic>

#include "common/crypto.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform::windows_backend {

bool OutputPipe::open() {
    // Anonymous pipes cannot be read with overlapped calls: a named one with a name nobody can
    // guess stands in, and it takes one client and no remote one.
    static std::atomic<unsigned> counter{0};
    const auto salt = secure_random(8);
    const std::wstring name =
        L"\\\\.\\pipe\\kiv-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(counter++) + L"-" + to_wide(hex_encode(salt.value_or(""))).value_or(L"");
    read.reset(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1 << 16, 0, nullptr));
    if (!read) return false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    write.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(write);
}

PipeReader::PipeReader(HANDLE pipe, std::string& text, std::size_t limit)
    : pipe_(pipe),
      text_(text),
      limit_(limit),
      event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
    open_ = pipe_ != nullptr && static_cast<bool>(event_);
    if (open_) issue();
}

bool PipeReader::take_finished() {
    DWORD got = 0;
    if (!::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) return false;
        pending_ = false;
        open_ = false;  // the child closed its end (or the pipe broke)
        return false;
    }
    pending_ = false;
    keep(got);
    return true;
}

void PipeReader::on_ready() {
    if (open_ && pending_ && take_finished()) issue();
}

void PipeReader::drain() {
    while (open_ && pending_ && take_finished()) issue();
    stop();
}

void PipeReader::keep(DWORD got) {
    const std::size_t room = limit_ > text_.size() ? limit_ - text_.size() : 0;
    text_.append(buffer_, std::min<std::size_t>(room, got));
}

// Starts reads until one is left waiting; reads that finish at once are taken here.
void PipeReader::issue() {
    while (open_) {
        ::ResetEvent(event_.get());
        DWORD got = 0;
        if (::ReadFile(pipe_, buffer_, sizeof buffer_, &got, &overlapped_)) {
            if (!::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
                open_ = false;
                return;
            }
            keep(got);
            continue;
        }
        if (::GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
            return;
        }
        open_ = false;  // ERROR_BROKEN_PIPE: everything was read
    }
}

// A read still waiting must be cancelled and finished before its buffer goes away.
void PipeReader::stop() {
    if (pending_) {
        ::CancelIoEx(pipe_, &overlapped_);
        DWORD got = 0;
        ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
        pending_ = false;
    }
    open_ = false;
}

}  // namespace kiv::platform::windows_backend
