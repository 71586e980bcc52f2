/*
 * Decides whether a calling window may run a command: the command table gives each command's
 * window rule, and the window's label is checked against the main label or the companion form of
 * prefix plus UUID.
 */
#include "app/window_roles.hpp"

#include "app/command_table.hpp"
#include "core/uuid.hpp"

namespace yarno::app {

bool is_companion_label(std::string_view label) {
  if (!label.starts_with(kCompanionLabelPrefix)) return false;
  return Uuid::parse(label.substr(kCompanionLabelPrefix.size())).has_value();
}

Result<void, std::string> require_command_window(std::string_view window_label,
                                                 std::string_view command) {
  // An unknown command has no entry, so `allowed` stays false and the call is refused.
  const CommandInfo* info = find_command(command);
  bool allowed = false;
  if (info != nullptr) {
    switch (info->windows) {
      case WindowRule::CompanionOnly:
        allowed = is_companion_label(window_label);
        break;
      case WindowRule::MainOnly:
        allowed = window_label == kMainWindowLabel;
        break;
      case WindowRule::MainAndCompanion:
        allowed = window_label == kMainWindowLabel || is_companion_label(window_label);
        break;
    }
  }
  if (allowed) return {};
  return fail(std::string(kCommandUnavailable));
}

}  // namespace yarno::app
