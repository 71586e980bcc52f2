#pragma once
// Strict parsing of WaniKani study materials (the user's meaning synonyms). A refusal is
// "provider unavailable" and writes one line on the "study_material" stream (except for a
// bad synonym, which writes none).

#include <cstdint>
#include <string>
#include <vector>

#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

struct StudyMaterial {
  std::uint64_t id = 0;
  std::uint64_t subject_id = 0;
  std::string subject_type;
  std::vector<std::string> meaning_synonyms;
  bool hidden = false;
  // The resource's own update time, in the one UTC text form of stored times.
  std::string data_updated_at;
};

Result<StudyMaterial> parse_study_material(const Json& resource, const DiagnosticSink& sink = standard_error_sink());

}  // namespace yarno::integrations::wanikani::provider
