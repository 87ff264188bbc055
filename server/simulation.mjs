// The simulated market: every price is a pure function of the instrument and the instant,
// so two servers asked at the same moment answer alike and a restart changes nothing.
// A price follows a sum of seeded smooth noise octaves (minutes to months) in log space,
// which moves like a random walk at every scale while staying near its reference level.

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const YEAR = 365 * DAY;

// Octave periods of the price noise.
const OCTAVES = [2 * MINUTE, 15 * MINUTE, 2 * HOUR, DAY, 7 * DAY, 30 * DAY, 182 * DAY];

// 32-bit FNV-1a, then a SplitMix-style finaliser: a stable hash of a text.
function hash(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h >>> 0;
}

// A value in [-1, 1] for a seed and a knot number.
function knot(seed, index) {
  return (hash(`${seed}#${index}`) / 0xffffffff) * 2 - 1;
}

// Smooth noise: knots joined by a quintic fade, so the curve has no corners.
function smooth(seed, position) {
  const index = Math.floor(position);
  const f = position - index;
  const fade = f * f * f * (f * (f * 6 - 15) + 10);
  const a = knot(seed, index);
  const b = knot(seed, index + 1);
  return a + (b - a) * fade;
}

// Log-price offset of a seeded walk with yearly volatility `vol` at instant `ms`.
function walk(seed, vol, ms) {
  let sum = 0;
  for (const period of OCTAVES) {
    sum += vol * Math.sqrt(period / YEAR) * smooth(`${seed}@${period}`, ms / period);
  }
  return sum;
}

// Dollar rates

// The MEP rate (ARS per USD) at an instant.
export function mepRate(ms) {
  return 1450 * Math.exp(walk('MEP', 0.15, ms));
}

// Cable rate used for CEDEARs and ADRs: a small premium over MEP.
function cclRate(ms) {
  return mepRate(ms) * (1.015 + 0.01 * smooth('CCL', ms / DAY));
}

// Dollar rate of the crypto exchange.
function cryptoDollar(ms) {
  return mepRate(ms) * (1.01 + 0.006 * smooth('CRYPTO-USD', ms / (6 * HOUR)));
}

// Broker instruments

// [market, symbol, currency, assetType, name, reference price, yearly volatility, spread]
// A CEDEAR or an ADR follows its underlying: `of` names it, `ratio` is underlying shares per unit.
const BROKER = [
  ['NYSE', 'SPY', 'USD', 'ETF', 'SPDR S&P 500 ETF Trust', 600, 0.18],
  ['NYSE', 'DIA', 'USD', 'ETF', 'SPDR Dow Jones Industrial Average ETF Trust', 440, 0.17],
  ['NYSE', 'KO', 'USD', 'ACCION', 'The Coca-Cola Company', 70, 0.16],
  ['NYSE', 'JPM', 'USD', 'ACCION', 'JPMorgan Chase & Co.', 250, 0.24],
  ['NYSE', 'XOM', 'USD', 'ACCION', 'Exxon Mobil Corporation', 110, 0.25],
  ['NYSE', 'YPF', 'USD', 'ACCION', 'YPF S.A.', 35, 0.5],
  ['NYSE', 'VIST', 'USD', 'ACCION', 'Vista Energy S.A.B. de C.V.', 50, 0.5],
  ['NYSE', 'BMA', 'USD', 'ACCION', 'Banco Macro S.A.', 80, 0.5],
  ['NYSE', 'PAM', 'USD', 'ACCION', 'Pampa Energía S.A.', 75, 0.45],
  ['NASDAQ', 'AAPL', 'USD', 'ACCION', 'Apple Inc.', 230, 0.27],
  ['NASDAQ', 'MSFT', 'USD', 'ACCION', 'Microsoft Corporation', 420, 0.25],
  ['NASDAQ', 'NVDA', 'USD', 'ACCION', 'NVIDIA Corporation', 140, 0.5],
  ['NASDAQ', 'AMZN', 'USD', 'ACCION', 'Amazon.com, Inc.', 210, 0.32],
  ['NASDAQ', 'GOOGL', 'USD', 'ACCION', 'Alphabet Inc.', 180, 0.3],
  ['NASDAQ', 'META', 'USD', 'ACCION', 'Meta Platforms, Inc.', 600, 0.38],
  ['NASDAQ', 'TSLA', 'USD', 'ACCION', 'Tesla, Inc.', 330, 0.6],
  ['NASDAQ', 'NFLX', 'USD', 'ACCION', 'Netflix, Inc.', 900, 0.38],
  ['NASDAQ', 'AMD', 'USD', 'ACCION', 'Advanced Micro Devices, Inc.', 130, 0.5],
  ['NASDAQ', 'MELI', 'USD', 'ACCION', 'MercadoLibre, Inc.', 2000, 0.42],
  ['NASDAQ', 'QQQ', 'USD', 'ETF', 'Invesco QQQ Trust', 520, 0.22],
  ['BCBA', 'GGAL', 'ARS', 'ACCION', 'Grupo Financiero Galicia S.A.', 6500, 0.55],
  ['BCBA', 'YPFD', 'ARS', 'ACCION', 'YPF S.A.', 45000, 0.5],
  ['BCBA', 'PAMP', 'ARS', 'ACCION', 'Pampa Energía S.A.', 3200, 0.45],
  ['BCBA', 'BMA', 'ARS', 'ACCION', 'Banco Macro S.A.', 10500, 0.5],
  ['BCBA', 'ALUA', 'ARS', 'ACCION', 'Aluar Aluminio Argentino S.A.I.C.', 950, 0.45],
  ['BCBA', 'TXAR', 'ARS', 'ACCION', 'Ternium Argentina S.A.', 800, 0.45],
  ['BCBA', 'CEPU', 'ARS', 'ACCION', 'Central Puerto S.A.', 1600, 0.5],
  ['BCBA', 'AL30', 'ARS', 'BONO', 'Bono Rep. Argentina USD Step Up 2030', 94000, 0.2],
  ['BCBA', 'GD30', 'ARS', 'BONO', 'Bono Rep. Argentina USD Step Up 2030 Ley NY', 97000, 0.2],
  ['BCBA', 'AL30D', 'USD', 'BONO', 'Bono Rep. Argentina USD Step Up 2030 (dólar MEP)', 64.5, 0.2],
  ['BCBA', 'GD30D', 'USD', 'BONO', 'Bono Rep. Argentina USD Step Up 2030 Ley NY (dólar MEP)', 66.8, 0.2],
];

