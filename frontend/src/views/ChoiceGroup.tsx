import type { ComponentChildren } from 'preact';

export interface Choice<T extends string> {
  value: T;
  label: string;
  explanation: string;
  extra?: ComponentChildren;
}

// One radio group of a settings card.
export function ChoiceGroup<T extends string>(props: {
  name: string;
  label: string;
  choices: Choice<T>[];
  value: T;
  onChoose: (value: T) => void;
}) {
  return (
    <div role="radiogroup" aria-label={props.label} class="choices">
      {props.choices.map((choice) => (
        <label class="choice" key={choice.value}>
          <input
            type="radio"
            name={props.name}
            value={choice.value}
            checked={props.value === choice.value}
            onChange={() => props.onChoose(choice.value)}
          />
          <span class="choice-label">{choice.label}</span>
          {choice.extra}
          <span class="choice-explanation">{choice.explanation}</span>
        </label>
      ))}
    </div>
  );
}
