// A preference choice applies at once and is saved in the background. While a save is in
// flight further choices are ignored; a failed save puts the previous value back.

export interface OptimisticState<T> {
  value: T;
  saving: boolean;
  failed: boolean;
}

export class OptimisticPreference<T> {
  private state: OptimisticState<T>;

  constructor(
    initial: T,
    private readonly apply: (value: T) => void,
    private readonly save: (value: T) => Promise<unknown>,
    private readonly onChange: (state: OptimisticState<T>) => void,
  ) {
    this.state = { value: initial, saving: false, failed: false };
  }

  get current(): OptimisticState<T> {
    return this.state;
  }

  // Returns the save's promise, or undefined when the choice was ignored.
  choose(value: T): Promise<void> | undefined {
    if (this.state.saving || value === this.state.value) return undefined;
    const previous = this.state.value;
    this.apply(value);
    this.set({ value, saving: true, failed: false });
    return this.save(value).then(
      () => this.set({ value, saving: false, failed: false }),
      () => {
        this.apply(previous);
        this.set({ value: previous, saving: false, failed: true });
      },
    );
  }

  private set(next: OptimisticState<T>): void {
    this.state = next;
    this.onChange(next);
  }
}
