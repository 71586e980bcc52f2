// The one way the page talks to the back end: `invoke(name, args)` sends a named command
// and resolves with its JSON result, or rejects with one error text (a public error text
// "CODE:sentence", the generic sentence, or the bridge's own argument error).

import type { FsrsParameters, FsrsSettings } from '../fsrs/form';
import type { AppearancePreference, ReadingFont } from '../preferences/values';

// A few commands reject with null instead of a text (the update installation refused by the
// window rule); callers of those treat any rejection alike.

// The commands the views use, with their argument and result types. Each area adds its own
// commands from its own `commands.ts` through module augmentation:
//   declare module '../bridge/invoke' { interface Commands { name: { args: …; result: … } } }
export interface Commands {
  get_appearance_preference: { args: Record<string, never>; result: AppearancePreference };
  save_appearance_preference: { args: { preference: AppearancePreference }; result: AppearancePreference };
  get_reading_font: { args: Record<string, never>; result: ReadingFont };
  save_reading_font: { args: { font: ReadingFont }; result: ReadingFont };
  get_fsrs_settings: { args: Record<string, never>; result: FsrsSettings };
  save_fsrs_settings: { args: { parameters: FsrsParameters }; result: FsrsSettings };
}
export type CommandName = keyof Commands;

// What carries commands to the back end; the web view's by default, a fake in tests.
export interface Transport {
  send(name: string, args: object): Promise<unknown>;
}

interface Reply {
  ok?: unknown;
  err?: string | null;
}

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

function webViewHandler(): MessageHandler | undefined {
  const w = window as unknown as { webkit?: { messageHandlers?: { yarno?: MessageHandler } } };
  return w.webkit?.messageHandlers?.yarno;
}

export const GENERIC_ERROR = 'Yarno could not complete that local action.';

export const webViewTransport: Transport = {
  async send(name, args) {
    const handler = webViewHandler();
    if (!handler) throw GENERIC_ERROR;
    const raw = await handler.postMessage(JSON.stringify({ cmd: name, args }));
    const reply = JSON.parse(String(raw)) as Reply;
    if ('err' in reply) throw reply.err;
    return reply.ok ?? null;
  },
};

let transport: Transport = webViewTransport;

export function setTransport(next: Transport): void {
  transport = next;
}

export function invoke<K extends CommandName>(name: K, args: Commands[K]['args']): Promise<Commands[K]['result']> {
  return transport.send(name, args) as Promise<Commands[K]['result']>;
}

// The code before the first colon of a public error text, or undefined for a text without one.
export function errorCode(error: unknown): string | undefined {
  if (typeof error !== 'string') return undefined;
  const colon = error.indexOf(':');
  if (colon <= 0) return undefined;
  const code = error.slice(0, colon);
  return /^[A-Z_]+$/.test(code) ? code : undefined;
}
