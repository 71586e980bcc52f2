// The update commands and the immersion question the update notification asks.
export type UpdatePhase =
  | 'idle'
  | 'checking'
  | 'upToDate'
  | 'available'
  | 'downloading'
  | 'readyToRestart'
  | 'unavailable';

export interface UpdatePresentation {
  phase: UpdatePhase;
  currentVersion: string;
  availableVersion: string | null;
  notes: string | null;
  downloadedPercent: number | null;
  location: 'updatable' | 'translocated' | 'readOnly';
  message: string | null;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_update_status: { args: Record<string, never>; result: UpdatePresentation };
    install_update: { args: Record<string, never>; result: UpdatePresentation };
    restart_for_update: { args: Record<string, never>; result: boolean };
    is_immersion_active: { args: Record<string, never>; result: boolean };
  }
}

export {};
