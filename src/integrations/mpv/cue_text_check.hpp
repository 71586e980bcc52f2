#pragma once
// Whether the current cue's text can be handed to the line analysis. Kept apart so that it can
// become a call of the line analysis's own subtitle text check.

#include <string_view>

namespace yarno::integrations::mpv {

// True when the text has 1 to 500 characters, no NUL, and is not empty once invisible
// formatting characters and surrounding white space are removed.
bool cue_text_analyzable(std::string_view text);

}  // namespace yarno::integrations::mpv
