import { describe, expect, it } from 'vitest';
import { formFromParameters, readForm, type FsrsForm } from './form';
import { DEFAULT_PARAMETERS } from './testing';

const DEFAULTS = DEFAULT_PARAMETERS;

function withField(key: keyof FsrsForm, value: string): FsrsForm {
  return { ...formFromParameters(DEFAULTS), [key]: value };
}

describe('FSRS settings form', () => {
  it('reads back the record it was filled from', () => {
    expect(readForm(formFromParameters(DEFAULTS))).toEqual({ parameters: DEFAULTS });
    const form = formFromParameters(DEFAULTS);
    expect(form.learningStepsMinutes).toBe('1, 10');
    expect(form.weights.split(', ')).toHaveLength(21);
  });

  it.each([
    ['requestRetention', '1', 1],
    ['requestRetention', ' 0.85 ', 0.85],
    ['requestRetention', '.5', 0.5],
    ['maximumInterval', '1', 1],
    ['maximumInterval', '36500', 36500],
    ['learningStepsMinutes', '', []],
    ['learningStepsMinutes', '1 10,60 , 1440', [1, 10, 60, 1440]],
    ['relearningStepsMinutes', '52560000', [52560000]],
  ] as const)('accepts %s = %j', (key, text, value) => {
    const read = readForm(withField(key, text));
    expect(read).toHaveProperty('parameters');
    if ('parameters' in read) expect(read.parameters[key]).toEqual(value);
  });

  it.each([
    ['requestRetention', '0'],
    ['requestRetention', '-0.5'],
    ['requestRetention', '1.01'],
    ['requestRetention', ''],
    ['requestRetention', '0.9x'],
    ['requestRetention', 'Infinity'],
    ['requestRetention', '0x1'],
    ['maximumInterval', '0'],
    ['maximumInterval', '36501'],
    ['maximumInterval', '30.5'],
    ['maximumInterval', '-1'],
    ['learningStepsMinutes', '0'],
    ['learningStepsMinutes', '5, 5'],
    ['learningStepsMinutes', '10, 5'],
    ['learningStepsMinutes', '1.5'],
    ['relearningStepsMinutes', '52560001'],
    ['relearningStepsMinutes', Array.from({ length: 33 }, (_, i) => i + 1).join(',')],
    ['weights', DEFAULTS.weights.slice(0, 20).join(',')],
    ['weights', [...DEFAULTS.weights, 0.1].join(',')],
    ['weights', [...DEFAULTS.weights.slice(0, 20), 'NaN'].join(',')],
    ['weights', [...DEFAULTS.weights.slice(0, 20), '1e39'].join(',')],
    ['weights', 'x'.repeat(5000)],
  ] as const)('refuses %s = %j with a message on that field alone', (key, text) => {
    const read = readForm(withField(key, text));
    expect(read).toHaveProperty('errors');
    if ('errors' in read) expect(Object.keys(read.errors)).toEqual([key]);
  });

  it('accepts 32 increasing steps and whole-number weights', () => {
    const read = readForm({
      ...withField('learningStepsMinutes', Array.from({ length: 32 }, (_, i) => i + 1).join(', ')),
      weights: [...DEFAULTS.weights.slice(0, 20), '1'].join(', '),
    });
    expect(read).toHaveProperty('parameters');
    if ('parameters' in read) {
      expect(read.parameters.learningStepsMinutes).toHaveLength(32);
      expect(read.parameters.weights[20]).toBe(1);
    }
  });
});
