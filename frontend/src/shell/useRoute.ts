import { useEffect, useState } from 'preact/hooks';
import { parseRoute, type Route } from './routes';

// The current hash route, following every change of the address's hash.
export function useRoute(fallback: string): Route {
  const [route, setRoute] = useState(() => parseRoute(window.location.hash, fallback));
  useEffect(() => {
    const update = () => setRoute(parseRoute(window.location.hash, fallback));
    window.addEventListener('hashchange', update);
    return () => window.removeEventListener('hashchange', update);
  }, [fallback]);
  return route;
}
