// The card actions of a word in an episode's word list: "Mark for a card" remembers the word's
// first line; a marked word gets a card form (reading, meaning, deck). Each command answers the
// refreshed episode page, whose word list replaces the shown one.
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import '../cards/commands';
import type { NativeDeck } from '../cards/commands';
import type { EpisodeVocabulary, EpisodeWord } from '../library/commands';
import { cardErrorText } from './cardErrors';
import './commands';
import './episode_cards.css';

function WordCardForm(props: {
  episodeId: string;
  word: EpisodeWord;
  intentId: string;
  wordOffset: number;
  onPage: (page: EpisodeVocabulary) => void;
  onClose: () => void;
}) {
  const [reading, setReading] = useState('');
  const [meaning, setMeaning] = useState(props.word.dictionaryMeaning ?? '');
  const [decks, setDecks] = useState<NativeDeck[] | null>(null);
  const [deck, setDeck] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke('get_native_decks', {})
      .then((list) => {
        if (!live) return;
        setDecks(list);
        setDeck((list.find((d) => d.isDefault) ?? list[0])?.id ?? '');
      })
      .catch(() => live && setDecks([]));
    return () => {
      live = false;
    };
  }, []);
  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy || meaning.trim() === '') return;
    setBusy(true);
    setError(null);
    try {
      const detail = await invoke('create_episode_word_card', {
        input: { episodeId: props.episodeId, intentId: props.intentId, reading, meaning, deckUid: deck === '' ? null : deck, wordOffset: props.wordOffset },
      });
      if (detail.vocabulary) props.onPage(detail.vocabulary);
      props.onClose();
    } catch (e) {
      setError(cardErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  const id = `word-card-${props.intentId}`;
  return (
    <form class="card-form" aria-label={`Card for ${props.word.raw}`} onSubmit={(e) => void submit(e)} onKeyDown={(e) => e.key === 'Escape' && props.onClose()} noValidate>
      <div class="field">
        <label for={`${id}-reading`}>Reading</label>
        <input id={`${id}-reading`} lang="ja" value={reading} onInput={(e) => setReading(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for={`${id}-meaning`}>Meaning</label>
        <input id={`${id}-meaning`} value={meaning} onInput={(e) => setMeaning(e.currentTarget.value)} />
      </div>
      <div class="field">
        <label for={`${id}-deck`}>Deck</label>
        <select id={`${id}-deck`} value={deck} disabled={!decks} onChange={(e) => setDeck(e.currentTarget.value)}>
          {(!decks || decks.length === 0) && <option value="">Default deck</option>}
          {decks?.map((d) => (
            <option key={d.id} value={d.id}>
              {d.name}
            </option>
          ))}
        </select>
      </div>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      <div class="form-actions">
        <button type="submit" class="primary" disabled={busy || meaning.trim() === ''}>
          {busy ? 'Adding…' : 'Add card'}
        </button>
        <button type="button" class="secondary-button" onClick={props.onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}

export function EpisodeWordActions(props: { episodeId: string; word: EpisodeWord; wordOffset: number; onPage: (page: EpisodeVocabulary) => void }) {
  const { word } = props;
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mark = async () => {
    setBusy(true);
    setError(null);
    try {
      const detail = await invoke('queue_episode_word', { episodeId: props.episodeId, word: word.normalized, wordOffset: props.wordOffset });
      if (detail.vocabulary) props.onPage(detail.vocabulary);
    } catch (e) {
      setError(cardErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  if (word.pendingIntentId) {
    return (
      <div class="word-card-actions">
        {open ? (
          <WordCardForm episodeId={props.episodeId} word={word} intentId={word.pendingIntentId} wordOffset={props.wordOffset} onPage={props.onPage} onClose={() => setOpen(false)} />
        ) : (
          <button type="button" class="secondary-button" onClick={() => setOpen(true)}>
            Make card
          </button>
        )}
      </div>
    );
  }
  if (word.state !== 'unknown' || word.hasNativeFsrs) return null;
  return (
    <div class="word-card-actions">
      <button type="button" class="secondary-button" disabled={busy} onClick={() => void mark()}>
        Mark for a card
      </button>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