// [symbol, underlying key, ratio, name]: CEDEARs on BCBA in pesos.
const CEDEARS = [
  ['SPY', 'NYSE:SPY', 20, 'CEDEAR SPDR S&P 500 ETF Trust'],
  ['QQQ', 'NASDAQ:QQQ', 20, 'CEDEAR Invesco QQQ Trust'],
  ['AAPL', 'NASDAQ:AAPL', 20, 'CEDEAR Apple Inc.'],
  ['MSFT', 'NASDAQ:MSFT', 30, 'CEDEAR Microsoft Corporation'],
  ['NVDA', 'NASDAQ:NVDA', 24, 'CEDEAR NVIDIA Corporation'],
  ['AMZN', 'NASDAQ:AMZN', 144, 'CEDEAR Amazon.com, Inc.'],
  ['GOOGL', 'NASDAQ:GOOGL', 58, 'CEDEAR Alphabet Inc.'],
  ['META', 'NASDAQ:META', 24, 'CEDEAR Meta Platforms, Inc.'],
  ['TSLA', 'NASDAQ:TSLA', 15, 'CEDEAR Tesla, Inc.'],
  ['MELI', 'NASDAQ:MELI', 120, 'CEDEAR MercadoLibre, Inc.'],
  ['KO', 'NYSE:KO', 5, 'CEDEAR The Coca-Cola Company'],
];

function buildInstruments() {
  const list = BROKER.map(([market, symbol, currency, assetType, name, base, vol]) => ({
    market, symbol, currency, assetType, name, base, vol,
    key: `${market}:${symbol}:${currency}:${assetType}`,
    spread: assetType === 'BONO' ? 0.004 : 0.002,
  }));
  const byTicker = new Map(list.map((i) => [`${i.market}:${i.symbol}`, i]));
  for (const [symbol, of, ratio, name] of CEDEARS) {
    list.push({
      market: 'BCBA', symbol, currency: 'ARS', assetType: 'CEDEAR', name,
      key: `BCBA:${symbol}:ARS:CEDEAR`, spread: 0.004,
      underlying: byTicker.get(of), ratio, vol: byTicker.get(of).vol,
    });
  }
  return list;
}

export const INSTRUMENTS = buildInstruments();

// Instruments by "MARKET:TICKER", the symbol form the watcher asks with.
const BY_SYMBOL = new Map();
for (const instrument of INSTRUMENTS) {
  const symbol = `${instrument.market}:${instrument.symbol}`;
  BY_SYMBOL.set(symbol, [...(BY_SYMBOL.get(symbol) ?? []), instrument]);
}

export function instrumentsOf(symbol) {
  return BY_SYMBOL.get(symbol) ?? [];
}

export function instrument(market, symbol, currency) {
  return instrumentsOf(`${market}:${symbol}`).find((i) => i.currency === currency);
}

// Trading sessions

