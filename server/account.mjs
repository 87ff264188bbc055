// The simulated customer account: its holdings, its recent activity and its broker watchlist,
// all derived from the placed orders of the state and the instant asked about.

import {
  DAY, HOUR, MINUTE, INSTRUMENTS, brokerQuote, hash, instrument, iso, instrumentsOf, lastPrice, mepRate, percent,
} from './simulation.mjs';

// An order shows as pending this long after it was placed, then as executed.
export const EXECUTION_DELAY = 2 * MINUTE;

// Holdings the account starts with: [market, symbol, currency, quantity, average cost].
const OPENING = [
  ['BCBA', 'GGAL', 'ARS', 200, 5200],
  ['BCBA', 'AAPL', 'ARS', 30, 14500],
  ['NYSE', 'SPY', 'USD', 4, 560],
  ['NASDAQ', 'NVDA', 'USD', 10, 120],
  ['BCBA', 'AL30', 'ARS', 20, 81000],
];

function executed(order, ms) {
  return ms - Date.parse(order.placedAt) >= EXECUTION_DELAY;
}

// Holdings by instrument key: { quantity, cost } with cost the average price paid.
export function positions(state, ms) {
  const held = new Map();
  const take = (key, quantity, price) => {
    const now = held.get(key) ?? { quantity: 0, cost: 0 };
    const total = now.quantity + quantity;
    held.set(key, { quantity: total, cost: (now.quantity * now.cost + quantity * price) / total });
  };
  for (const [market, symbol, currency, quantity, cost] of OPENING) {
    take(instrument(market, symbol, currency).key, quantity, cost);
  }
  for (const order of state.orders) {
    const found = instrument(order.market, order.symbol, order.currency);
    if (found && executed(order, ms)) take(found.key, Number(order.quantity), Number(order.limitPrice));
  }
  return held;
}

// Return of all holdings together, in percent, valued in pesos at the MEP rate.
function portfolioReturn(held, ms) {
  let value = 0;
  let cost = 0;
  for (const item of INSTRUMENTS) {
    const position = held.get(item.key);
    if (!position) continue;
    const rate = item.currency === 'USD' ? mepRate(ms) : 1;
    value += position.quantity * lastPrice(item, ms) * rate;
    cost += position.quantity * position.cost * rate;
  }
  return cost > 0 ? percent(value, cost) : null;
}

// The broker watchlist answer: the quotes asked for, every other quote of the market and the
// catalog of instrument keys. Symbols are "MARKET:TICKER"; unknown ones are unavailable.
export function brokerWatchlist(state, symbols, ms) {
  const held = positions(state, ms);
  const quotes = [];
  const unavailable = [];
  for (const symbol of symbols) {
    const found = instrumentsOf(symbol);
    if (found.length === 0) unavailable.push(symbol);
    for (const item of found) quotes.push(brokerQuote(item, ms, { position: held.get(item.key) }));
  }
  return {
    catalog: INSTRUMENTS.map((item) => item.key),
    marketQuotes: INSTRUMENTS.map((item) => brokerQuote(item, ms, { sides: false })),
    unavailable,
    quotes,
    portfolioReturnPercent: portfolioReturn(held, ms),
  };
}

// Activity

// Seeded movements of one day: [title, status, currency]. Weekdays only.
const KINDS = [
  (s) => [`Compra de ${s}`, 'Ejecutado', 'ARS'],
  (s) => [`Venta de ${s}`, 'Ejecutado', 'ARS'],
  () => ['Depósito de pesos', 'Completado', 'ARS'],
  () => ['Compra de moneda MEP', 'Completado', 'USD'],
  () => ['Caución colocadora a 7 días', 'Finalizado', 'ARS'],
  () => ['Dividendo en efectivo · KO', 'Completado', 'USD'],
  () => ['Suscripción FCI WEZ Ahorro', 'Completado', 'ARS'],
  () => ['Extracción a cuenta bancaria', 'Completado', 'ARS'],
  (s) => [`Compra de ${s}`, 'Rechazado', 'ARS'],
];
const TRADED = ['GGAL', 'YPFD', 'PAMP', 'AAPL', 'SPY', 'MELI', 'AL30'];
const LOCAL = -3 * HOUR;

function event(id, occurredAt, title, status, currency) {
  return { occurredAt: iso(occurredAt), id, status, title, detail: `${status} · ${currency}` };
}

// Movements of the last ten days seeded by the day, plus today's order that is first
// pending and executed later, so its status changes during the day.
function seededEvents(ms) {
  const events = [];
  const today = Math.floor((ms + LOCAL) / DAY);
  for (let day = today; day > today - 10; day -= 1) {
    const midnight = day * DAY - LOCAL;
    const weekday = new Date(day * DAY).getUTCDay();
    if (weekday === 0 || weekday === 6) continue;
    const count = hash(`activity-count-${day}`) % 3;
    for (let n = 0; n < count; n += 1) {
      const seed = hash(`activity-${day}-${n}`);
      const at = midnight + 11 * HOUR + (seed % (6 * 60)) * MINUTE;
      if (at > ms) continue;
      const [title, status, currency] = KINDS[seed % KINDS.length](TRADED[(seed >>> 8) % TRADED.length]);
      events.push(event(`mov-${day}-${n}`, at, title, status, currency));
    }
    const placed = midnight + 11 * HOUR + 30 * MINUTE;
    if (placed <= ms) {
      const status = ms >= placed + 90 * MINUTE ? 'Ejecutado' : 'Pendiente';
      events.push(event(`ord-${day}`, placed, 'Compra de YPFD', status, 'ARS'));
    }
  }
  return events;
}

function orderEvents(state, ms) {
  return state.orders
    .filter((order) => Date.parse(order.placedAt) <= ms)
    .map((order) => event(
      order.orderId, Date.parse(order.placedAt), `Compra de ${order.symbol}`,
      executed(order, ms) ? 'Ejecutado' : 'Pendiente', order.currency,
    ));
}

// The account activity, newest first, at most 30 items.
export function activity(state, ms) {
  const events = [...seededEvents(ms), ...orderEvents(state, ms)];
  events.sort((a, b) => Date.parse(b.occurredAt) - Date.parse(a.occurredAt) || a.id.localeCompare(b.id));
  return { events: events.slice(0, 30) };
}
