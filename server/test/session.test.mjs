// The session: handshake, tool list, the credential check and the end of the process.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { call, command, connect, errorText, keyFile, keys, record, withServer } from './harness.mjs';

const TOOLS = [
  'confirm_wez_favorites', 'confirm_wez_purchase', 'get_crypto_market_snapshot',
  'get_crypto_watchlist', 'get_mep_reference', 'get_wez_account_activity',
  'get_wez_favorites', 'get_wez_watchlist', 'prepare_wez_favorites', 'prepare_wez_purchase',
];
const ACCOUNT_CALLS = [
  ['get_wez_account_activity', {}],
  ['get_wez_watchlist', { symbols: ['NYSE:SPY'] }],
  ['get_wez_favorites', {}],
  ['prepare_wez_favorites', { listId: 'fav-1', add: [], remove: [] }],
  ['confirm_wez_favorites', { token: 'x', confirm: true }],
  ['prepare_wez_purchase', { symbol: 'SPY', market: 'NYSE', currency: 'USD', quantity: '1', limitPrice: '600' }],
  ['confirm_wez_purchase', { token: 'x', confirm: true }],
];
const MARKET_CALLS = ['get_crypto_watchlist', 'get_crypto_market_snapshot', 'get_mep_reference'];

describe('session', () => {
  test('handshake and tool list need no credential', async () => {
    await withServer({}, async (client) => {
      assert.equal(client.getServerVersion().name, 'wez-market');
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((tool) => tool.name).sort(), TOOLS);
      for (const tool of tools) assert.equal(tool.inputSchema.type, 'object');
    });
  });

  test('the server ends when its standard input closes', async () => {
    const { command: program, args } = command({});
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'ignore'] });
    child.stdin.end();
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0);
  });

  test('the server ends when its standard input closes during a call that never answers', async () => {
    const folder = keyFile(['WEZ_API_KEY=k', 'WEZ_TEST_MODE=hang:get_mep_reference']);
    const { command: program, args } = command(folder.env);
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'ignore'] });
    const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', ...message })}\n`);
    send({ id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } } });
    send({ method: 'notifications/initialized' });
    send({ id: 2, method: 'tools/call', params: { name: 'get_mep_reference', arguments: {} } });
    await new Promise((resolve) => child.stdout.once('data', resolve));
    child.stdin.end();
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0);
  });

  test('the server ends quietly when its client goes while it writes a reply', async () => {
    const { command: program, args } = command({});
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => child.on('close', resolve));
    // The client's end of standard output closes first; standard input stays open, so only
    // the failed write can end the server.
    child.stdout.destroy();
    child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 't', version: '1' } } })}\n`);
    const code = await exited;
    child.stdin.destroy();
    assert.equal(stderr, '');
    assert.equal(code, 0);
  });
});

describe('credential', { concurrency: true }, () => {
  const unreadable = keys({ 'pet.env': ['WEZ_API_KEY=k'] });
  chmodSync(unreadable.file(), 0o000);
  const cases = [
    ['no credential variable', {}],
    ['an empty token', { WEZ_API_ACCESS_TOKEN: '' }],
    ['a blank token', { WEZ_API_ACCESS_TOKEN: '   ' }],
    ['a missing key file', { WEZ_MCP_HTTP_KEY_FILE: path.join(keys({}).folder, 'pet.env') }],
    ['a key file without WEZ_API_KEY', keyFile(['OTHER=1']).env],
    ['a key file with an empty WEZ_API_KEY', keyFile(['WEZ_API_KEY=']).env],
    ['a relative key file path', { WEZ_MCP_HTTP_KEY_FILE: 'pet.env' }],
    ['a folder as key file', { WEZ_MCP_FAVORITES_KEY_FILE: keys({}).folder }],
    ['a key file too large to be one', keyFile(['WEZ_API_KEY=k', `# ${'x'.repeat(70000)}`]).env],
  ];
  // root reads any file whatever its mode, so the unreadable case only holds for other users
  if (process.getuid?.() !== 0) cases.push(['an unreadable key file', { WEZ_MCP_PURCHASES_KEY_FILE: unreadable.file() }]);

  for (const [name, env] of cases) {
    test(`${name}: every account tool answers HTTP 401, market data still works`, async () => {
      await withServer(env, async (client) => {
        for (const [tool, args] of ACCOUNT_CALLS) {
          const text = errorText(await call(client, tool, args));
          assert.match(text ?? 'no error', /HTTP 401/, tool);
        }
        for (const tool of MARKET_CALLS) record(await call(client, tool));
      });
    });
  }

  const accepted = [
    ['a token', { WEZ_API_ACCESS_TOKEN: 'tok-123' }],
    ['the watcher key file', keyFile(['# WEZ key', 'WEZ_API_KEY=abc']).env],
    ['the favourites key file', keyFile(['export WEZ_API_KEY="abc"'], 'WEZ_MCP_FAVORITES_KEY_FILE', 'favorites.env').env],
    ['the purchases key file', keyFile(['WEZ_API_KEY = abc'], 'WEZ_MCP_PURCHASES_KEY_FILE', 'purchases.env').env],
  ];
  for (const [name, env] of accepted) {
    test(`${name} is accepted`, async () => {
      await withServer(env, async (client) => {
        record(await call(client, 'get_wez_account_activity'));
        record(await call(client, 'get_wez_watchlist', { symbols: ['NYSE:SPY'] }));
      });
    });
  }

  test('a key file fixed while the server runs is accepted at the next call', async () => {
    const folder = keyFile(['WEZ_API_KEY=']);
    const { writeFileSync } = await import('node:fs');
    await withServer(folder.env, async (client) => {
      assert.match(errorText(await call(client, 'get_wez_account_activity')), /HTTP 401/);
      writeFileSync(folder.file(), 'WEZ_API_KEY=now-set\n');
      record(await call(client, 'get_wez_account_activity'));
    });
  });

  test('an unknown tool is an error result', async () => {
    const client = await connect({ WEZ_API_ACCESS_TOKEN: 't' });
    try {
      assert.ok(errorText(await call(client, 'get_wez_orders')));
    } finally {
      await client.close();
    }
  });
});
