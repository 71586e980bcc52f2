// How the failures of the episode card commands read.
import { errorCode, GENERIC_ERROR } from '../bridge/invoke';

export function cardErrorText(error: unknown): string {
  const text = typeof error === 'string' ? error : '';
  switch (errorCode(error)) {
    case 'CARD_INTENT_INVALID':
      return 'That word or line is no longer available. Refresh the line and try again.';
    case 'CARD_AUDIO_UNAVAILABLE':
      // The public text carries its own advice after the code.
      return text.slice(text.indexOf(':') + 1);
    case 'CARD_INTENT_SAVE':
      return 'Yarno could not save that card. Try again.';
    default:
      return text.includes(':') ? text.slice(text.indexOf(':') + 1) : GENERIC_ERROR;
  }
}
