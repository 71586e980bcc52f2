// The FSRS settings record as the back end answers it, and the form that edits it: every
// field is text while the user types, and reading the form checks the same limits the back
// end checks, so a save is only sent for a set that can be stored.

export interface FsrsParameters {
  requestRetention: number;
  maximumInterval: number;
  weights: number[];
  enableFuzz: boolean;
  enableShortTerm: boolean;
  learningStepsMinutes: number[];
  relearningStepsMinutes: number[];
}

export interface FsrsSettings {
  algorithmVersion: string;
  parameterVersion: string;
  parameters: FsrsParameters;
}

export const WEIGHT_COUNT = 21;
export const STEP_LIMIT = 32;
export const MAXIMUM_INTERVAL_LIMIT = 36500;
// 100 years of 365 days.
export const STEP_MINUTES_LIMIT = 52_560_000;
// Values beyond single precision become infinite when the back end reads them.
const FLOAT_LIMIT = 3.4028234663852886e38;
// Longest text a field accepts; 21 weights with many digits fit well within it.
const FIELD_LIMIT = 2000;

export interface FsrsForm {
  requestRetention: string;
  maximumInterval: string;
  weights: string;
  enableFuzz: boolean;
  enableShortTerm: boolean;
  learningStepsMinutes: string;
  relearningStepsMinutes: string;
}

export type FsrsFormErrors = Partial<Record<keyof FsrsForm, string>>;

export function formFromParameters(p: FsrsParameters): FsrsForm {
  return {
    requestRetention: String(p.requestRetention),
    maximumInterval: String(p.maximumInterval),
    weights: p.weights.map(String).join(', '),
    enableFuzz: p.enableFuzz,
    enableShortTerm: p.enableShortTerm,
    learningStepsMinutes: p.learningStepsMinutes.map(String).join(', '),
    relearningStepsMinutes: p.relearningStepsMinutes.map(String).join(', '),
  };
}

// Items separated by commas and/or white space; an empty text is an empty list.
function items(text: string): string[] {
  const trimmed = text.trim();
  return trimmed === '' ? [] : trimmed.split(/[\s,]+/).filter((item) => item !== '');
}

// A decimal number as typed: digits with an optional sign, fraction and exponent.
function number(text: string): number | undefined {
  if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return undefined;
  const value = Number(text);
  return Number.isFinite(value) && Math.abs(value) <= FLOAT_LIMIT ? value : undefined;
}

function wholeNumber(text: string): number | undefined {
  return /^\d{1,10}$/.test(text) ? Number(text) : undefined;
}

function readSteps(text: string): number[] | string {
  if (text.length > FIELD_LIMIT) return 'Too long.';
  const list = items(text);
  if (list.length > STEP_LIMIT) return `At most ${STEP_LIMIT} steps.`;
  const steps: number[] = [];
  for (const item of list) {
    const step = wholeNumber(item);
    if (step === undefined || step < 1 || step > STEP_MINUTES_LIMIT) {
      return `Each step is a whole number of minutes from 1 to ${STEP_MINUTES_LIMIT.toLocaleString('en-US')}.`;
    }
    if (steps.length > 0 && step <= steps[steps.length - 1]) return 'Each step must be longer than the one before it.';
    steps.push(step);
  }
  return steps;
}

function readWeights(text: string): number[] | string {
  if (text.length > FIELD_LIMIT) return 'Too long.';
  const list = items(text);
  const weights = list.map(number);
  if (weights.some((w) => w === undefined)) return 'Every weight must be a number.';
  if (weights.length !== WEIGHT_COUNT) return `Enter exactly ${WEIGHT_COUNT} weights (now ${weights.length}).`;
  return weights as number[];
}

// The parameters the form describes, or a message for each field that breaks a limit.
export function readForm(form: FsrsForm): { parameters: FsrsParameters } | { errors: FsrsFormErrors } {
  const errors: FsrsFormErrors = {};
  const retention = form.requestRetention.length > FIELD_LIMIT ? undefined : number(form.requestRetention.trim());
  if (retention === undefined || retention <= 0 || retention > 1) {
    errors.requestRetention = 'Enter a number above 0 and at most 1.';
  }
  const interval = wholeNumber(form.maximumInterval.trim());
  if (interval === undefined || interval < 1 || interval > MAXIMUM_INTERVAL_LIMIT) {
    errors.maximumInterval = `Enter a whole number of days from 1 to ${MAXIMUM_INTERVAL_LIMIT.toLocaleString('en-US')}.`;
  }
  const weights = readWeights(form.weights);
  if (typeof weights === 'string') errors.weights = weights;
  const learning = readSteps(form.learningStepsMinutes);
  if (typeof learning === 'string') errors.learningStepsMinutes = learning;
  const relearning = readSteps(form.relearningStepsMinutes);
  if (typeof relearning === 'string') errors.relearningStepsMinutes = relearning;
  if (Object.keys(errors).length > 0) return { errors };
  return {
    parameters: {
      requestRetention: retention as number,
      maximumInterval: interval as number,
      weights: weights as number[],
      enableFuzz: form.enableFuzz,
      enableShortTerm: form.enableShortTerm,
      learningStepsMinutes: learning as number[],
      relearningStepsMinutes: relearning as number[],
    },
  };
}
