// The records of the watcher's five tools, read the way the application reads them, and the
// determinism of the simulated market.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DECIMAL, INSTANT, call, keyFile, record, withServer } from './harness.mjs';

const DECIMAL_KEYS = ['lastPrice', 'changePercent', 'changePercent24h', 'volume', 'volume24h',
  'buyPrice', 'sellPrice', 'returnPercent', 'changePercent7d', 'changePercent30d', 'changePercent1y'];

// A reference record: decimal texts are strings, the change and volume keys are not given
// together with their aliases, and it has exactly one of the two instrument forms.
function assertReference(quote, form) {
  assert.equal(typeof quote.symbol, 'string');
  assert.equal(typeof quote.currency, 'string');
  for (const key of DECIMAL_KEYS) {
    if (key in quote) assert.match(quote[key], DECIMAL, `${quote.symbol} ${key}`);
  }
  assert.ok(!('changePercent' in quote && 'changePercent24h' in quote));
  assert.ok(!('volume' in quote && 'volume24h' in quote));
  if (quote.buyPrice && quote.sellPrice) {
    assert.ok(Number(quote.buyPrice) >= Number(quote.sellPrice), `${quote.symbol} crossed`);
  }
  if (form === 'crypto') {
    assert.equal(quote.currency, 'ARS');
    assert.ok(Number(quote.buyPrice) > 0 && Number(quote.sellPrice) > 0);
    assert.ok(quote.legs.length > 0);
    for (const leg of quote.legs) assert.match(leg.updatedAt, INSTANT);
  } else {
    assert.ok(!('legs' in quote));
    assert.ok(['BCBA', 'NYSE', 'NASDAQ'].includes(quote.market));
    assert.ok(['ARS', 'USD'].includes(quote.currency));
    assert.equal(typeof quote.name, 'string');
    assert.equal(typeof quote.assetType, 'string');
    assert.match(quote.updatedAt, INSTANT);
    assert.ok(Number(quote.lastPrice) > 0);
  }
}

const key = (q) => `${q.market}:${q.symbol}:${q.currency}:${q.assetType}`;
const account = () => keyFile(['WEZ_API_KEY=k']).env;
// A key file that fixes the server's clock (a Wednesday, during both sessions).
const fixedAt = (instant) => keyFile(['WEZ_API_KEY=k', `WEZ_TEST_TIME=${instant}`]).env;

