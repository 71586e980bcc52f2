// The main window's pages and the hash addresses that reach them. An address is
// "#<page>" or "#<page>/<parameter>" (for example "#episode/<uuid>"); anything else opens
// the first page of the navigation.

export interface Route {
  page: string;
  parameter: string | null;
}

export function parseRoute(hash: string, fallback: string): Route {
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  const slash = text.indexOf('/');
  const page = slash < 0 ? text : text.slice(0, slash);
  const raw = slash < 0 ? '' : text.slice(slash + 1);
  if (!/^[a-z][a-z-]*$/.test(page)) return { page: fallback, parameter: null };
  let parameter: string | null = null;
  if (raw !== '') {
    try {
      parameter = decodeURIComponent(raw);
    } catch {
      parameter = null;
    }
  }
  return { page, parameter };
}

export function routeHref(page: string, parameter?: string | null): string {
  return parameter == null || parameter === '' ? `#${page}` : `#${page}/${encodeURIComponent(parameter)}`;
}

export function navigate(page: string, parameter?: string | null): void {
  window.location.hash = routeHref(page, parameter);
}