const zoneFormat = new Intl.DateTimeFormat('en-US', {
  timeZone: 'America/New_York', timeZoneName: 'shortOffset',
});

// Offset of New York from UTC in milliseconds at an instant ("GMT-4" gives -4 h).
function newYorkOffset(ms) {
  const part = zoneFormat.formatToParts(new Date(ms)).find((p) => p.type === 'timeZoneName');
  const match = /GMT([+-]\d+)(?::(\d+))?/.exec(part?.value ?? '');
  if (!match) return -5 * HOUR;
  const sign = match[1].startsWith('-') ? -1 : 1;
  return Number(match[1]) * HOUR + sign * Number(match[2] ?? 0) * MINUTE;
}

const BUENOS_AIRES = -3 * HOUR;

// The session of a market on the civil day that holds `ms` in the market's zone, or none
// on a weekend: { open, close } in UTC milliseconds.
function sessionOn(market, ms) {
  const ny = market !== 'BCBA';
  const offset = ny ? newYorkOffset(ms) : BUENOS_AIRES;
  const midnight = Math.floor((ms + offset) / DAY) * DAY;
  const weekday = new Date(midnight).getUTCDay();
  if (weekday === 0 || weekday === 6) return null;
  const [from, to] = ny ? [9.5 * HOUR, 16 * HOUR] : [11 * HOUR, 17 * HOUR];
  return { open: midnight + from - offset, close: midnight + to - offset };
}

// The latest session that opened at or before `ms`.
function sessionAtOrBefore(market, ms) {
  for (let day = 0; day < 10; day += 1) {
    const session = sessionOn(market, ms - day * DAY);
    if (session && session.open <= ms) return session;
  }
  return { open: ms, close: ms };
}

// The instant whose price a broker quote shows at `ms`: now during a session, else the close.
export function tradeTime(market, ms) {
  const session = sessionAtOrBefore(market, ms);
  return Math.min(ms, session.close);
}

export function marketOpen(market, ms) {
  const session = sessionAtOrBefore(market, ms);
  return ms < session.close;
}

function previousClose(market, ms) {
  const session = sessionAtOrBefore(market, ms);
  return sessionAtOrBefore(market, session.open - 1).close;
}

// Prices

// Broker quotes are refreshed every 15 seconds, crypto quotes every 10.
const BROKER_TICK = 15 * SECOND;
const CRYPTO_TICK = 10 * SECOND;

export function floorTo(ms, step) {
  return Math.floor(ms / step) * step;
}

// Price of a broker instrument at an instant, ignoring sessions.
function rawPrice(instrument, ms) {
  if (instrument.underlying) {
    return rawPrice(instrument.underlying, ms) * cclRate(ms) / instrument.ratio;
  }
  return instrument.base * Math.exp(walk(instrument.key, instrument.vol, ms));
}

function brokerPrice(instrument, ms) {
  return rawPrice(instrument, tradeTime(instrument.market, ms));
}

export function decimals(price) {
  if (price >= 1000) return 2;
  if (price >= 1) return price >= 10 ? 2 : 4;
  return 6;
}

export function fixed(value, places = decimals(value)) {
  return value.toFixed(places);
}

// A change in percent with two decimals; a change that rounds to zero is written unsigned.
export function percent(now, then) {
  const text = ((now / then - 1) * 100).toFixed(2);
  return text === '-0.00' ? '0.00' : text;
}

// An instant in RFC 3339 form, in UTC, without a zero fraction of a second.
export function iso(ms) {
  return new Date(ms).toISOString().replace('.000Z', 'Z');
}

// One broker quote as the watcher reads it. With `position` the user's return is added;
// `sides` adds the buy and sell prices the broker offers the user.
export function brokerQuote(instrument, ms, { sides = true, position = null } = {}) {
  const at = floorTo(tradeTime(instrument.market, ms), BROKER_TICK);
  const price = Number(fixed(rawPrice(instrument, at), 2));
  const close = rawPrice(instrument, previousClose(instrument.market, at));
  const session = sessionAtOrBefore(instrument.market, at);
  const elapsed = Math.max(0, Math.min(1, (at - session.open) / (session.close - session.open || 1)));
  const dailyVolume = 2e5 * (1 + 0.5 * smooth(`${instrument.key}/volume`, at / DAY)) * (1e3 / Math.sqrt(price + 1));
  const quote = {
    symbol: instrument.symbol,
    currency: instrument.currency,
    lastPrice: fixed(price, 2),
    changePercent: percent(price, close),
    volume: String(Math.round(dailyVolume * elapsed)),
  };
  if (sides) {
    quote.buyPrice = fixed(price * (1 + instrument.spread / 2), 2);
    quote.sellPrice = fixed(price * (1 - instrument.spread / 2), 2);
  }
  if (position) quote.returnPercent = percent(price, position.cost);
  Object.assign(quote, {
    market: instrument.market,
    name: instrument.name,
    assetType: instrument.assetType,
    updatedAt: iso(at),
    changePercent7d: percent(price, brokerPrice(instrument, at - 7 * DAY)),
    changePercent30d: percent(price, brokerPrice(instrument, at - 30 * DAY)),
    changePercent1y: percent(price, brokerPrice(instrument, at - YEAR)),
  });
  return quote;
}

