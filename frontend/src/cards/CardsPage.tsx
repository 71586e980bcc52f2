// The card browser: every own card and WaniKani subject in one list (filter by source or deck,
// search), the chosen entry in full beside it, adding, editing and removing own cards, and the
// decks panel. Each edit answers the whole catalogue, which replaces the list; after a failed
// edit the list is fetched again.
import { useCallback, useMemo, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { LoadStatus, useLoad } from '../shell/useLoad';
import { CardDetail } from './CardDetail';
import { CardEditor, type CardDraft } from './CardEditor';
import { CardRowMedia } from './CardMedia';
import { errorText, type BrowseCatalog, type BrowseItem, type NativeDeck } from './commands';
import { DecksPanel } from './DecksPanel';
import { cardsWord, filterItems, formatCue, formatDue, formatTime, type SourceFilter } from './format';
import { VirtualList } from './VirtualList';
import './cards.css';

export const ROW_HEIGHT = 112;

type Editing = { mode: 'add' } | { mode: 'edit'; item: BrowseItem } | null;

const FILTERS: { value: SourceFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'yarnoCard', label: 'Yarno cards' },
  { value: 'wanikani', label: 'WaniKani' },
];

export function CardsPage() {
  const { load, reload: fetchCatalog, retry, setLoad, live } = useLoad(() => invoke('get_browse_catalog', {}));
  const [source, setSource] = useState<SourceFilter>('all');
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<Editing>(null);
  const [busy, setBusy] = useState(false);
  const [editorError, setEditorError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [confirmRemove, setConfirmRemove] = useState<string | null>(null);
  const [deck, setDeck] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);

  const catalog = load.kind === 'loaded' ? load.value : null;
  // A deck that is gone (removed meanwhile) narrows nothing.
  const filteredDeck = deck !== null ? catalog?.decks.find((d) => d.id === deck) : undefined;
  const deckFilter = filteredDeck ? filteredDeck.id : null;
  const items = useMemo(
    () => (catalog ? filterItems(catalog.items, source, search, deckFilter) : []),
    [catalog, source, search, deckFilter],
  );
  // The chosen entry as the latest catalogue has it; gone once it is removed.
  const detail = useMemo(
    () => (catalog && selected !== null ? catalog.items.find((item) => item.id === selected) ?? null : null),
    [catalog, selected],
  );
  const closeDetail = useCallback(() => setSelected(null), []);

  // Runs one edit that answers the catalogue; a failure is shown and the list fetched again.
  const runEdit = async (edit: () => Promise<BrowseCatalog | null>, onError: (text: string) => void) => {
    setBusy(true);
    try {
      const next = await edit();
      if (!live.current) return true;
      if (next) setLoad({ kind: 'loaded', value: next });
      else await fetchCatalog();
      return true;
    } catch (error) {
      onError(errorText(error));
      await fetchCatalog();
      return false;
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const saveCard = async (draft: CardDraft) => {
    const fields = {
      prompt: draft.prompt,
      reading: draft.reading,
      answer: draft.answer,
      contextSentence: draft.contextSentence.trim() === '' ? null : draft.contextSentence,
    };
    const current = editing;
    setEditorError(null);
    const saved = await runEdit(async () => {
      if (current?.mode === 'edit') {
        return invoke('update_native_card', { cardId: current.item.id, card: { ...fields, deckUid: draft.deckUid } });
      }
      await invoke('create_native_cards', { cards: [{ ...fields, deckUid: draft.deckUid }] });
      return null;
    }, setEditorError);
    if (saved && live.current) {
      setEditing(null);
      setNotice(current?.mode === 'edit' ? 'Card saved.' : 'Card added.');
    }
  };

  const removeCard = async (item: BrowseItem) => {
    setConfirmRemove(null);
    setNotice(null);
    const removed = await runEdit(() => invoke('remove_native_card', { cardId: item.id }), (text) => setNotice(text));
    if (removed && live.current) setNotice(`Removed “${item.characters}”.`);
  };

  const removeAudio = async (item: BrowseItem) => {
    if (!item.audioAttachmentId) return;
    const attachmentId = item.audioAttachmentId;
    setNotice(null);
    const removed = await runEdit(() => invoke('remove_native_card_audio', { cardId: item.id, attachmentId }), setNotice);
    if (removed && live.current) setNotice(`Removed the audio of “${item.characters}”.`);
  };

  const decksChanged = (decks: NativeDeck[]) =>
    setLoad((l) => (l.kind === 'loaded' ? { kind: 'loaded', value: { ...l.value, decks } } : l));

  const defaultDeck = catalog?.decks.find((d) => d.isDefault)?.id ?? catalog?.decks[0]?.id ?? '';

  return (
    <section class="cards-page" aria-labelledby="cards-heading">
      <div class="page-heading">
        <h1 id="cards-heading">Cards</h1>
        <a class="secondary-button page-link" href="#anki-import">
          Import from Anki
        </a>
        {catalog && (
          <button type="button" class="primary" onClick={() => { setEditorError(null); setEditing({ mode: 'add' }); }}>
            Add card
          </button>
        )}
      </div>
      <LoadStatus load={load} onRetry={retry} />
      {catalog && (
        <>
          {editing && (
            <CardEditor
              key={editing.mode === 'edit' ? editing.item.id : 'add'}
              title={editing.mode === 'edit' ? 'Edit card' : 'Add card'}
              initial={
                editing.mode === 'edit'
                  ? {
                      prompt: editing.item.characters,
                      reading: editing.item.readings[0] ?? '',
                      answer: editing.item.meanings[0] ?? '',
                      contextSentence: editing.item.contextSentence ?? '',
                      deckUid: editing.item.deckId ?? defaultDeck,
                    }
                  : { prompt: '', reading: '', answer: '', contextSentence: '', deckUid: defaultDeck }
              }
              decks={catalog.decks}
              busy={busy}
              error={editorError}
              onSave={(draft) => void saveCard(draft)}
              onCancel={() => setEditing(null)}
            />
          )}
          <div class="cards-layout">
            <div class="cards-main">
              <p class="secondary" data-testid="cards-summary">
                {cardsWord(catalog.total)} · {catalog.known.toLocaleString('en-US')} known
              </p>
              {catalog.limited && (
                <p class="notice" role="note">
                  Only the first 10,000 own cards and 10,000 WaniKani subjects are listed.
                </p>
              )}
              {notice && (
                <p class="status" role="status">
                  {notice}
                </p>
              )}
              <div class="cards-toolbar">
                <div class="filters" role="radiogroup" aria-label="Source">
                  {FILTERS.map((f) => (
                    <label key={f.value} class={source === f.value ? 'tab active' : 'tab'}>
                      <input
                        type="radio"
                        name="card-source"
                        value={f.value}
                        checked={source === f.value}
                        onChange={() => setSource(f.value)}
                      />
                      {f.label}
                    </label>
                  ))}
                </div>
                {filteredDeck && (
                  <button
                    type="button"
                    class="tab active deck-filter"
                    data-testid="deck-filter"
                    title="Show every deck"
                    aria-label={`Only deck ${filteredDeck.name}: show every deck`}
                    onClick={() => setDeck(null)}
                  >
                    Deck: {filteredDeck.name} <span aria-hidden="true">✕</span>
                  </button>
                )}
                <input
                  type="search"
                  class="search"
                  name="card-search"
                  placeholder="Search cards"
                  aria-label="Search cards"
                  value={search}
                  onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
                />
              </div>
              {catalog.items.length === 0 ? (
                <div class="card cards-empty">
                  <h2>No cards yet</h2>
                  <p class="secondary">Add a card by hand, make one from an episode, or sync WaniKani.</p>
                </div>
              ) : items.length === 0 ? (
                <p class="secondary">No card matches.</p>
              ) : (
                <VirtualList
                  items={items}
                  rowHeight={ROW_HEIGHT}
                  label="Cards"
                  itemKey={(item) => item.id}
                  renderRow={(item) => (
                    <CardRow
                      item={item}
                      busy={busy}
                      confirming={confirmRemove === item.id}
                      selected={selected === item.id}
                      onSelect={() => setSelected((s) => (s === item.id ? null : item.id))}
                      onEdit={() => { setEditorError(null); setEditing({ mode: 'edit', item }); }}
                      onAskRemove={() => setConfirmRemove(item.id)}
                      onCancelRemove={() => setConfirmRemove(null)}
                      onRemove={() => void removeCard(item)}
                      onRemoveAudio={() => void removeAudio(item)}
                    />
                  )}
                />
              )}
            </div>
            {detail && <CardDetail key={detail.id} item={detail} onClose={closeDetail} />}
            <DecksPanel
              decks={catalog.decks}
              busy={busy}
              selected={deckFilter}
              onSelect={setDeck}
              onDecks={decksChanged}
              onCatalog={(next) => setLoad({ kind: 'loaded', value: next })}
              onFailed={() => fetchCatalog()}
            />
          </div>
        </>
      )}
    </section>
  );
}

function CardRow(props: {
  item: BrowseItem;
  busy: boolean;
  confirming: boolean;
  selected: boolean;
  onSelect: () => void;
  onEdit: () => void;
  onAskRemove: () => void;
  onCancelRemove: () => void;
  onRemove: () => void;
  onRemoveAudio: () => void;
}) {
  const { item } = props;
  const own = item.source === 'yarnoCard';
  return (
    <div class={props.selected ? 'card-row selected' : 'card-row'} data-id={item.id} data-source={item.source}>
      <button
        type="button"
        class="card-row-main"
        aria-pressed={props.selected}
        title="Show the details"
        onClick={props.onSelect}
      >
        <span class="card-characters" lang="ja">
          {item.characters}
        </span>
        {item.readings.length > 0 && (
          <span class="card-reading" lang="ja">
            {item.readings.join('、')}
          </span>
        )}
        <span class="card-meaning">{item.meanings.join(', ')}</span>
      </button>
      <div class="card-row-details secondary">
        {own ? (
          <>
            <span class="badge">{item.deckName ?? 'No deck'}</span>
            <span>{formatDue(item.dueAt)}</span>
            <span>Last review {item.lastReviewedAt ? formatTime(item.lastReviewedAt) : 'never'}</span>
            {item.cardSource && (
              <span class="card-episode" title={item.cardSource.episodeTitle}>
                {item.cardSource.episodeTitle} · {formatCue(item.cardSource.cueStartMs)}
              </span>
            )}
          </>
        ) : (
          <>
            <span class="badge wanikani">WaniKani{item.level != null ? ` · level ${item.level}` : ''}</span>
            <span>{item.kind === 'kanji' ? 'Kanji' : 'Vocabulary'}</span>
            <span>{item.knowledge}</span>
          </>
        )}
      </div>
      {own && (
        <div class="card-row-actions">
          {props.confirming ? (
            <>
              <span class="confirm-text">Remove this card?</span>
              <button type="button" class="danger-button" disabled={props.busy} onClick={props.onRemove}>
                Remove
              </button>
              <button type="button" class="secondary-button" onClick={props.onCancelRemove}>
                Keep
              </button>
            </>
          ) : (
            <>
              <CardRowMedia
                cardId={item.id}
                label={item.characters}
                audioAttachmentId={item.audioAttachmentId}
                imageAttachmentId={item.imageAttachmentId}
                imageAlt={item.imageAttachmentAlt}
                busy={props.busy}
                onRemoveAudio={props.onRemoveAudio}
              />
              <button type="button" class="secondary-button" aria-label={`Edit ${item.characters}`} onClick={props.onEdit}>
                Edit
              </button>
              <button type="button" class="secondary-button" aria-label={`Remove ${item.characters}`} onClick={props.onAskRemove}>
                Remove
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
