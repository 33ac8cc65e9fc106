/*
 * Keeps one process-wide package behind a mutex and hands out shared pointers to it. Installing a
 * package wraps it in a guard that catches what it throws, and installing null puts in an object
 * that answers with nothing, so callers can use the pointer without a null test. The lock covers
 * only the reading or swapping of the pointer, so questions to the package run outside it and may
 * overlap.
 */
#include "core/sense/brands/host_knowledge.h"

#include <exception>
#include <mutex>
#include <utility>

#include "common/logging.h"

namespace kiv::sense {
namespace {

auto log() { return kiv::log::get("host_knowledge"); }

// Answers as a missing package would.
class NoHostKnowledge final : public HostKnowledge {
public:
    std::optional<PageSee> see(std::string_view) const override { return std::nullopt; }
    bool cdn(std::string_view) const override { return false; }
    bool tracker(std::string_view) const override { return false; }
    std::optional<std::string> host(std::string_view) const override { return std::nullopt; }
    std::optional<bool> track_url(std::string_view) const override { return std::nullopt; }
    bool game(std::string_view) const override { return false; }
};

// Outside code must not bring a caller down: a failed call gives the absent answer.
class GuardedHostKnowledge final : public HostKnowledge {
public:
    // The package must not be null, since the calls below use it without a test;
    // use_host_knowledge builds a guard only round a real one.
    explicit GuardedHostKnowledge(std::shared_ptr<const HostKnowledge> package)
        : package_(std::move(package)) {}

    std::optional<PageSee> see(std::string_view address) const override {
        return ask("see", [&] { return package_->see(address); });
    }
    bool cdn(std::string_view host) const override {
        return ask("cdn", [&] { return package_->cdn(host); });
    }
    bool tracker(std::string_view host) const override {
        return ask("tracker", [&] { return package_->tracker(host); });
    }
    std::optional<std::string> host(std::string_view address) const override {
        return ask("host", [&] { return package_->host(address); });
    }
    std::optional<bool> track_url(std::string_view address) const override {
        return ask("track_url", [&] { return package_->track_url(address); });
    }
    bool game(std::string_view host) const override {
        return ask("game", [&] { return package_->game(host); });
    }

private:
    // The absent answer of every operation is its result type's empty value.
    template <typename Call>
    static auto ask(std::string_view operation, Call call) -> decltype(call()) {
        // The call runs before this function returns, so the lambdas can capture the caller's
        // arguments by reference.
        try {
            return call();
        } catch (const std::exception& error) {
            log()->debug("host knowledge {} failed: {}", operation, error.what());
        } catch (...) {
            // Catches what is thrown without deriving from std::exception, which would otherwise
            // pass the handler above.
            log()->debug("host knowledge {} failed", operation);
        }
        // Gives false for the bool operations and nullopt for the optional ones, so a failed
        // track_url reads as no answer and not as a no.
        return {};
    }

    std::shared_ptr<const HostKnowledge> package_;
};

struct InUse {
    std::mutex mutex;
    std::shared_ptr<const HostKnowledge> package = std::make_shared<NoHostKnowledge>();
};
// Built on the first call, and the language makes that safe when several threads arrive together.
InUse& in_use() {
    static InUse instance;
    return instance;
}

}  // namespace

std::shared_ptr<const HostKnowledge> host_knowledge() {
    std::lock_guard lock(in_use().mutex);
    return in_use().package;
}

void use_host_knowledge(std::shared_ptr<const HostKnowledge> package) {
    std::shared_ptr<const HostKnowledge> next =
        package ? std::make_shared<GuardedHostKnowledge>(std::move(package))
                : std::shared_ptr<const HostKnowledge>(std::make_shared<NoHostKnowledge>());
    // The package put out of use is freed outside the lock, by its last holder.
    std::lock_guard lock(in_use().mutex);
    // After the swap `next` holds the old package. Locals are destroyed in reverse order, so the
    // lock is released first and `next` after it; declared the other way round, a package
    // destructor that asks host_knowledge() would deadlock.
    in_use().package.swap(next);
}

}  // namespace kiv::sense
