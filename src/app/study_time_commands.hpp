#pragma once
// The study-time commands beside the account ones: a learning-time observation from a browser
// extension (stored once, then a sync starts), and whether the learner is immersed right now.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "app/immersion_monitor.hpp"

namespace yarno::app {

struct StudyTimeServices {
  std::shared_ptr<database::Database> database;
  std::shared_ptr<const Clock> clock;
  std::span<const std::string_view> learning_time_sites;
  std::function<void()> start_sync;
  std::shared_ptr<ImmersionPlayer> player;
  std::shared_ptr<StudySlot> study;
};

StudyTimeServices study_time_services(const CommandServices& services, asio::any_io_executor runtime);

// `record_learning_time` and `is_immersion_active`.
void add_study_time_commands(Dispatcher& dispatcher, StudyTimeServices services);

}  // namespace yarno::app
