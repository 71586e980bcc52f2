#pragma once
// The window-role rule every command applies to its calling window before any work.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace yarno::app {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kCompanionLabelPrefix = "study-companion-";
inline constexpr std::string_view kCommandUnavailable =
    "COMMAND_UNAVAILABLE:This command is unavailable from this window.";

// "study-companion-" followed by a UUID in any of its text forms.
bool is_companion_label(std::string_view label);

// Success, or the refusal text (already a public error text) for a window that may not call
// the named command. Unknown names are refused.
Result<void, std::string> require_command_window(std::string_view window_label,
                                                 std::string_view command);

}  // namespace yarno::app
