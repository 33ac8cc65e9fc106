/*
 * Forwards the engine's calls about familiar hosts, the ring, quiet mode, Windows start and the
 * rush stack straight to the moment module. The group has no fields and takes no shared objects,
 * so a new instance starts with nothing to restore.
 */
#include "core/engine/engine_wiring_objects.h"

#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/moment_ring.h"
#include "core/moment/score/moment_score.h"

namespace kiv::core {
namespace {

class DefaultMomentParts final : public MomentParts {
public:
    void sync_familiar_hosts() override { moment::sync_familiar_from_state(); }
    void write_ring_on(Post post) override { moment::use_ring_executor(std::move(post)); }
    void set_quiet_mode(const std::string& mode) override { moment::set_quiet_mode(mode); }
    void set_start_with_windows(bool on) override { moment::set_start_with_windows(on); }
    bool rush_stack_active() override { return moment::rush_stack_active(); }
};

}  // namespace

std::shared_ptr<MomentParts> wired_moment_parts() { return std::make_shared<DefaultMomentParts>(); }

}  // namespace kiv::core