// The last traded price of a broker instrument, rounded as its quote shows it.
export function lastPrice(instrument, ms) {
  return Number(brokerQuote(instrument, ms, { sides: false }).lastPrice);
}

export function buyPrice(instrument, ms) {
  return Number(brokerQuote(instrument, ms).buyPrice);
}

// Crypto

// [symbol, reference USD price, yearly volatility]
const CRYPTO = [
  ['BTC', 95000, 0.6], ['ETH', 3300, 0.75], ['SOL', 190, 0.9], ['USDC', 1, 0.004],
  ['USDT', 1, 0.004], ['XRP', 2.3, 0.9], ['LTC', 100, 0.7], ['LINK', 20, 0.8],
  ['DOT', 6, 0.8], ['UNI', 10, 0.9], ['PAXG', 2650, 0.15], ['TRX', 0.25, 0.6],
  ['POL', 0.45, 0.9], ['WLD', 2, 1.0],
];

export const CRYPTO_SYMBOLS = CRYPTO.map(([symbol]) => symbol);

function cryptoUsd([symbol, base, vol], ms) {
  return base * Math.exp(walk(`CRYPTO:${symbol}`, vol, ms));
}

const STABLE = new Set(['USDC', 'USDT', 'PAXG']);

// The exchange's ARS quote of every crypto asset, each priced through its legs
// (the asset against USDT, then USDT against pesos), as the crypto watchlist carries them.
export function cryptoWatchlist(ms) {
  const quotes = CRYPTO.map((asset) => {
    const [symbol] = asset;
    const legAt = (name) => floorTo(ms - (hash(`${symbol}/${name}`) % 7) * SECOND, CRYPTO_TICK);
    const pairs = symbol === 'USDT' ? ['USDT/ARS'] : [`${symbol}/USDT`, 'USDT/ARS'];
    const legs = pairs.map((pair) => ({ pair, updatedAt: iso(legAt(pair)) }));
    const at = Math.min(...pairs.map(legAt));
    const ars = cryptoUsd(asset, at) * cryptoDollar(at);
    const spread = STABLE.has(symbol) ? 0.005 : 0.0075;
    return {
      symbol,
      currency: 'ARS',
      lastPrice: fixed(ars, 2),
      changePercent24h: percent(ars, cryptoUsd(asset, at - DAY) * cryptoDollar(at - DAY)),
      volume24h: fixed(5e8 * (1 + 0.5 * smooth(`${symbol}/volume`, at / DAY)), 2),
      buyPrice: fixed(ars * (1 + spread), 2),
      sellPrice: fixed(ars * (1 - spread), 2),
      legs,
    };
  });
  return { symbols: [...CRYPTO_SYMBOLS], quotes };
}

// Market-data quotes of every crypto asset in ARS and USD, refreshed every minute.
export function cryptoSnapshot(ms) {
  const at = floorTo(ms, MINUTE);
  const updatedAt = iso(at);
  const quotes = [];
  for (const asset of CRYPTO) {
    const [symbol] = asset;
    const usd = (t) => cryptoUsd(asset, t);
    const ars = (t) => cryptoUsd(asset, t) * cryptoDollar(t);
    for (const [currency, price] of [['USD', usd], ['ARS', ars]]) {
      const now = price(at);
      quotes.push({
        symbol,
        currency,
        lastPrice: fixed(now),
        changePercent24h: percent(now, price(at - DAY)),
        changePercent7d: percent(now, price(at - 7 * DAY)),
        changePercent30d: percent(now, price(at - 30 * DAY)),
        changePercent1y: percent(now, price(at - YEAR)),
        updatedAt,
      });
    }
  }
  return { quotes };
}

// The MEP reference, taken every five minutes.
export function mepReference(ms) {
  const at = floorTo(ms, 5 * MINUTE);
  return { sellPrice: fixed(mepRate(at), 2), updatedAt: iso(at) };
}

// Today's date in Buenos Aires, as YYYY-MM-DD.
export function buenosAiresDate(ms) {
  return new Date(ms + BUENOS_AIRES).toISOString().slice(0, 10);
}

export { SECOND, MINUTE, HOUR, DAY, hash, smooth };
