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

// How official review sessions are built.
export type OfficialReviewOrdering = 'available' | 'shuffled' | 'subjectType';
export interface OfficialReviewSettings {
  batchSize: number;
  ordering: OfficialReviewOrdering;
  pronunciationAudioEnabled: boolean;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_official_review_settings: { args: Record<string, never>; result: OfficialReviewSettings };
    save_official_review_settings: { args: { settings: OfficialReviewSettings }; result: OfficialReviewSettings };
  }
}
