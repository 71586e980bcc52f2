// The WaniKani connection commands: whether a token is stored, saving one and forgetting it.
export interface WaniKaniConnection {
  connected: boolean;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_wanikani_connection: { args: Record<string, never>; result: WaniKaniConnection };
    save_wanikani_token: { args: { token: string }; result: WaniKaniConnection };
    disconnect_wanikani: { args: Record<string, never>; result: WaniKaniConnection };
  }
}
