import { describe, expect, it } from 'vitest';
import { toKana } from './kana';

describe('toKana', () => {
  it.each([
    ['ka', 'か'],
    ['shi', 'し'],
    ['si', 'し'],
    ['tsu', 'つ'],
    ['tu', 'つ'],
    ['chi', 'ち'],
    ['ti', 'ち'],
    ['fu', 'ふ'],
    ['hu', 'ふ'],
    ['kya', 'きゃ'],
    ['kyo', 'きょ'],
    ['sha', 'しゃ'],
    ['ja', 'じゃ'],
    ['ryu', 'りゅ'],
    ['kitte', 'きって'],
    ['zasshi', 'ざっし'],
    ['matcha', 'まっちゃ'],
    ['konnnichiha', 'こんにちは'],
    ['konnichiha', 'こんいちは'],
    ["kan'i", 'かんい'],
    ['kani', 'かに'],
    ['shinbun', 'しんぶn'],
    ['kyanyu', 'きゃにゅ'],
    ['xa', 'ぁ'],
    ['la', 'ぁ'],
    ['xtsu', 'っ'],
    ['lyo', 'ょ'],
    ['ra-men', 'らーめn'],
    ['ICHI', 'いち'],
    ['いち', 'いち'],
    ['ky', 'ky'],
  ])('%s while typing gives %s', (typed, kana) => {
    expect(toKana(typed, false)).toBe(kana);
  });

  it.each([
    ['hon', 'ほん'],
    ['ra-men', 'らーめん'],
    ['nn', 'ん'],
    ['shinbun', 'しんぶん'],
    ['ka', 'か'],
  ])('%s on submit gives %s', (typed, kana) => {
    expect(toKana(typed, true)).toBe(kana);
  });
});
