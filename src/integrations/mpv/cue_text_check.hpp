#pragma once
// Whether the current cue's text can be handed to the line analysis: the same check the
// analysis applies to every subtitle line.

#include <string_view>

namespace yarno::integrations::mpv {

bool cue_text_analyzable(std::string_view text);

}  // namespace yarno::integrations::mpv
