// The pipes a child's output comes through: the child writes into an inheritable end, and this
// process reads the other end with overlapped calls, so one thread can wait on the child and on
// both streams at once. One run owns its pipes and readers; not shared between threads.
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

#include "platform/windows/unique_handle.h"

namespace kiv::platform::windows_backend {

// An inbound pipe: the read end overlapped for this process, the write end inheritable (the
// child's start names it in the list of handles it may inherit, so no other child gets it).
struct OutputPipe {
    UniqueHandle read, write;

    // False (the error in GetLastError) when the system refused either end.
    bool open();
};

// Reads one pipe into `text`, which keeps at most `limit` bytes; the rest is read and dropped.
class PipeReader {
public:
    // A null pipe gives a reader that is closed from the start.
    PipeReader(HANDLE pipe, std::string& text, std::size_t limit);
    ~PipeReader() { stop(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // False once the writer's end closed and everything was read.
    bool open() const { return open_; }
    // Signalled when a read finished: then call on_ready.
    HANDLE event() const { return event_.get(); }

    // Takes what the finished read brought and starts the next one.
    void on_ready();
    // Takes what the pipe holds now and stops; for after the child ended.
    void drain();

private:
    // Takes a finished read; false when the pipe has nothing more, or nothing yet (`pending_`).
    bool take_finished();
    void keep(DWORD got);
    void issue();
    void stop();

    HANDLE pipe_;
    std::string& text_;
    std::size_t limit_;
    UniqueHandle event_;
    OVERLAPPED overlapped_{};
    char buffer_[8192];
    bool open_ = false;
    bool pending_ = false;
};

}  // namespace kiv::platform::windows_backend
