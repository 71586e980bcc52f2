/*
 * Database and Busy both give the save text; InvalidImport and missing source audio get card
 * texts; the rest falls through.
 */
#include "app/card_errors.hpp"

namespace yarno::app {

std::string public_card_error(AppError error) {
  switch (error.variant()) {
    case AppError::Database:
    case AppError::Busy: return kCardIntentSave;
    case AppError::InvalidImport: return kCardIntentInvalid;
    case AppError::CardSourceAudioUnavailable: return kCardAudioUnavailable;
    default: return public_error(error);
  }
}

}  // namespace yarno::app
