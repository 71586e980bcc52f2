// The byte limits the account service holds e-mail addresses and passwords to (UTF-8 bytes).
export const REGISTRATION_LIMITS = {
  email: { min: 3, max: 160 },
  password: { min: 12, max: 72 },
};

export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

// How often a confirmed registration is asked for, and for how long.
export const CLAIM_INTERVAL_MS = 3_000;
export const CLAIM_LIMIT_MS = 15 * 60_000;

export function accountError(error: unknown, fallback: string): string {
  return typeof error === 'string' && error !== '' ? error : fallback;
}
