// What the AniList views say for each error code and verification code. The back end's
// sentences are fixed and short; these say what happened and what to do next.
import { GENERIC_ERROR } from '../bridge/invoke';
import type { AniListVerificationCode } from './commands';

export function errorCode(error: unknown): string | null {
  if (typeof error !== 'string') return null;
  const colon = error.indexOf(':');
  return colon > 0 && /^[A-Z_]+$/.test(error.slice(0, colon)) ? error.slice(0, colon) : null;
}

// For the connection commands (Settings → AniList).
export function connectionErrorText(error: unknown): string {
  switch (errorCode(error)) {
    case 'ANILIST_CANCELLED':
      return 'The AniList sign-in was closed before it finished. Nothing was connected.';
    case 'ANILIST_AUTHORIZATION':
      return 'AniList did not confirm the sign-in. Try connecting again.';
    case 'ANILIST_BUSY':
      return 'An AniList sign-in is already open. Finish it in the AniList window, or close that window.';
    case 'ANILIST_ALREADY_CONNECTED':
      return 'An AniList account is already connected. Disconnect it before connecting another one.';
    case 'ANILIST_CREDENTIAL':
      return 'Yarno could not reach the desktop keyring where the AniList connection is kept. Unlock it and try again.';
    case 'ANILIST_RATE_LIMITED':
      return 'AniList asked Yarno to wait. Try again in a minute.';
    case 'ANILIST_UNAVAILABLE':
      return 'Yarno could not reach AniList or the Yarno sign-in service. Check your connection and try again.';
    case 'ANILIST_DATA':
      return 'AniList answered with something Yarno could not use. Try again later.';
    case 'ANILIST_LOCAL_DATA':
      return 'Yarno could not update its local AniList progress records. Nothing was disconnected.';
    default:
      return typeof error === 'string' && error !== '' && errorCode(error) === null ? error : GENERIC_ERROR;
  }
}

// For a saved connection that AniList could not confirm.
export function verificationText(code: AniListVerificationCode): string {
  switch (code) {
    case 'authorization':
      return 'AniList no longer accepts this connection. Disconnect, then connect again.';
    case 'rateLimit':
      return 'AniList asked Yarno to wait, so the account could not be checked just now.';
    case 'unavailable':
      return 'Yarno could not reach AniList to check the account. It stays connected.';
    case 'data':
      return 'AniList answered with something Yarno could not use while checking the account.';
    case 'localData':
      return 'Yarno could not read its local AniList records while checking the account.';
  }
}

// For the anime detail page.
export function detailErrorText(error: unknown): string {
  switch (errorCode(error)) {
    case 'ANILIST_DATA':
      return 'This anime is not linked to AniList in your library, or AniList answered with something Yarno could not use.';
    case 'ANILIST_BUSY':
      return 'This page is already loading.';
    case 'ANILIST_RATE_LIMITED':
      return 'AniList asked Yarno to wait. Try again in a minute.';
    case 'ANILIST_UNAVAILABLE':
      return 'Yarno could not reach AniList. Check your connection and try again.';
    case 'ANILIST_AUTHORIZATION':
      return 'AniList refused the request. Try again later.';
    case 'ANILIST_LOCAL_DATA':
      return 'Yarno could not save what AniList said about this anime.';
    default:
      return typeof error === 'string' && error !== '' && errorCode(error) === null ? error : GENERIC_ERROR;
  }
}
