export interface MarketHoliday {
  date: string;
  name: string;
}

/** GET /api/v1/market/calendar. */
export interface MarketCalendar {
  open_now: boolean;
  trading_day?: boolean;
  holiday?: string | null;
  /** Today's closing time, US Eastern, shown as sent. */
  close: string;
  early_close?: boolean;
  next_trading_day: string;
  upcoming_holidays?: MarketHoliday[];
}
