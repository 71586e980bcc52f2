// The email and password fields of the account screens. The screens own the values, the
// focus and the checks; a hint, when given, is tied to its field for screen readers.
import type { ComponentChildren, RefObject } from 'preact';

export function CredentialFields(props: {
  idPrefix: string;
  email: string;
  password: string;
  onEmail: (email: string) => void;
  onPassword: (password: string) => void;
  passwordAutocomplete: 'current-password' | 'new-password';
  emailRef?: RefObject<HTMLInputElement>;
  emailHint?: ComponentChildren;
  passwordHint?: ComponentChildren;
}) {
  const emailId = `${props.idPrefix}-email`;
  const passwordId = `${props.idPrefix}-password`;
  return (
    <>
      <div class="field">
        <label for={emailId}>Email</label>
        <input
          ref={props.emailRef}
          id={emailId}
          type="text"
          inputMode="email"
          autocomplete="username"
          spellcheck={false}
          value={props.email}
          aria-describedby={props.emailHint ? `${emailId}-hint` : undefined}
          onInput={(e) => props.onEmail((e.currentTarget as HTMLInputElement).value)}
        />
        {props.emailHint && (
          <span class="field-hint" id={`${emailId}-hint`}>
            {props.emailHint}
          </span>
        )}
      </div>
      <div class="field">
        <label for={passwordId}>Password</label>
        <input
          id={passwordId}
          type="password"
          autocomplete={props.passwordAutocomplete}
          value={props.password}
          aria-describedby={props.passwordHint ? `${passwordId}-hint` : undefined}
          onInput={(e) => props.onPassword((e.currentTarget as HTMLInputElement).value)}
        />
        {props.passwordHint && (
          <span class="field-hint" id={`${passwordId}-hint`}>
            {props.passwordHint}
          </span>
        )}
      </div>
    </>
  );
}
