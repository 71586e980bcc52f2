// A fake back end for view tests: records every command and answers from handlers.
import { setTransport, type Transport } from './invoke';

export type Handler = (args: any) => unknown | Promise<unknown>;

export class FakeBridge implements Transport {
  calls: { name: string; args: any }[] = [];
  constructor(public handlers: Record<string, Handler> = {}) {}

  async send(name: string, args: object): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers[name];
    if (!handler) throw 'Yarno could not complete that local action.';
    return handler(args);
  }

  install(): this {
    setTransport(this);
    return this;
  }
}
