// Importing from Anki: pick a package and see what an import would do (deck name, new and
// already imported cards, images, the field mapping and three sample cards), change the mapping,
// choose a deck and import; import a TSV export in one step; list past package imports and
// remove one. Texts from packages are rendered as text, never as HTML.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../bridge/invoke';
import { errorText, type NativeDeck } from '../cards/commands';
import { formatTime } from '../cards/format';
import {
  cardsText,
  isCancelled,
  MAX_TSV_BYTES,
  type AnkiPackageImportPreview,
  type AnkiPackageImportSummary,
  type AnkiPackageMapping,
} from './commands';

const MAPPING_FIELDS: { key: keyof AnkiPackageMapping; label: string; required: boolean }[] = [
  { key: 'prompt', label: 'Prompt', required: true },
  { key: 'reading', label: 'Reading', required: false },
  { key: 'meaning', label: 'Meaning', required: true },
  { key: 'contextSentence', label: 'Context sentence', required: false },
  { key: 'sentenceTranslation', label: 'Sentence translation', required: false },
  { key: 'image', label: 'Image', required: false },
];

type Imports = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'loaded'; imports: AnkiPackageImportSummary[] };

export function AnkiImportPage() {
  const live = useRef(true);
  const [preview, setPreview] = useState<AnkiPackageImportPreview | null>(null);
  const [chosenMapping, setChosenMapping] = useState<AnkiPackageMapping | null>(null);
  const [decks, setDecks] = useState<NativeDeck[]>([]);
  const [deckUid, setDeckUid] = useState('');
  const [busy, setBusy] = useState(false);
  const [packageError, setPackageError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [imports, setImports] = useState<Imports>({ kind: 'loading' });

  const loadImports = async () => {
    try {
      const list = await invoke('get_anki_package_imports', {});
      if (live.current) setImports({ kind: 'loaded', imports: list });
    } catch (error) {
      if (live.current) setImports({ kind: 'failed', error: errorText(error) });
    }
  };

  useEffect(() => {
    live.current = true;
    void loadImports();
    return () => {
      live.current = false;
    };
  }, []);

  const loadDecks = async () => {
    try {
      const list = await invoke('get_native_decks', {});
      if (!live.current) return;
      setDecks(list);
      setDeckUid((current) => (list.some((d) => d.id === current) ? current : (list.find((d) => d.isDefault) ?? list[0])?.id ?? ''));
    } catch (error) {
      if (live.current) setPackageError(errorText(error));
    }
  };

  const pickPackage = async () => {
    setBusy(true);
    setPackageError(null);
    setNotice(null);
    try {
      const next = await invoke('preview_anki_package_import', {});
      if (!live.current) return;
      setPreview(next);
      setChosenMapping(null);
      await loadDecks();
    } catch (error) {
      if (live.current && !isCancelled(error)) setPackageError(errorText(error));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const changeMapping = async (key: keyof AnkiPackageMapping, value: string) => {
    if (!preview) return;
    const mapping: AnkiPackageMapping = { ...preview.mapping, [key]: value === '' ? null : value };
    setBusy(true);
    setPackageError(null);
    try {
      const next = await invoke('preview_anki_package_import_mapping', { draftId: preview.draftId, mapping });
      if (!live.current) return;
      setPreview(next);
      setChosenMapping(mapping);
    } catch (error) {
      if (live.current) setPackageError(`That mapping cannot be used. ${errorText(error)}`);
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const confirm = async () => {
    if (!preview) return;
    setBusy(true);
    setPackageError(null);
    try {
      const receipt = await invoke('confirm_anki_package_import', {
        draftId: preview.draftId,
        deckUid: deckUid === '' ? null : deckUid,
        mapping: chosenMapping,
      });
      if (!live.current) return;
      setPreview(null);
      setNotice(`Imported ${cardsText(receipt.imported)}.`);
      await loadImports();
    } catch (error) {
      if (live.current) setPackageError(errorText(error));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  return (
    <section class="anki-page" aria-labelledby="anki-heading">
      <div class="page-heading">
        <h1 id="anki-heading">Import from Anki</h1>
        <a class="secondary-button page-link" href="#cards">
          Back to Cards
        </a>
      </div>
      {notice && (
        <p class="status" role="status" data-testid="anki-notice">
          {notice}
        </p>
      )}
      <div class="card anki-package">
        <h2>Anki package</h2>
        <p class="secondary">Choose an .apkg file exported from Anki. Only cards you have not studied in Anki are read.</p>
        <div class="actions">
          <button type="button" class="primary" disabled={busy} onClick={() => void pickPackage()}>
            Import Anki package…
          </button>
        </div>
        {packageError && (
          <p class="error" role="alert">
            {packageError}
          </p>
        )}
        {preview && (
          <PackagePreview
            preview={preview}
            decks={decks}
            deckUid={deckUid}
            busy={busy}
            onDeck={setDeckUid}
            onMapping={(key, value) => void changeMapping(key, value)}
            onImport={() => void confirm()}
            onCancel={() => setPreview(null)}
          />
        )}
      </div>
      <TsvImport onImported={(count) => setNotice(`Imported ${cardsText(count)} from the TSV export.`)} />
      <PastImports imports={imports} onImports={(list) => setImports({ kind: 'loaded', imports: list })} onRetry={() => void loadImports()} />
    </section>
  );
}

function PackagePreview(props: {
  preview: AnkiPackageImportPreview;
  decks: NativeDeck[];
  deckUid: string;
  busy: boolean;
  onDeck: (id: string) => void;
  onMapping: (key: keyof AnkiPackageMapping, value: string) => void;
  onImport: () => void;
  onCancel: () => void;
}) {
  const { preview } = props;
  return (
    <div class="anki-preview" data-testid="anki-preview">
      <h3 data-testid="anki-deck-name">{preview.deckName}</h3>
      <p class="anki-counts">
        <span data-testid="anki-importable">{cardsText(preview.importable)} to import</span>
        <span>{preview.skippedDuplicates.toLocaleString('en-US')} already imported</span>
        <span>{preview.imageCount.toLocaleString('en-US')} with images</span>
      </p>
      {preview.skippedNotes > 0 && (
        <details class="anki-skipped">
          <summary>
            {preview.skippedNotes.toLocaleString('en-US')} {preview.skippedNotes === 1 ? 'note is' : 'notes are'} left out
          </summary>
          <ul>
            {preview.skipped.map((note, i) => (
              <li key={i}>
                <span lang="ja">{note.label}</span>: {note.reason}
              </li>
            ))}
          </ul>
        </details>
      )}
      <fieldset class="anki-mapping" disabled={props.busy}>
        <legend>Fields</legend>
        {MAPPING_FIELDS.map((field) => {
          const value = preview.mapping[field.key] ?? '';
          const names = value !== '' && !preview.fieldNames.includes(value) ? [value, ...preview.fieldNames] : preview.fieldNames;
          const id = `anki-map-${field.key}`;
          return (
            <div class="field" key={field.key}>
              <label for={id}>{field.label}</label>
              <select id={id} name={field.key} value={value} onChange={(e) => props.onMapping(field.key, (e.currentTarget as HTMLSelectElement).value)}>
                {!field.required && <option value="">None</option>}
                {names.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </div>
          );
        })}
      </fieldset>
      <h4>Sample cards</h4>
      <ul class="anki-samples">
        {preview.samples.map((sample, i) => (
          <li class="anki-sample" key={i} data-testid="anki-sample">
            <span class="anki-sample-prompt" lang="ja">
              {sample.prompt}
            </span>
            {sample.reading && (
              <span class="anki-sample-reading" lang="ja">
                {sample.reading}
              </span>
            )}
            <span class="anki-sample-meaning">{sample.meaning}</span>
            {sample.contextSentence && (
              <span class="secondary anki-sample-context" lang="ja">
                {sample.contextSentence}
              </span>
            )}
            {sample.contextTranslation && <span class="secondary">{sample.contextTranslation}</span>}
            {sample.hasImage && <span class="badge">image on the {sample.imageSide === 'answer' ? 'answer' : 'prompt'} side</span>}
          </li>
        ))}
      </ul>
      <div class="field">
        <label for="anki-deck">Add the cards to</label>
        <select id="anki-deck" value={props.deckUid} disabled={props.busy} onChange={(e) => props.onDeck((e.currentTarget as HTMLSelectElement).value)}>
          {props.decks.map((deck) => (
            <option key={deck.id} value={deck.id}>
              {deck.name}
            </option>
          ))}
        </select>
      </div>
      <div class="actions">
        <button type="button" class="primary" disabled={props.busy} onClick={props.onImport}>
          Import {cardsText(preview.importable)}
        </button>
        <button type="button" class="secondary-button" disabled={props.busy} onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}

function TsvImport(props: { onImported: (count: number) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<string | null>(null);

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    setResult(null);
    if (file.size > MAX_TSV_BYTES) {
      setError('That file is larger than 8 MB, more than an Anki text export holds.');
      return;
    }
    setBusy(true);
    try {
      const content = await file.text();
      const receipt = await invoke('import_anki_tsv', { content });
      setResult(`Imported ${cardsText(receipt.imported)}.`);
      props.onImported(receipt.imported);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
      if (input.current) input.current.value = '';
    }
  };

  return (
    <div class="card anki-tsv">
      <h2>Anki text export</h2>
      <p class="secondary">
        Notes exported from Anki as plain text, with the expression, reading and meaning in tab-separated columns. Notes
        you already imported are left out.
      </p>
      <input
        ref={input}
        type="file"
        accept=".txt,.tsv,text/plain,text/tab-separated-values"
        class="visually-hidden"
        aria-label="Anki text export"
        data-testid="tsv-file"
        onChange={(e) => void importFile((e.currentTarget as HTMLInputElement).files?.[0])}
      />
      <div class="actions">
        <button type="button" class="secondary-button" disabled={busy} onClick={() => input.current?.click()}>
          Import TSV export…
        </button>
        {result && (
          <span class="status" role="status" data-testid="tsv-result">
            {result}
          </span>
        )}
      </div>
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function PastImports(props: { imports: Imports; onImports: (list: AnkiPackageImportSummary[]) => void; onRetry: () => void }) {
  const [confirming, setConfirming] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const remove = async (id: string) => {
    setConfirming(null);
    setBusy(true);
    setError(null);
    try {
      props.onImports(await invoke('remove_anki_package_import', { importId: id }));
    } catch (e) {
      setError(errorText(e));
      props.onRetry();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="card anki-imports">
      <h2>Past package imports</h2>
      {props.imports.kind === 'loading' && <p class="secondary">Loading…</p>}
      {props.imports.kind === 'failed' && (
        <>
          <p class="error" role="alert">
            {props.imports.error}
          </p>
          <div class="actions">
            <button type="button" class="primary" onClick={props.onRetry}>
              Try again
            </button>
          </div>
        </>
      )}
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      {props.imports.kind === 'loaded' && props.imports.imports.length === 0 && (
        <p class="secondary">No package imported yet.</p>
      )}
      {props.imports.kind === 'loaded' && props.imports.imports.length > 0 && (
        <ul class="anki-import-list">
          {props.imports.imports.map((item) => (
            <li key={item.id} class="anki-import" data-id={item.id}>
              <div class="anki-import-main">
                <strong lang="ja">{item.deckName}</strong>
                <span class="secondary">{formatTime(item.importedAt)}</span>
              </div>
              <p class="secondary anki-import-counts">
                {cardsText(item.importedCards)} imported · {item.activeCards.toLocaleString('en-US')} active ·{' '}
                {item.reviewedCards.toLocaleString('en-US')} reviewed · {item.knownCards.toLocaleString('en-US')} known ·{' '}
                {item.imageCount.toLocaleString('en-US')} images · {item.skippedDuplicates.toLocaleString('en-US')} skipped
              </p>
              <p class="secondary">
                {item.activeCards === 0
                  ? 'No active cards'
                  : item.nativeDeckName !== null
                    ? `In ${item.nativeDeckName}`
                    : `In ${item.nativeDeckCount.toLocaleString('en-US')} decks`}
              </p>
              <div class="card-row-actions">
                {confirming === item.id ? (
                  <>
                    <span class="confirm-text">Remove this import and archive its {cardsText(item.activeCards)}?</span>
                    <button type="button" class="danger-button" disabled={busy} onClick={() => void remove(item.id)}>
                      Remove
                    </button>
                    <button type="button" class="secondary-button" onClick={() => setConfirming(null)}>
                      Keep
                    </button>
                  </>
                ) : (
                  <button
                    type="button"
                    class="secondary-button"
                    disabled={busy}
                    aria-label={`Remove the import of ${item.deckName}`}
                    onClick={() => setConfirming(item.id)}
                  >
                    Remove
                  </button>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
