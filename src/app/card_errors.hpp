#pragma once
// The public texts of the commands that make cards from episodes: three errors get a card
// text of their own, every other error the general mapper's text.

#include <string>

#include "core/error.hpp"

namespace yarno::app {

inline constexpr const char* kCardIntentSave =
    "CARD_INTENT_SAVE:Yarno could not save that card intention locally. Try again; no card or schedule was changed.";
inline constexpr const char* kCardIntentInvalid =
    "CARD_INTENT_INVALID:That word or card is no longer available from this episode. Refresh the episode and try again.";
inline constexpr const char* kCardAudioUnavailable =
    "CARD_AUDIO_UNAVAILABLE:Yarno could not capture audio from the selected mpv track. Select an audio track in mpv, "
    "or uncheck audio and try again.";

// Never fails.
std::string public_card_error(AppError error);

}  // namespace yarno::app
