// Test modes, chosen by WEZ_TEST_MODE lines of the key file: the failures the application's
// own tests drive the server into.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, connect, errorText, keyFile, keys, record, withServer } from './harness.mjs';

const withMode = (mode, variable = 'WEZ_MCP_HTTP_KEY_FILE') => keyFile(['WEZ_API_KEY=k', `WEZ_TEST_MODE=${mode}`], variable).env;

describe('test modes', { concurrency: true }, () => {
  test('hang: the call never answers while the other tools do', async () => {
    await withServer(withMode('hang:get_wez_watchlist'), async (client) => {
      await assert.rejects(
        client.callTool({ name: 'get_wez_watchlist', arguments: {} }, undefined, { timeout: 400 }),
        /timed out/i,
      );
      record(await call(client, 'get_wez_account_activity'));
    });
  });

  test('fail, unauthorized and forbidden: error results told apart by their text', async () => {
    await withServer(withMode('fail:get_crypto_watchlist,unauthorized:get_wez_account_activity,forbidden:get_wez_watchlist'), async (client) => {
      const failed = errorText(await call(client, 'get_crypto_watchlist'));
      assert.ok(failed && !/HTTP 40[13]/.test(failed));
      assert.match(errorText(await call(client, 'get_wez_account_activity')), /HTTP 401/);
      assert.match(errorText(await call(client, 'get_wez_watchlist')), /HTTP 403/);
      record(await call(client, 'get_mep_reference'));
    });
  });

  test('malformed: no structured content and a first text block that is not JSON', async () => {
    await withServer(withMode('malformed:get_crypto_market_snapshot'), async (client) => {
      const result = await call(client, 'get_crypto_market_snapshot');
      assert.ok(!result.isError && result.structuredContent === undefined);
      assert.throws(() => JSON.parse(result.content[0].text));
    });
  });

  test('exit: the server leaves in the middle of the call', async () => {
    const client = await connect(withMode('exit:get_mep_reference'));
    const closed = new Promise((resolve) => { client.onclose = resolve; });
    await assert.rejects(call(client, 'get_mep_reference'), /closed/i);
    await closed;
    await client.close();
  });

  test('a star applies to every tool, and several lines add up', async () => {
    const env = keyFile(['WEZ_API_KEY=k', 'WEZ_TEST_MODE=fail:*', 'WEZ_TEST_MODE=unauthorized:get_mep_reference']).env;
    await withServer(env, async (client) => {
      assert.match(errorText(await call(client, 'get_mep_reference')), /HTTP 401/);
      for (const tool of ['get_crypto_watchlist', 'get_wez_favorites']) {
        assert.match(errorText(await call(client, tool)), /HTTP 503/);
      }
    });
  });

  test('mismatch: answers that differ from what was asked', async () => {
    const env = withMode('mismatch:prepare_wez_purchase,mismatch:confirm_wez_purchase,mismatch:prepare_wez_favorites,mismatch:confirm_wez_favorites', 'WEZ_MCP_PURCHASES_KEY_FILE');
    await withServer(env, async (client) => {
      const order = { symbol: 'SPY', market: 'NYSE', currency: 'USD', quantity: '1', limitPrice: '600' };
      const preview = record(await call(client, 'prepare_wez_purchase', order));
      assert.equal(preview.settlementTerm, 'T2');
      const receipt = record(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true }));
      assert.equal(receipt.orderId.trim(), '');
      const plan = { listId: 'fav-1', add: [{ symbol: 'KO', market: 'NYSE' }], remove: [] };
      const changed = record(await call(client, 'prepare_wez_favorites', plan));
      assert.equal(changed.add[0].symbol, 'ko');
      assert.deepEqual(record(await call(client, 'confirm_wez_favorites', { token: changed.token, confirm: true })), { ok: true, applied: 2 });
      const empty = record(await call(client, 'prepare_wez_favorites', { name: 'Vacía', add: [], remove: [] }));
      assert.equal(empty.token, '');
    });
  });

  test('the calls log names every tool called, also those a mode answers', async () => {
    const folder = keys({ 'pet.env': [] });
    const log = folder.file('calls.log');
    const env = keyFile(['WEZ_API_KEY=k', `WEZ_TEST_CALLS=${log}`, 'WEZ_TEST_MODE=fail:get_mep_reference']).env;
    await withServer(env, async (client) => {
      await call(client, 'get_mep_reference');
      await call(client, 'get_wez_favorites');
      await call(client, 'get_mep_reference');
    });
    assert.deepEqual(readFileSync(log, 'utf8').split('\n'), ['get_mep_reference', 'get_wez_favorites', 'get_mep_reference', '']);
  });

  test('calls: each called tool is logged before it is handled, a hanging or exiting one too', async () => {
    const log = path.join(keys({}).folder, 'calls.log');
    const modes = 'WEZ_TEST_MODE=hang:get_wez_watchlist,fail:get_crypto_watchlist,exit:confirm_wez_favorites';
    const env = keyFile(['WEZ_API_KEY=k', `WEZ_TEST_CALLS=${log}`, modes], 'WEZ_MCP_FAVORITES_KEY_FILE', 'favorites.env').env;
    const client = await connect(env);
    record(await call(client, 'get_wez_favorites'));
    assert.ok(errorText(await call(client, 'get_crypto_watchlist')));
    await assert.rejects(client.callTool({ name: 'get_wez_watchlist', arguments: {} }, undefined, { timeout: 300 }), /timed out/i);
    await assert.rejects(call(client, 'confirm_wez_favorites', { token: 't', confirm: true }), /closed/i);
    await client.close();
    assert.equal(readFileSync(log, 'utf8'), 'get_wez_favorites\nget_crypto_watchlist\nget_wez_watchlist\nconfirm_wez_favorites\n');
  });

  test('calls: a relative log path is ignored', async () => {
    const env = keyFile(['WEZ_API_KEY=k', 'WEZ_TEST_CALLS=calls.log'], 'WEZ_MCP_FAVORITES_KEY_FILE', 'favorites.env').env;
    await withServer(env, async (client) => record(await call(client, 'get_wez_favorites')));
    assert.ok(!existsSync(env.WEZ_MCP_FAVORITES_KEY_FILE.replace('favorites.env', 'calls.log')));
  });

  test('the handshake can hang or fail', async () => {
    await assert.rejects(connect(withMode('hang:initialize'), { timeout: 1500 }), /timed out/i);
    await assert.rejects(connect(withMode('exit:initialize'), { timeout: 10000 }), /closed/i);
  });
});
