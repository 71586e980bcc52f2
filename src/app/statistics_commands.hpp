#pragma once
// The Home and Statistics pages' commands: `get_dashboard` (own cards due, WaniKani reviews
// waiting, answers today) and `get_statistics` (study time by period, progress, totals). Both
// read the store on the blocking pool with the clock's now, once per call; every failure
// answers the public text of `public_error`. Main window only (the command table's rule).

#include <memory>

#include "app/bridge.hpp"
#include "app/commands.hpp"
#include "core/clock.hpp"
#include "database/dashboard.hpp"
#include "database/database.hpp"
#include "database/statistics.hpp"

namespace yarno::app {

struct StatisticsServices {
  std::shared_ptr<database::Database> database;  // none answers "local operation busy"
  std::shared_ptr<const Clock> clock;
};

StatisticsServices statistics_services(const CommandServices& services);

void add_statistics_commands(Dispatcher& dispatcher, StatisticsServices services);

// The JSON records, keys in their fixed order.
Json dashboard_json(const database::Dashboard& dashboard);
Json statistics_json(const database::StatisticsPresentation& statistics);

}  // namespace yarno::app
