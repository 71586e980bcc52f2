// The card form of the study companion: a word of the paused line becomes a card with its
// reading and first meaning, in a chosen deck, with the line's audio unless unchecked.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import '../cards/commands';
import type { NativeDeck } from '../cards/commands';
import type { SubtitleLineBreakdown, SubtitleToken } from '../line_analysis/commands';
import { cardErrorText } from './cardErrors';
import './commands';
import './episode_cards.css';

type Status = { kind: 'idle' } | { kind: 'saving' } | { kind: 'added' } | { kind: 'error'; text: string };

export function SubtitleCardForm(props: {
  token: SubtitleToken;
  line: SubtitleLineBreakdown;
  onClose: () => void;
  onAdded: () => void;
}) {
  const { token, line } = props;
  const [expression, setExpression] = useState(token.lemma ?? token.surface);
  const [reading, setReading] = useState(token.reading ?? '');
  const [meaning, setMeaning] = useState(token.meaningHints[0] ?? '');
  const [decks, setDecks] = useState<NativeDeck[] | null>(null);
  const [deckError, setDeckError] = useState<string | null>(null);
  const [deck, setDeck] = useState('');
  const [audio, setAudio] = useState(true);
  const [status, setStatus] = useState<Status>({ kind: 'idle' });

  useEffect(() => {
    let live = true;
    invoke('get_native_decks', {})
      .then((list) => {
        if (!live) return;
        setDecks(list);
        setDeck((list.find((d) => d.isDefault) ?? list[0])?.id ?? '');
      })
      .catch((e) => live && setDeckError(cardErrorText(e)));
    return () => {
      live = false;
    };
  }, []);

  const blank = expression.trim() === '' || meaning.trim() === '';
  const submit = async (event: Event) => {
    event.preventDefault();
    if (blank || status.kind === 'saving') return;
    setStatus({ kind: 'saving' });
    try {
      await invoke('create_subtitle_card', {
        input: {
          cueToken: line.cueToken,
          tokenId: token.id,
          expression,
          reading,
          meaning,
          includeAudio: audio,
          deckUid: deck === '' ? null : deck,
        },
      });
      setStatus({ kind: 'added' });
      props.onAdded();
    } catch (e) {
      setStatus({ kind: 'error', text: cardErrorText(e) });
    }
  };

  if (status.kind === 'added') {
    return (
      <section class="card-form" aria-label="New card">
        <p class="card-added" role="status">
          Card added
        </p>
        <button type="button" class="secondary-button" onClick={props.onClose}>
          Close
        </button>
      </section>
    );
  }

  return (
    <form
      class="card-form"
      aria-label="New card"
      onSubmit={(e) => void submit(e)}
      onKeyDown={(e) => e.key === 'Escape' && props.onClose()}
      noValidate
    >
      <div class="field">
        <label for="card-expression">Expression</label>
        <input id="card-expression" lang="ja" value={expression} onInput={(e) => setExpression(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for="card-reading">Reading</label>
        <input id="card-reading" lang="ja" value={reading} onInput={(e) => setReading(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for="card-meaning">Meaning</label>
        <input id="card-meaning" value={meaning} onInput={(e) => setMeaning(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for="card-deck">Deck</label>
        <select id="card-deck" value={deck} disabled={!decks} onChange={(e) => setDeck(e.currentTarget.value)}>
          {!decks && <option value="">{deckError ? 'Default deck' : 'Loading decks…'}</option>}
          {decks?.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </div>
      <label class="check">
        <input type="checkbox" checked={audio} onChange={(e) => setAudio(e.currentTarget.checked)} /> Include line audio
      </label>
      {status.kind === 'error' && (
        <p class="error" role="alert">
          {status.text}
        </p>
      )}
      <div class="form-actions">
        <button type="submit" class="primary" disabled={blank || status.kind === 'saving'}>
          {status.kind === 'saving' ? 'Adding…' : 'Add card'}
        </button>
        <button type="button" class="secondary-button" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
