// Romaji typed into a reading answer becomes hiragana as the learner types, the way WaniKani's
// own review box behaves. `toKana(text, false)` converts what can be converted and keeps a
// trailing "n" (or any unfinished syllable) as typed, so "ka" can still become "kan" → "かん";
// `toKana(text, true)` is the final form sent on submit, where a trailing "n" becomes ん.
// Kana and anything the table does not know pass through unchanged.

const VOWELS: Record<string, string> = { a: 'あ', i: 'い', u: 'う', e: 'え', o: 'お' };

// Consonant rows: the kana of a, i, u, e, o.
const ROWS: Record<string, string[]> = {
  k: ['か', 'き', 'く', 'け', 'こ'],
  g: ['が', 'ぎ', 'ぐ', 'げ', 'ご'],
  s: ['さ', 'し', 'す', 'せ', 'そ'],
  z: ['ざ', 'じ', 'ず', 'ぜ', 'ぞ'],
  t: ['た', 'ち', 'つ', 'て', 'と'],
  d: ['だ', 'ぢ', 'づ', 'で', 'ど'],
  n: ['な', 'に', 'ぬ', 'ね', 'の'],
  h: ['は', 'ひ', 'ふ', 'へ', 'ほ'],
  b: ['ば', 'び', 'ぶ', 'べ', 'ぼ'],
  p: ['ぱ', 'ぴ', 'ぷ', 'ぺ', 'ぽ'],
  m: ['ま', 'み', 'む', 'め', 'も'],
  y: ['や', '', 'ゆ', 'いぇ', 'よ'],
  r: ['ら', 'り', 'る', 'れ', 'ろ'],
  w: ['わ', 'うぃ', 'う', 'うぇ', 'を'],
  x: ['ぁ', 'ぃ', 'ぅ', 'ぇ', 'ぉ'],
  l: ['ぁ', 'ぃ', 'ぅ', 'ぇ', 'ぉ'],
  f: ['ふぁ', 'ふぃ', 'ふ', 'ふぇ', 'ふぉ'],
  v: ['ゔぁ', 'ゔぃ', 'ゔ', 'ゔぇ', 'ゔぉ'],
  j: ['じゃ', 'じ', 'じゅ', 'じぇ', 'じょ'],
};

// Two-letter starts before a vowel: the contracted sounds and the alternative spellings.
const PAIRS: Record<string, string[]> = {
  sh: ['しゃ', 'し', 'しゅ', 'しぇ', 'しょ'],
  ch: ['ちゃ', 'ち', 'ちゅ', 'ちぇ', 'ちょ'],
  ts: ['つぁ', 'つぃ', 'つ', 'つぇ', 'つぉ'],
  ky: ['きゃ', 'きぃ', 'きゅ', 'きぇ', 'きょ'],
  gy: ['ぎゃ', 'ぎぃ', 'ぎゅ', 'ぎぇ', 'ぎょ'],
  sy: ['しゃ', 'しぃ', 'しゅ', 'しぇ', 'しょ'],
  zy: ['じゃ', 'じぃ', 'じゅ', 'じぇ', 'じょ'],
  jy: ['じゃ', 'じぃ', 'じゅ', 'じぇ', 'じょ'],
  ty: ['ちゃ', 'ちぃ', 'ちゅ', 'ちぇ', 'ちょ'],
  cy: ['ちゃ', 'ちぃ', 'ちゅ', 'ちぇ', 'ちょ'],
  dy: ['ぢゃ', 'ぢぃ', 'ぢゅ', 'ぢぇ', 'ぢょ'],
  ny: ['にゃ', 'にぃ', 'にゅ', 'にぇ', 'にょ'],
  hy: ['ひゃ', 'ひぃ', 'ひゅ', 'ひぇ', 'ひょ'],
  by: ['びゃ', 'びぃ', 'びゅ', 'びぇ', 'びょ'],
  py: ['ぴゃ', 'ぴぃ', 'ぴゅ', 'ぴぇ', 'ぴょ'],
  my: ['みゃ', 'みぃ', 'みゅ', 'みぇ', 'みょ'],
  ry: ['りゃ', 'りぃ', 'りゅ', 'りぇ', 'りょ'],
  xy: ['ゃ', 'ぃ', 'ゅ', 'ぇ', 'ょ'],
  ly: ['ゃ', 'ぃ', 'ゅ', 'ぇ', 'ょ'],
};

// Three-letter spellings before a vowel.
const TRIPLES: Record<string, string> = { xtsu: 'っ', ltsu: 'っ', xtu: 'っ', ltu: 'っ', xka: 'ゕ', xke: 'ゖ', xwa: 'ゎ', lwa: 'ゎ' };

const VOWEL_INDEX: Record<string, number> = { a: 0, i: 1, u: 2, e: 3, o: 4 };
const CONSONANTS = new Set('bcdfghjklmnpqrstvwxyz');

export function toKana(text: string, final: boolean): string {
  const lower = text.toLowerCase();
  let out = '';
  let i = 0;
  while (i < lower.length) {
    const c = lower[i];
    const rest = lower.slice(i);
    if (c === '-') {
      out += 'ー';
      i += 1;
      continue;
    }
    if (c in VOWELS) {
      out += VOWELS[c];
      i += 1;
      continue;
    }
    if (!CONSONANTS.has(c)) {
      out += text[i];
      i += 1;
      continue;
    }
    // ん: "nn", "n'", and "n" before a consonant other than n or y.
    if (c === 'n') {
      const next = lower[i + 1];
      if (next === 'n' || next === "'") {
        out += 'ん';
        i += 2;
        continue;
      }
      if (next !== undefined && CONSONANTS.has(next) && next !== 'y') {
        out += 'ん';
        i += 1;
        continue;
      }
      if (next === undefined) {
        if (final) out += 'ん';
        else out += text[i];
        i += 1;
        continue;
      }
    }
    // A doubled consonant is a small っ, and so is the "t" of "tch".
    if (c === 't' && rest.startsWith('tch')) {
      out += 'っ';
      i += 1;
      continue;
    }
    if (c === lower[i + 1] && c !== 'n') {
      out += 'っ';
      i += 1;
      continue;
    }
    let matched = false;
    for (const [spelling, kana] of Object.entries(TRIPLES)) {
      if (rest.startsWith(spelling)) {
        out += kana;
        i += spelling.length;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    const pair = PAIRS[rest.slice(0, 2)];
    const pairVowel = VOWEL_INDEX[lower[i + 2]];
    if (pair && pairVowel !== undefined && pair[pairVowel]) {
      out += pair[pairVowel];
      i += 3;
      continue;
    }
    const row = ROWS[c];
    const vowel = VOWEL_INDEX[lower[i + 1]];
    if (row && vowel !== undefined && row[vowel]) {
      // "si", "ti", "tu", "hu", "zi", "di" and "du" are the usual alternative spellings.
      out += row[vowel];
      i += 2;
      continue;
    }
    // An unfinished syllable stays as typed until more letters come.
    out += text[i];
    i += 1;
  }
  return out;
}