describe('records', { concurrency: true }, () => {
  test('crypto watchlist: symbols and ARS quotes with legs', async () => {
    await withServer({}, async (client) => {
      const list = record(await call(client, 'get_crypto_watchlist'));
      assert.deepEqual(Object.keys(list), ['symbols', 'quotes']);
      for (const symbol of ['BTC', 'ETH', 'USDC']) assert.ok(list.symbols.includes(symbol));
      assert.deepEqual(list.quotes.map((q) => q.symbol), list.symbols);
      for (const quote of list.quotes) assertReference(quote, 'crypto');
    });
  });

  test('broker watchlist: asked quotes, market quotes, catalog, portfolio return', async () => {
    await withServer(account(), async (client) => {
      const asked = ['NYSE:SPY', 'BCBA:GGAL', 'NASDAQ:AAPL', 'BCBA:AL30D', 'NYSE:NOPE', 'BTC'];
      const list = record(await call(client, 'get_wez_watchlist', { symbols: asked }));
      assert.deepEqual(Object.keys(list), ['catalog', 'marketQuotes', 'unavailable', 'quotes', 'portfolioReturnPercent']);
      assert.deepEqual(list.quotes.map(key), [
        'NYSE:SPY:USD:ETF', 'BCBA:GGAL:ARS:ACCION', 'NASDAQ:AAPL:USD:ACCION', 'BCBA:AL30D:USD:BONO',
      ]);
      assert.deepEqual(list.unavailable, ['NYSE:NOPE', 'BTC']);
      assert.match(list.portfolioReturnPercent, DECIMAL);
      for (const quote of [...list.quotes, ...list.marketQuotes]) assertReference(quote, 'broker');
      for (const quote of list.quotes) assert.ok(quote.buyPrice && quote.sellPrice);
      // held instruments carry the user's return
      assert.match(list.quotes[1].returnPercent, DECIMAL);
      assert.deepEqual(list.marketQuotes.map(key), list.catalog);
      assert.equal(new Set(list.catalog).size, list.catalog.length);
      const types = new Set(list.marketQuotes.map((q) => `${q.market} ${q.assetType}`));
      for (const type of ['NYSE ETF', 'NASDAQ ACCION', 'BCBA ACCION', 'BCBA CEDEAR', 'BCBA BONO']) {
        assert.ok(types.has(type), type);
      }
    });
  });

  test('a first round without symbols finds the market defaults', async () => {
    await withServer(account(), async (client) => {
      const list = record(await call(client, 'get_wez_watchlist', {}));
      assert.deepEqual(list.quotes, []);
      assert.deepEqual(list.unavailable, []);
      for (const [market, symbol] of [['NYSE', 'SPY'], ['BCBA', 'GGAL'], ['NASDAQ', 'AAPL'], ['BCBA', 'SPY']]) {
        const found = list.marketQuotes.filter((q) => q.market === market && q.symbol === symbol);
        assert.equal(found.length, 1, `${market}:${symbol}`);
        assert.ok(Number(found[0].lastPrice) > 0);
      }
    });
  });

  test('account activity: five text keys, RFC 3339 instants, newest first', async () => {
    await withServer(account(), async (client) => {
      const { events } = record(await call(client, 'get_wez_account_activity'));
      assert.ok(events.length > 0);
      for (const item of events) {
        assert.deepEqual(Object.keys(item).sort(), ['detail', 'id', 'occurredAt', 'status', 'title']);
        for (const value of Object.values(item)) assert.equal(typeof value, 'string');
        assert.match(item.occurredAt, INSTANT);
        assert.ok(item.detail.startsWith(`${item.status} · `));
      }
      const times = events.map((item) => Date.parse(item.occurredAt));
      assert.deepEqual(times, [...times].sort((a, b) => b - a));
      assert.equal(new Set(events.map((item) => item.id)).size, events.length);
    });
  });

  test('market snapshot: live ARS and USD quotes of each asset', async () => {
    await withServer({}, async (client) => {
      const { quotes } = record(await call(client, 'get_crypto_market_snapshot'));
      const now = Date.now();
      for (const symbol of ['BTC', 'ETH', 'USDC']) {
        assert.deepEqual(quotes.filter((q) => q.symbol === symbol).map((q) => q.currency).sort(), ['ARS', 'USD']);
      }
      for (const quote of quotes) {
        assert.match(quote.lastPrice, DECIMAL);
        assert.ok(Number(quote.lastPrice) > 0);
        for (const change of ['changePercent24h', 'changePercent7d', 'changePercent30d', 'changePercent1y']) {
          assert.match(quote[change], DECIMAL);
        }
        const age = now - Date.parse(quote.updatedAt);
        assert.ok(age >= -30000 && age <= 900000, `age ${age}`);
      }
    });
  });

  test('MEP reference: a usable sell price taken in the past', async () => {
    await withServer({}, async (client) => {
      const mep = record(await call(client, 'get_mep_reference'));
      assert.match(mep.sellPrice, DECIMAL);
      assert.ok(Number(mep.sellPrice) > 500);
      const age = Date.now() - Date.parse(mep.updatedAt);
      assert.ok(age >= 0 && age <= 96 * 3600 * 1000);
    });
  });
});

describe('determinism', () => {
  const everything = async (client) => [
    record(await call(client, 'get_crypto_watchlist')),
    record(await call(client, 'get_wez_watchlist', { symbols: ['NYSE:SPY', 'BCBA:GGAL'] })),
    record(await call(client, 'get_wez_account_activity')),
    record(await call(client, 'get_crypto_market_snapshot')),
    record(await call(client, 'get_mep_reference')),
  ];

  test('two servers at the same instant answer alike; a later instant moves the prices', async () => {
    const first = await withServer(fixedAt('2026-03-04T16:00:00Z'), everything);
    const second = await withServer(fixedAt('2026-03-04T16:00:00Z'), everything);
    assert.deepEqual(first, second);
    const later = await withServer(fixedAt('2026-03-04T17:00:00Z'), everything);
    const price = (answers, symbol) => answers[0].quotes.find((q) => q.symbol === symbol).lastPrice;
    assert.notEqual(price(first, 'BTC'), price(later, 'BTC'));
    assert.notEqual(first[1].quotes[0].lastPrice, later[1].quotes[0].lastPrice);
  });

  test('prices move plausibly: under 3 % a minute, and broker quotes rest outside sessions', async () => {
    const at = (instant) => withServer(fixedAt(instant), everything);
    const [a, b] = [await at('2026-03-04T16:00:00Z'), await at('2026-03-04T16:01:00Z')];
    for (let i = 0; i < a[0].quotes.length; i += 1) {
      const ratio = Number(b[0].quotes[i].lastPrice) / Number(a[0].quotes[i].lastPrice);
      assert.ok(Math.abs(ratio - 1) < 0.03, a[0].quotes[i].symbol);
    }
    // Saturday: the last close of Friday, 16:00 in New York
    const [sat, sun] = [await at('2026-03-07T15:00:00Z'), await at('2026-03-08T15:00:00Z')];
    assert.equal(sat[1].quotes[0].lastPrice, sun[1].quotes[0].lastPrice);
    assert.equal(sat[1].quotes[0].updatedAt, '2026-03-06T21:00:00Z');
    assert.notEqual(sat[0].quotes[0].lastPrice, sun[0].quotes[0].lastPrice);
  });
});
