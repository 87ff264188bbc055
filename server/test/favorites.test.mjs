// Favourites lists: reading, the two-phase change with its one-time token, and the state
// file that keeps the lists across restarts.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, test } from 'node:test';
import { call, errorText, keyFile, keys, record, withServer } from './harness.mjs';

const favoritesKey = (lines = ['WEZ_API_KEY=k']) => keyFile(lines, 'WEZ_MCP_FAVORITES_KEY_FILE', 'favorites.env');
const item = (symbol, market) => ({ symbol, market });
const read = async (client) => record(await call(client, 'get_wez_favorites')).lists;

async function prepareAndConfirm(client, plan) {
  const preview = record(await call(client, 'prepare_wez_favorites', plan));
  return record(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true }));
}

describe('favourites', { concurrency: true }, () => {
  test('lists: ids, names and items of symbol and market', async () => {
    await withServer(favoritesKey().env, async (client) => {
      const lists = await read(client);
      assert.ok(lists.length >= 1);
      for (const list of lists) {
        assert.deepEqual(Object.keys(list), ['id', 'name', 'items']);
        for (const entry of list.items) assert.deepEqual(Object.keys(entry), ['symbol', 'market']);
      }
      assert.deepEqual(lists[0].items, [item('GGAL', 'BCBA'), item('AAPL', 'NASDAQ'), item('SPY', 'NYSE')]);
    });
  });

  test('a change of an existing list: preview echoes the plan, confirm applies it once', async () => {
    await withServer(favoritesKey().env, async (client) => {
      const plan = { listId: 'fav-1', add: [item('TSLA', 'NASDAQ'), item('KO', 'NYSE')], remove: [item('GGAL', 'BCBA')] };
      const preview = record(await call(client, 'prepare_wez_favorites', plan));
      assert.deepEqual(Object.keys(preview), ['token', 'listName', 'add', 'remove']);
      assert.ok(preview.token.length >= 16);
      assert.equal(preview.listName, 'Mis favoritos');
      assert.deepEqual([preview.add, preview.remove], [plan.add, plan.remove]);
      assert.deepEqual((await read(client))[0].items.length, 3, 'nothing changes before the confirmation');
      const result = record(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true }));
      assert.deepEqual(result, { ok: true, applied: 3 });
      assert.deepEqual((await read(client))[0].items,
        [item('AAPL', 'NASDAQ'), item('SPY', 'NYSE'), item('TSLA', 'NASDAQ'), item('KO', 'NYSE')]);
      const again = await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true });
      assert.match(errorText(again), /token/);
    });
  });

  test('a new list takes the trimmed name and a fresh id', async () => {
    await withServer(favoritesKey().env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_favorites', { name: ' Mi lista ', add: [item('GGAL', 'BCBA')], remove: [] }));
      assert.equal(preview.listName, 'Mi lista');
      record(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true }));
      const created = (await read(client)).at(-1);
      assert.equal(created.name, 'Mi lista');
      assert.deepEqual(created.items, [item('GGAL', 'BCBA')]);
      assert.ok(!['fav-1', 'fav-2'].includes(created.id));
    });
  });

  test('a new list\'s name holds up to 80 characters', async () => {
    await withServer(favoritesKey().env, async (client) => {
      const longest = 'ñ'.repeat(80);
      const preview = record(await call(client, 'prepare_wez_favorites', { name: ` ${longest} `, add: [], remove: [] }));
      assert.equal(preview.listName, longest);
      assert.match(errorText(await call(client, 'prepare_wez_favorites', { name: `${longest}x`, add: [], remove: [] })), /80 characters/);
    });
  });

  test('plans the broker refuses', async () => {
    const refused = [
      ['both listId and name', { listId: 'fav-1', name: 'x', add: [], remove: [] }],
      ['neither listId nor name', { add: [item('KO', 'NYSE')], remove: [] }],
      ['an unknown list', { listId: 'fav-99', add: [], remove: [] }],
      ['a blank new name', { name: '   ', add: [], remove: [] }],
      ['an unknown ticker', { listId: 'fav-1', add: [item('NOPE', 'NYSE')], remove: [] }],
      ['a ticker in lower case', { listId: 'fav-1', add: [item('tsla', 'NASDAQ')], remove: [] }],
      ['a ticker on the wrong market', { listId: 'fav-1', add: [item('GGAL', 'NYSE')], remove: [] }],
      ['another market', { listId: 'fav-1', add: [item('BTC', 'Cripto')], remove: [] }],
      ['an item already listed', { listId: 'fav-1', add: [item('GGAL', 'BCBA')], remove: [] }],
      ['removing an item not listed', { listId: 'fav-1', add: [], remove: [item('KO', 'NYSE')] }],
      ['the same item twice', { listId: 'fav-1', add: [item('KO', 'NYSE'), item('KO', 'NYSE')], remove: [] }],
      ['removing from a new list', { name: 'Nueva', add: [], remove: [item('KO', 'NYSE')] }],
      ['items that are not objects', { listId: 'fav-1', add: [['KO', 'NYSE']], remove: [] }],
    ];
    await withServer(favoritesKey().env, async (client) => {
      for (const [name, plan] of refused) {
        assert.ok(errorText(await call(client, 'prepare_wez_favorites', plan)), name);
      }
    });
  });

  test('tokens: a wrong one, confirm false and another kind are refused; the right one still works', async () => {
    await withServer(favoritesKey().env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_favorites', { listId: 'fav-2', add: [item('AMD', 'NASDAQ')], remove: [] }));
      assert.ok(errorText(await call(client, 'confirm_wez_favorites', { token: `${preview.token}x`, confirm: true })));
      assert.ok(errorText(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: false })));
      assert.ok(errorText(await call(client, 'confirm_wez_purchase', { token: preview.token, confirm: true })));
      assert.deepEqual(record(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true })), { ok: true, applied: 1 });
    });
  });

  test('an expired token is refused and changes nothing', async () => {
    await withServer(favoritesKey(['WEZ_API_KEY=k', 'WEZ_TEST_TOKEN_TTL=0.3']).env, async (client) => {
      const preview = record(await call(client, 'prepare_wez_favorites', { listId: 'fav-1', add: [item('KO', 'NYSE')], remove: [] }));
      await sleep(500);
      assert.match(errorText(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true })), /expired/);
      assert.equal((await read(client))[0].items.length, 3);
    });
  });

  test('a token of another server process is refused', async () => {
    const folder = favoritesKey();
    const preview = await withServer(folder.env, async (client) => record(await call(client, 'prepare_wez_favorites', { listId: 'fav-1', add: [item('KO', 'NYSE')], remove: [] })));
    await withServer(folder.env, async (client) => {
      assert.ok(errorText(await call(client, 'confirm_wez_favorites', { token: preview.token, confirm: true })));
    });
  });

  test('a change that no longer applies at confirmation is refused', async () => {
    const folder = favoritesKey();
    await withServer(folder.env, async (first) => {
      const plan = { listId: 'fav-1', add: [item('KO', 'NYSE')], remove: [] };
      const stale = record(await call(first, 'prepare_wez_favorites', plan));
      await withServer(folder.env, (second) => prepareAndConfirm(second, plan));
      assert.match(errorText(await call(first, 'confirm_wez_favorites', { token: stale.token, confirm: true })), /already in/);
    });
  });
});

