/*
 * Tells whether a cue's text parses as SubtitleText; the parsed value itself is discarded.
 */
#include "integrations/mpv/cue_text_check.hpp"

#include "japanese/subtitle_text.hpp"

namespace yarno::integrations::mpv {

bool cue_text_analyzable(std::string_view line) { return japanese::SubtitleText::parse(line).ok(); }

}  // namespace yarno::integrations::mpv
