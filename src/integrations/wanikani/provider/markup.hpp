#pragma once
// WaniKani's mnemonic and hint markup: plain text with tags such as <kanji>...</kanji>,
// turned into runs of text of one kind each, with white space folded to single blanks.

#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace yarno::integrations::wanikani::provider {

inline constexpr std::size_t kMaxMnemonicChars = 8192;
inline constexpr std::size_t kMaxTagNameBytes = 32;

struct WaniKaniTextSegment {
  // "text", "ja", "kanji", "radical", "meaning", "reading" or "vocabulary".
  std::string kind;
  std::string text;

  friend bool operator==(const WaniKaniTextSegment&, const WaniKaniTextSegment&) = default;
};
using Segments = std::vector<WaniKaniTextSegment>;

// Appends `text` to the last segment when it has the same kind, else adds a new segment.
void push_segment(Segments& segments, std::string_view kind, std::string_view text);

// Reads the mnemonic or hint `field` of a subject. Absent, null and "" give no segments. A
// refusal writes "{context} field={field} reason=..." on the "subject" stream.
Result<Segments> mnemonic_segments_value(std::string_view context, std::string_view field, const Json* value,
                                         const DiagnosticSink& sink = standard_error_sink());

// The texts joined; refused beyond 8,192 characters.
Result<std::string> segments_to_plain(const Segments& segments);

// [{"kind":..,"text":..},...] as stored and sent to the front end.
Json segments_json(const Segments& segments);
// Reads a stored list back: each element an object with both keys (other keys ignored).
Result<Segments> read_segments(std::string_view stored);

}  // namespace yarno::integrations::wanikani::provider
