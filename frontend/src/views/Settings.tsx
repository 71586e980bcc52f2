import { AppearanceTab, type AppearanceTabProps } from './AppearanceTab';

export function Settings(props: AppearanceTabProps) {
  return (
    <div class="settings">
      <h1>Settings</h1>
      <nav class="tabs" role="tablist" aria-label="Settings">
        <button type="button" role="tab" aria-selected="true" class="tab active">
          Appearance
        </button>
      </nav>
      <AppearanceTab {...props} />
    </div>
  );
}
