#include "core/completion.hpp"

#include <vector>

#include <asio/execution_context.hpp>

namespace yarno::detail {

namespace {

// Lives inside each runtime. A runtime shuts its services down, newest first, before it frees
// them; this one is made after the runtime's scheduler, so the gate closes while the scheduler
// still stands.
class GateService final : public asio::execution_context::service {
 public:
  using key_type = GateService;
  static asio::execution_context::id id;

  explicit GateService(asio::execution_context& context) : service(context) {}

  std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>();

 private:
  void shutdown() override {
    std::lock_guard lock(gate->mutex);
    gate->open = false;
  }
};

asio::execution_context::id GateService::id;

}  // namespace

std::shared_ptr<RuntimeGate> runtime_gate(asio::execution_context& context) {
  return asio::use_service<GateService>(context).gate;
}

void keep_forever(std::shared_ptr<void> state) {
  // Never destroyed, like the shared pool: late results may arrive while the process exits.
  struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> states;
  };
  static Kept* kept = new Kept();
  std::lock_guard lock(kept->mutex);
  kept->states.push_back(std::move(state));
}

}  // namespace yarno::detail
