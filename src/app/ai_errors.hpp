#pragma once
// The public texts of the AI commands: a code, a colon and a sentence. Explanations and the
// CLI commands use `public_ai_error`; line translations `public_ai_line_error`, which words
// its own variants for a translation and hands every other error to the first.

#include <string>

#include "core/error.hpp"

namespace yarno::app {

std::string public_ai_error(const AppError& error);
std::string public_ai_line_error(const AppError& error);

}  // namespace yarno::app
