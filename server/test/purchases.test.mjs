// Buy orders: the preview with its exact costs and one-time token, the confirmation, and the
// placed order as it then shows in the account.

import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';
import { DECIMAL, call, errorText, keys, record, withServer } from './harness.mjs';

const purchasesKey = (lines = ['WEZ_API_KEY=k']) => {
  const folder = keys({ 'purchases.env': lines, 'pet.env': ['WEZ_API_KEY=k'] });
  return {
    ...folder,
    env: { WEZ_MCP_PURCHASES_KEY_FILE: folder.file('purchases.env') },
    watcher: { WEZ_MCP_HTTP_KEY_FILE: folder.file('pet.env') },
  };
};
const order = (changes = {}) => ({ symbol: 'GGAL', market: 'BCBA', currency: 'ARS', quantity: '10', limitPrice: '1500.5', ...changes });
const buenosAiresDay = () => new Date(Date.now() - 3 * 3600 * 1000).toISOString().slice(0, 10);

describe('purchases', { concurrency: true }, () => {
  test('preview: the order echoed, exact costs, today in Buenos Aires, T1, a token', async () => {
    await withServer(purchasesKey().env, async (client) => {
      const before = buenosAiresDay();
      const preview = record(await call(client, 'prepare_wez_purchase', order()));
      const after = buenosAiresDay();
      assert.deepEqual(Object.keys(preview), ['symbol', 'market', 'currency', 'quantity', 'limitPrice',
        'token', 'dueDate', 'settlementTerm', 'amount', 'commission', 'vat', 'marketFee']);
      assert.deepEqual(
        { ...preview, token: undefined, dueDate: undefined },
        { ...order(), token: undefined, dueDate: undefined, settlementTerm: 'T1', amount: '15005', commission: '75.03', vat: '15.76', marketFee: '12.00' },
      );
      assert.ok([before, after].includes(preview.dueDate), preview.dueDate);
      assert.ok(preview.token.length >= 16);
    });
  });

  test('a tiny limit price keeps its exact amount', async () => {
    await withServer(purchasesKey().env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_purchase', order({ symbol: 'AL30D', currency: 'USD', quantity: '3', limitPrice: '0.00000001' })));
      assert.equal(preview.amount, '0.00000003');
      for (const fee of ['commission', 'vat', 'marketFee']) assert.match(preview[fee], DECIMAL);
    });
  });

  test('orders the broker refuses', async () => {
    const refused = [
      ['a market in lower case', order({ market: 'bcba' })],
      ['a market with a trailing space', order({ market: 'BCBA ' })],
      ['a currency in lower case', order({ currency: 'ars' })],
      ['a currency the instrument is not quoted in', order({ currency: 'USD' })],
      ['an unknown ticker', order({ symbol: 'NOPE' })],
      ['an empty ticker', order({ symbol: '' })],
      ['a fractional quantity', order({ quantity: '10.5' })],
      ['a zero quantity', order({ quantity: '0' })],
      ['a negative quantity', order({ quantity: '-1' })],
      ['a quantity in scientific notation', order({ quantity: '1e3' })],
      ['a limit price with 9 decimals', order({ limitPrice: '0.000000001' })],
      ['a zero limit price', order({ limitPrice: '0' })],
      ['a limit price with a comma', order({ limitPrice: '1500,5' })],
      ['a number instead of a string', order({ quantity: 10 })],
      ['more than the account holds', order({ quantity: '100000', limitPrice: '1000' })],
    ];
    await withServer(purchasesKey().env, async (client) => {
      for (const [name, args] of refused) {
        assert.ok(errorText(await call(client, 'prepare_wez_purchase', args)), name);
      }
    });
  });

  test('confirm places the order once; it shows in the activity, also after a restart', async () => {
    const folder = purchasesKey();
    const orderId = await withServer(folder.env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_purchase', order({ quantity: '5.00' })));
      assert.equal(preview.quantity, '5.00');
      const receipt = record(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true }));
      assert.match(receipt.orderId, /^WEZ-\d{8}$/);
      assert.ok(errorText(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true })), 'one-time token');
      return receipt.orderId;
    });
    await withServer(folder.watcher, async (client) => {
      const { events } = record(await call(client, 'get_wez_account_activity'));
      const placed = events.find((item) => item.id === orderId);
      assert.deepEqual({ ...placed, occurredAt: undefined },
        { occurredAt: undefined, id: orderId, status: 'Pendiente', title: 'Compra de GGAL', detail: 'Pendiente · ARS' });
    });
  });

  test('placed orders spend the account\'s cash', async () => {
    await withServer(purchasesKey().env, async (client) => {
      const big = order({ symbol: 'AL30', quantity: '200', limitPrice: '100000' });
      const preview = record(await call(client, 'prepare_wez_purchase', big));
      record(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true }));
      assert.match(errorText(await call(client, 'prepare_wez_purchase', big)), /insufficient funds/);
    });
  });

  test('stale and wrong tokens are refused and place nothing', async () => {
    await withServer(purchasesKey(['WEZ_API_KEY=k', 'WEZ_TEST_TOKEN_TTL=0.3']).env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_purchase', order()));
      assert.ok(errorText(await call(client, 'confirm_wez_purchase', { token: 'not-a-token', confirm: true })));
      assert.ok(errorText(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: false })));
      assert.ok(errorText(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true })));
      await sleep(500);
      assert.match(errorText(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true })), /expired/);
      const { events } = record(await call(client, 'get_wez_account_activity'));
      assert.ok(!events.some((item) => item.id.startsWith('WEZ-')));
    });
  });
});
