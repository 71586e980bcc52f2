// How the player's failures read.
import { errorCode, GENERIC_ERROR } from '../bridge/invoke';

export function playerErrorText(error: unknown): string {
  switch (errorCode(error)) {
    case 'MPV_UNAVAILABLE':
      return 'Yarno could not find mpv on this device. Install mpv with your package manager, then try again.';
    case 'MPV_FAILED':
      return 'mpv could not play this episode. Check that the video file plays in mpv on its own.';
    case 'MEDIA_UNAVAILABLE':
      return 'The saved video file is unavailable. Choose the moved video, then try again.';
    case 'SUBTITLE_MISMATCH':
      return 'That is not the subtitle file that was paired. Choose the same file at its new place.';
    case 'INVALID_SUBTITLES':
      return 'That file is not a valid SubRip (SRT) subtitle file in UTF-8.';
    case 'SUBTITLE_TOO_LARGE':
      return 'That subtitle file is larger than 8 MB.';
    case undefined:
      return typeof error === 'string' && error !== '' && !error.startsWith('invalid args') ? error : GENERIC_ERROR;
    default: {
      const text = String(error);
      return text.slice(text.indexOf(':') + 1) || GENERIC_ERROR;
    }
  }
}
