#pragma once
// Diagnostic lines: a few lines on standard error, each beginning with the product word and
// the area. Code that writes them takes a sink so that tests can read the lines.

#include <functional>
#include <string_view>

namespace yarno {

// Receives one diagnostic line, without its line break.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Writes each line, with a line break, to standard error.
const DiagnosticSink& standard_error_sink();

}  // namespace yarno
