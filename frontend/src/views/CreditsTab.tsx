// The sources Yarno's data comes from, with the credits their licences ask for.

// The JMdict credit, word for word as the back end keeps it beside the dictionary data.
export const JMDICT_ATTRIBUTION =
  "This application uses the JMdict dictionary files. These files are the property of the " +
  "Electronic Dictionary Research and Development Group, and are used in conformance with the " +
  "Group's licence.";
export const JMDICT_LICENCE =
  'JMdict is licensed under Creative Commons Attribution-ShareAlike 4.0 (CC BY-SA 4.0); see ' +
  'https://www.edrdg.org/edrdg/licence.html.';

export const JMDICT_LICENCE_URL = 'https://www.edrdg.org/edrdg/licence.html';

// The licence sentence with its address as a link (opened in the user's browser).
function LicenceText() {
  const [before, after] = JMDICT_LICENCE.split(JMDICT_LICENCE_URL);
  return (
    <>
      {before}
      <a href={JMDICT_LICENCE_URL} class="outside-link">
        {JMDICT_LICENCE_URL}
      </a>
      {after}
    </>
  );
}

export function CreditsTab() {
  return (
    <section class="settings-tab" aria-labelledby="credits-heading">
      <h2 id="credits-heading">About</h2>
      <article class="card">
        <p class="eyebrow">Dictionary</p>
        <h3>JMdict</h3>
        <p data-testid="jmdict-attribution">{JMDICT_ATTRIBUTION}</p>
        <p class="secondary" data-testid="jmdict-licence">
          <LicenceText />
        </p>
      </article>
    </section>
  );
}
