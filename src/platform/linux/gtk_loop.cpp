#include "platform/linux/gtk_loop.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>

#include "platform/thread_name.h"

namespace kiv::platform {
namespace {

struct Loop {
    std::once_flag started;
    std::mutex mutex;
    std::condition_variable decided_changed;
    bool decided = false;  // guarded by mutex, as is ready
    bool ready = false;
};

Loop& loop() {
    static Loop instance;
    return instance;
}

bool display_named() {
    const char* x11 = std::getenv("DISPLAY");
    return x11 != nullptr && *x11 != '\0';
}

void start_thread() {
    if (!display_named()) return;
    // The thread lives as long as the process: GTK cannot be made again on another thread.
    std::thread([] {
        set_thread_name("kiv-gtk");
        // Kiv's windows carry its own class, whatever the program file is called.
        g_set_prgname("kiv");
        const bool opened = gtk_init_check(nullptr, nullptr);
        {
            std::lock_guard lock(loop().mutex);
            loop().ready = opened;
            loop().decided = true;
        }
        loop().decided_changed.notify_all();
        if (opened) gtk_main();
    }).detach();
    std::unique_lock lock(loop().mutex);
    loop().decided_changed.wait(lock, [] { return loop().decided; });
}

gboolean run_job(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool gtk_loop_ready() {
    std::call_once(loop().started, start_thread);
    std::lock_guard lock(loop().mutex);
    return loop().ready;
}

void on_gtk(std::function<void()> job) {
    if (!gtk_loop_ready() || !job) return;
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job,
                               new std::function<void()>(std::move(job)), drop_job);
}

}  // namespace kiv::platform
