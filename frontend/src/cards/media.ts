// The card media commands as the card browser uses them: a card's image or line audio as
// bytes, turned into an object URL the page can show. Only the content types the card media
// folder holds become URLs.

export interface NativeCardMediaBytes {
  contentType: string;
  bytes: number[];
}

declare module '../bridge/invoke' {
  interface Commands {
    browse_native_card_image: { args: { cardId: string; attachmentId: string }; result: NativeCardMediaBytes };
    browse_native_card_audio: { args: { cardId: string; attachmentId: string }; result: NativeCardMediaBytes };
  }
}

export const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
export const AUDIO_TYPES = ['audio/wav'];

// An object URL of the bytes (the caller revokes it), or null for a type outside `allowed`.
export function mediaUrl(media: NativeCardMediaBytes, allowed: string[]): string | null {
  if (!allowed.includes(media.contentType) || !Array.isArray(media.bytes)) return null;
  return URL.createObjectURL(new Blob([Uint8Array.from(media.bytes)], { type: media.contentType }));
}
