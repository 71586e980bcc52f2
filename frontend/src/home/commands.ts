// The Home page's command: the three counters it opens with.

export interface Dashboard {
  nativeDue: number;
  officialDue: number;
  reviewedToday: number;
}

declare module '../bridge/invoke' {
  interface Commands {
    get_dashboard: { args: Record<string, never>; result: Dashboard };
  }
}