describe('favourites state', { concurrency: true }, () => {
  test('changes persist beside the key file and are shared by the folder\'s keys', async () => {
    const folder = keys({ 'favorites.env': ['WEZ_API_KEY=k'], 'pet.env': ['WEZ_API_KEY=k'] });
    const env = { WEZ_MCP_FAVORITES_KEY_FILE: folder.file('favorites.env') };
    await withServer(env, (client) => prepareAndConfirm(client, { name: 'Bonos', add: [item('AL30', 'BCBA')], remove: [] }));
    const file = path.join(folder.folder, 'market-state.json');
    assert.ok(existsSync(file));
    assert.deepEqual(readdirSync(folder.folder).sort(), ['favorites.env', 'market-state.json', 'pet.env'], 'no temporary file is left');
    const names = await withServer(env, async (client) => (await read(client)).map((list) => list.name));
    assert.deepEqual(names, ['Mis favoritos', 'Tecnología', 'Bonos']);
    const fromWatcherKey = await withServer({ WEZ_MCP_HTTP_KEY_FILE: folder.file('pet.env') }, read);
    assert.equal(fromWatcherKey.at(-1).name, 'Bonos');
  });

  test('with a token the lists live in memory for the life of the server', async () => {
    const env = { WEZ_API_ACCESS_TOKEN: 'tok' };
    await withServer(env, async (client) => {
      await prepareAndConfirm(client, { name: 'Temporal', add: [], remove: [] });
      assert.equal((await read(client)).at(-1).name, 'Temporal');
    });
    assert.equal((await withServer(env, read)).length, 2);
  });

  test('an unusable state file is reported and never replaced', async () => {
    const folder = favoritesKey();
    const file = path.join(folder.folder, 'market-state.json');
    writeFileSync(file, '{"version": 1, "favorites": [');
    await withServer(folder.env, async (client) => {
      assert.match(errorText(await call(client, 'get_wez_favorites')), /state file/);
      assert.ok(errorText(await call(client, 'prepare_wez_favorites', { name: 'x', add: [], remove: [] })));
    });
    assert.equal(readFileSync(file, 'utf8'), '{"version": 1, "favorites": [');
  });
});
