/*
 * Looks after the process around the engine: the instance lock, exit hooks, log levels, stop
 * signals and the last release of the listeners. Signals reach on_signal_ on the loop through
 * arm_signals, which waits again after each one. loop_ended takes this down and then drops the
 * proxy, block page and DNS server; as the signal set and these servers were made on the
 * io_context, it has to run while that still exists.
 */
#include "core/engine/engine_wiring_objects.h"

#include "core/engine/flow_wiring.h"
#include "core/trackers/instance/session_mutex.h"
#include "core/trackers/protection/fail_open.h"
#include "platform/stop_signals.h"

namespace kiv::core {
namespace {

class DefaultProcessParts final : public ProcessParts {
public:
    explicit DefaultProcessParts(Objects objects) : objects_(std::move(objects)) {}

    bool take_instance_lock() override { return trackers::acquire_local(); }
    void release_instance_lock() override { trackers::release_local(); }
    void install_exit_hooks() override { trackers::install_exit_hooks(); }
    void apply_log_levels(const EngineConfig& config) override { configure_logging(config); }

    void install_signal_handlers(asio::io_context& loop,
                                 std::function<void(int)> on_signal) override {
        // Asio's signal set takes the signal in a handler that only writes to a pipe; the work
        // runs on the loop.
        auto signals = std::make_unique<asio::signal_set>(loop);
        for (const int number : platform::stop_signals()) signals->add(number);
        signals_ = std::move(signals);
        // Both members are in place before arm_signals starts the wait, since its handler reads
        // them through this.
        on_signal_ = std::move(on_signal);
        arm_signals();
        // Comes last, so a stop event raised as a signal finds the set already registered for it.
        platform::raise_stop_events_as_signals();
    }

    std::shared_ptr<FlowParts> flow_parts() override {
        // Takes the notifier, store and lists as they are now; any that is made later does not
        // reach the flow parts returned here.
        return std::make_shared<DefaultFlowParts>(objects_->notifier, objects_->store,
                                                  objects_->blocklist);
    }

    void loop_ended() override {
        if (signals_) {
            boost::system::error_code ignored;
            // Cancelling completes the pending wait with an error, on which the handler returns
            // without arming again. The error code overload keeps a failed cancel from throwing.
            signals_->cancel(ignored);
        }
        signals_.reset();
        on_signal_ = nullptr;
        // Its relay threads end only once every tunnel is closed.
        if (objects_->proxy) objects_->proxy->close_tunnels();
        objects_->proxy.reset();
        objects_->sinkhole.reset();
        objects_->dns.reset();
    }

private:
    void arm_signals() {
        if (!signals_) return;
        // One async_wait delivers one signal, so the handler has to arm the next. It captures this
        // without owning it, so this object must outlive the pending wait.
        signals_->async_wait([this](const boost::system::error_code& error, int number) {
            if (error) return;
            if (on_signal_) on_signal_(number);
            arm_signals();
        });
    }

    Objects objects_;
    std::unique_ptr<asio::signal_set> signals_;
    std::function<void(int)> on_signal_;
};

}  // namespace

std::shared_ptr<ProcessParts> wired_process_parts(Objects objects) {
    return std::make_shared<DefaultProcessParts>(std::move(objects));
}

}  // namespace kiv::core
