// The decks beside the card list: counts, the default deck first and never removable, a deck
// name that narrows the list to its cards, a new deck (warned before a name an active deck
// already has, ignoring ASCII case) and removal after a confirmation that names the deck's
// card count.
import { useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { errorText, type BrowseCatalog, type NativeDeck } from './commands';
import { cardsWord, clashingDeck } from './format';

export function DecksPanel(props: {
  decks: NativeDeck[];
  busy: boolean;
  // The deck the card list is narrowed to; choosing it again shows every deck.
  selected: string | null;
  onSelect: (deckId: string | null) => void;
  onDecks: (decks: NativeDeck[]) => void;
  onCatalog: (catalog: BrowseCatalog) => void;
  onFailed: () => Promise<void>;
}) {
  const [name, setName] = useState('');
  const [message, setMessage] = useState<{ error: boolean; text: string } | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const busy = props.busy || working;

  const create = async (e: Event) => {
    e.preventDefault();
    const wanted = name.trim();
    if (wanted === '') {
      setMessage({ error: true, text: 'Give the deck a name.' });
      return;
    }
    const clash = clashingDeck(props.decks, wanted);
    if (clash) {
      setMessage({ error: true, text: `A deck named “${clash.name}” already exists.` });
      return;
    }
    setWorking(true);
    try {
      props.onDecks(await invoke('create_native_deck', { name: wanted }));
      setName('');
      setMessage({ error: false, text: `Deck “${wanted}” created.` });
    } catch (error) {
      setMessage({ error: true, text: errorText(error) });
      await props.onFailed();
    } finally {
      setWorking(false);
    }
  };

  const remove = async (deck: NativeDeck) => {
    setConfirming(null);
    setWorking(true);
    try {
      props.onCatalog(await invoke('remove_native_deck', { deckId: deck.id }));
      setMessage({ error: false, text: `Deck “${deck.name}” removed.` });
    } catch (error) {
      setMessage({ error: true, text: errorText(error) });
      await props.onFailed();
    } finally {
      setWorking(false);
    }
  };

  return (
    <aside class="card decks-panel" aria-labelledby="decks-heading">
      <h2 id="decks-heading">Decks</h2>
      <ul class="deck-list">
        {props.decks.map((deck) => (
          <li key={deck.id} class="deck" data-deck={deck.name}>
            <div class="deck-line">
              <button
                type="button"
                class={props.selected === deck.id ? 'deck-name deck-choice active' : 'deck-name deck-choice'}
                aria-pressed={props.selected === deck.id}
                title={props.selected === deck.id ? 'Show every deck' : `Show only ${deck.name}`}
                onClick={() => props.onSelect(props.selected === deck.id ? null : deck.id)}
              >
                {deck.name}
              </button>
              <span class="secondary deck-count">{cardsWord(deck.cardCount)}</span>
              {!deck.isDefault && confirming !== deck.id && (
                <button
                  type="button"
                  class="secondary-button"
                  aria-label={`Remove deck ${deck.name}`}
                  disabled={busy}
                  onClick={() => setConfirming(deck.id)}
                >
                  Remove
                </button>
              )}
            </div>
            {confirming === deck.id && (
              <div class="deck-confirm" role="alertdialog" aria-label={`Remove deck ${deck.name}`}>
                <p>
                  Remove “{deck.name}” and its {cardsWord(deck.cardCount)}? Their media files are deleted too.
                </p>
                <button type="button" class="danger-button" data-testid="confirm-remove-deck" onClick={() => void remove(deck)}>
                  Remove deck
                </button>
                <button type="button" class="secondary-button" onClick={() => setConfirming(null)}>
                  Keep
                </button>
              </div>
            )}
          </li>
        ))}
      </ul>
      <form class="new-deck" onSubmit={create} noValidate>
        <label for="new-deck-name">New deck</label>
        <div class="new-deck-line">
          <input
            id="new-deck-name"
            name="deckName"
            type="text"
            maxLength={80}
            value={name}
            onInput={(e) => {
              setName((e.currentTarget as HTMLInputElement).value);
              setMessage(null);
            }}
          />
          <button type="submit" class="primary" disabled={busy}>
            Create
          </button>
        </div>
      </form>
      {message && (
        <p class={message.error ? 'error' : 'status'} role={message.error ? 'alert' : 'status'}>
          {message.text}
        </p>
      )}
    </aside>
  );
}
