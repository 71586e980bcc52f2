/*
 * Gives one shared sink that writes each line together with its break in a single write, then
 * flushes at once.
 */
#include "core/diagnostics.hpp"

#include <cstdio>
#include <string>

namespace yarno {

const DiagnosticSink& standard_error_sink() {
  static const DiagnosticSink sink = [](std::string_view line) {
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  };
  return sink;
}

}  // namespace yarno
