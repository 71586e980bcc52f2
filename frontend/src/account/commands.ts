// The Yarno account commands. Their errors are plain sentences, shown as they are.
export interface AccountConnection {
  connected: boolean;
  email: string | null;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_account_connection: { args: Record<string, never>; result: AccountConnection };
    connect_account: { args: { email: string; password: string }; result: AccountConnection };
    register_account: { args: { email: string; password: string }; result: string | null };
    claim_account: { args: { handoff: string }; result: AccountConnection | null };
    disconnect_account: { args: Record<string, never>; result: AccountConnection };
  }
}

export {};
