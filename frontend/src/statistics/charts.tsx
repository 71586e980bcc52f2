// Plain SVG charts drawn with the theme's colours. Each carries its numbers twice: as text
// beside it and as its accessible name, so the figures read the same without the drawing.

export type Tone = 1 | 2 | 3 | 4;

export interface ChartPart {
  label: string;
  value: number;
  // The value as shown ("1 h 05 min", "120").
  text: string;
  tone: Tone;
}

// One bar split into its parts by value, with a legend of labelled values.
export function StackedBar(props: { title: string; parts: ChartPart[]; testId?: string }) {
  const total = props.parts.reduce((sum, part) => sum + Math.max(0, part.value), 0);
  const name = `${props.title}: ${props.parts.map((p) => `${p.label} ${p.text}`).join(', ')}`;
  let x = 0;
  return (
    <div class="chart" data-testid={props.testId}>
      <svg class="stacked-bar" role="img" aria-label={name} viewBox="0 0 100 10" preserveAspectRatio="none">
        <rect class="chart-track" x="0" y="0" width="100" height="10" />
        {total > 0 &&
          props.parts.map((part) => {
            const width = (Math.max(0, part.value) / total) * 100;
            const rect = <rect key={part.label} class={`chart-part tone-${part.tone}`} x={x} y="0" width={width} height="10" />;
            x += width;
            return rect;
          })}
      </svg>
      <ul class="chart-legend">
        {props.parts.map((part) => (
          <li key={part.label}>
            <span class={`swatch tone-${part.tone}`} aria-hidden="true" />
            <span class="legend-label">{part.label}</span> <strong class="legend-value">{part.text}</strong>
          </li>
        ))}
      </ul>
    </div>
  );
}

export interface BarRow {
  key: string;
  // What the bar is of, and a second line under it.
  label: string;
  detail?: string;
  // The language of the label and detail texts (titles from the catalogue are Japanese).
  lang?: string;
  value: number;
  text: string;
}

// Ranked rows, each with a bar as long as its share of the largest value.
export function HorizontalBars(props: { title: string; rows: BarRow[]; testId?: string }) {
  const largest = props.rows.reduce((max, row) => Math.max(max, row.value), 0);
  return (
    <ol class="bar-rows" aria-label={props.title} data-testid={props.testId}>
      {props.rows.map((row) => (
        <li key={row.key} class="bar-row">
          <div class="bar-row-text">
            <span class="bar-row-label" lang={row.lang}>
              {row.label}
            </span>
            {row.detail && (
              <span class="bar-row-detail secondary" lang={row.lang} title={row.detail}>
                {row.detail}
              </span>
            )}
          </div>
          <svg class="bar" role="img" aria-label={`${row.label}: ${row.text}`} viewBox="0 0 100 10" preserveAspectRatio="none">
            <rect class="chart-track" x="0" y="0" width="100" height="10" />
            <rect class="chart-part tone-1" x="0" y="0" width={largest > 0 ? (row.value / largest) * 100 : 0} height="10" />
          </svg>
          <strong class="bar-row-value">{row.text}</strong>
        </li>
      ))}
    </ol>
  );
}
