// Writes tests/data/domain/fsrs_reference_grid.json: the next memory state and unrounded
// interval of every grade for a grid of weights, retentions, memory states and elapsed days,
// computed with the FSRS-6 memory model of ts-fsrs. The model tests compare ours with it.
//
// Run by hand after `npm ci`: `npm run generate`. Only the memory model is used (no learning
// steps, rounding or fuzz). Weights, retentions and memory states are rounded to 32-bit floats
// first, as our model holds them.
import { writeFileSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { FSRSAlgorithm, FSRSVersion, generatorParameters, default_w } from 'ts-fsrs';

const here = dirname(fileURLToPath(import.meta.url));
const output = resolve(here, '../../tests/data/domain/fsrs_reference_grid.json');
const library = JSON.parse(readFileSync(resolve(here, 'node_modules/ts-fsrs/package.json'), 'utf8'));

// Every set stays inside the weight ranges our model accepts. ts-fsrs 5 raises an initial
// stability below 0.1 to 0.1 and a same-day exponent (w19) below 0.01 to 0.01, where other
// FSRS-6 implementations keep the weight, so the sets keep w0..w3 >= 0.1 and w19 >= 0.01.
const weightSets = {
  default: [...default_w],
  fitted: [0.4, 0.9, 3.2, 15.7, 7.0, 0.6, 2.0, 0.05, 1.6, 0.2, 1.2, 1.8, 0.12, 0.35, 2.1, 0.4, 2.6,
           0.8, 0.4, 0.35, 0.5],
  extreme: [0.1, 0.5, 1.0, 40.0, 9.5, 2.0, 0.5, 0.75, 4.0, 0.7, 3.0, 4.5, 0.2, 0.8, 3.5, 0.95, 5.5,
            1.5, 1.3, 0.7, 0.1],
};
const retentions = [0.7, 0.9, 0.97];
const memories = [
  null,
  { stability: 0.25, difficulty: 9.5 },
  { stability: 2.5, difficulty: 7.25 },
  { stability: 10, difficulty: 5 },
  { stability: 120, difficulty: 3 },
  { stability: 3000, difficulty: 1 },
];
const elapsedDays = [0, 1, 3, 30, 400];
const grades = { again: 1, hard: 2, good: 3, easy: 4 };

const f32 = (values) => values.map(Math.fround);

function model(weights, retention) {
  const w = f32(weights);
  const algorithm = new FSRSAlgorithm(
    generatorParameters({ w, request_retention: Math.fround(retention), enable_short_term: true }));
  const used = algorithm.parameters.w;
  if (used.length !== 21 || used.some((value, i) => value !== w[i]))
    throw new Error(`ts-fsrs changed the weights ${weights}: ${used}`);
  return algorithm;
}

const cases = [];
for (const [name, weights] of Object.entries(weightSets)) {
  for (const retention of retentions) {
    const algorithm = model(weights, retention);
    for (const memory of memories) {
      const state = memory && { stability: Math.fround(memory.stability), difficulty: Math.fround(memory.difficulty) };
      for (const elapsed of elapsedDays) {
        const next = {};
        for (const [grade, rating] of Object.entries(grades)) {
          const { stability, difficulty } = algorithm.next_state(state, elapsed, rating);
          next[grade] = { stability, difficulty, interval: stability * algorithm.interval_modifier };
        }
        cases.push({ weights: name, retention, memory, elapsedDays: elapsed, next });
      }
    }
  }
}

// One case a line, so that a regenerated grid diffs readably.
const lines = cases.map((c) => '    ' + JSON.stringify(c));
const text = '{\n' +
  `  "generator": ${JSON.stringify(`${library.name} ${library.version} (${FSRSVersion})`)},\n` +
  `  "weightSets": ${JSON.stringify(weightSets)},\n` +
  '  "cases": [\n' + lines.join(',\n') + '\n  ]\n}\n';
writeFileSync(output, text);
console.log(`wrote ${cases.length} cases to ${output}`);
