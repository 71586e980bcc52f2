// The form that adds a card or edits one: prompt, reading, answer, context sentence and deck.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { NativeDeck } from './commands';

export interface CardDraft {
  prompt: string;
  reading: string;
  answer: string;
  contextSentence: string;
  deckUid: string;
}

export function CardEditor(props: {
  title: string;
  initial: CardDraft;
  decks: NativeDeck[];
  busy: boolean;
  error: string | null;
  onSave: (draft: CardDraft) => void;
  onCancel: () => void;
}) {
  const [draft, setDraft] = useState(props.initial);
  const [missing, setMissing] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);

  const edit = (key: keyof CardDraft) => (e: Event) => {
    const value = (e.currentTarget as HTMLInputElement).value;
    setDraft((d) => ({ ...d, [key]: value }));
  };
  const submit = (e: Event) => {
    e.preventDefault();
    if (draft.prompt.trim() === '' || draft.answer.trim() === '') {
      setMissing('A card needs a prompt and an answer.');
      return;
    }
    setMissing(null);
    props.onSave(draft);
  };

  return (
    <form
      class="card card-editor"
      role="dialog"
      aria-labelledby="card-editor-title"
      onSubmit={submit}
      onKeyDown={(e) => {
        if (e.key === 'Escape') props.onCancel();
      }}
      noValidate
    >
      <h2 id="card-editor-title">{props.title}</h2>
      <div class="field">
        <label for="card-prompt">Prompt</label>
        <input id="card-prompt" name="prompt" type="text" lang="ja" ref={first} value={draft.prompt} maxLength={256} onInput={edit('prompt')} />
      </div>
      <div class="field">
        <label for="card-reading">Reading</label>
        <input id="card-reading" name="reading" type="text" lang="ja" value={draft.reading} maxLength={128} onInput={edit('reading')} />
      </div>
      <div class="field">
        <label for="card-answer">Answer</label>
        <input id="card-answer" name="answer" type="text" value={draft.answer} maxLength={256} onInput={edit('answer')} />
      </div>
      <div class="field">
        <label for="card-context">Context sentence</label>
        <input id="card-context" name="contextSentence" type="text" lang="ja" value={draft.contextSentence} maxLength={2000} onInput={edit('contextSentence')} />
        <span class="field-hint">Optional: a sentence that uses the word.</span>
      </div>
      <div class="field">
        <label for="card-deck">Deck</label>
        <select id="card-deck" name="deckUid" value={draft.deckUid} onChange={edit('deckUid')}>
          {props.decks.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </div>
      {(missing || props.error) && (
        <p class="error" role="alert">
          {missing ?? props.error}
        </p>
      )}
      <div class="actions">
        <button type="submit" class="primary" disabled={props.busy}>
          {props.busy ? 'Saving…' : 'Save card'}
        </button>
        <button type="button" class="secondary-button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
