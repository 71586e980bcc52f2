// The shape of a WaniKani API token, checked before it is sent so the learner gets a specific
// hint: 32 to 256 printable ASCII characters with no spaces. The token is never trimmed here
// either: what the learner sees in the field is what is saved.

export const MIN_TOKEN_LENGTH = 32;
export const MAX_TOKEN_LENGTH = 256;

// Nothing when the token has the right shape, else the hint to show.
export function tokenProblem(token: string): string | undefined {
  if (token === '') return 'Paste your WaniKani API token first.';
  if (/[\r\n]/.test(token)) {
    return 'The token contains a line break, which often comes along when pasting. Remove it and save again.';
  }
  if (/[\t\v\f ]/.test(token)) {
    return 'The token contains a space or a tab, which often comes along when pasting (a line break turns into one). Remove it and save again.';
  }
  if (/[^\x21-\x7e]/.test(token)) {
    return 'The token can only hold plain letters, digits and symbols (printable ASCII). Copy it again from WaniKani.';
  }
  if (token.length < MIN_TOKEN_LENGTH) {
    return `The token is too short: it has ${token.length} characters and a WaniKani token has at least ${MIN_TOKEN_LENGTH}. Copy the whole token.`;
  }
  if (token.length > MAX_TOKEN_LENGTH) {
    return `The token is too long: it has ${token.length} characters and a WaniKani token has at most ${MAX_TOKEN_LENGTH}.`;
  }
  return undefined;
}
