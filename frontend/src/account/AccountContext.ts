// What the signed-in main window knows of the account: its e-mail and how to sign out.
import { createContext } from 'preact';

export interface SignedInAccount {
  email: string | null;
  // Ends the session; the gate shows the sign-in screen once it answers.
  signOut: () => Promise<void>;
}

export const AccountContext = createContext<SignedInAccount | null>(null);
