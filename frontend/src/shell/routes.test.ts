import { describe, expect, it } from 'vitest';
import { parseRoute, routeHref } from './routes';

describe('hash routes', () => {
  it.each([
    ['', { page: 'home', parameter: null }],
    ['#library', { page: 'library', parameter: null }],
    ['#episode/0190a7c2-1f00-7000-8000-000000000001', { page: 'episode', parameter: '0190a7c2-1f00-7000-8000-000000000001' }],
    ['#anime/a%2Fb', { page: 'anime', parameter: 'a/b' }],
    ['#anime/%E0%A4%A', { page: 'anime', parameter: null }],
    ['#../../etc', { page: 'home', parameter: null }],
    ['#<script>', { page: 'home', parameter: null }],
  ])('reads %s', (hash, route) => {
    expect(parseRoute(hash, 'home')).toEqual(route);
  });

  it('writes what it reads', () => {
    expect(parseRoute(routeHref('anime', 'x y/z'), 'home')).toEqual({ page: 'anime', parameter: 'x y/z' });
    expect(routeHref('cards')).toBe('#cards');
  });
});
