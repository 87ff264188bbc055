// Starts market.mjs the way the application does (a cleared environment holding PATH and one
// credential variable) and talks to it with the MCP SDK's client. By default the server of
// this source folder runs; CTest points WEZ_MARKET_SCRIPT and WEZ_MARKET_NODE at the bundle.

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export const script = process.env.WEZ_MARKET_SCRIPT
  ?? fileURLToPath(new URL('../market.mjs', import.meta.url));
export const node = process.env.WEZ_MARKET_NODE ?? process.execPath;
const PATH = process.env.PATH ?? '/usr/bin:/bin';

// The command that starts the server with nothing but PATH and `env` in its environment
// (the SDK's transport would otherwise add HOME, USER and the like).
export function command(env = {}) {
  const pairs = Object.entries({ PATH, ...env }).map(([key, value]) => `${key}=${value}`);
  return { command: '/usr/bin/env', args: ['-i', ...pairs, node, script] };
}

// An open client session with a server started with `env`; `timeout` limits the handshake.
export async function connect(env = {}, { timeout } = {}) {
  const transport = new StdioClientTransport({ ...command(env), stderr: 'pipe' });
  const client = new Client({ name: 'market-test', version: '1.0.0' });
  try {
    await client.connect(transport, timeout ? { timeout } : undefined);
  } catch (error) {
    await client.close();
    throw error;
  }
  return client;
}

// Runs `use` with a session and closes it afterwards, also when `use` throws.
export async function withServer(env, use) {
  const client = await connect(env);
  try {
    return await use(client);
  } finally {
    await client.close();
  }
}

// A new folder holding key files: keys({ 'pet.env': ['WEZ_API_KEY=k'] }) writes each file
// from its lines and returns the folder with a path helper. Folders go when the tests end.
const folders = [];
process.on('exit', () => {
  for (const folder of folders) {
    try {
      rmSync(folder, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      // a folder left in the temporary directory harms no later run
    }
  }
});

export function keys(files = { 'pet.env': ['WEZ_API_KEY=test-key'] }) {
  const folder = mkdtempSync(path.join(tmpdir(), 'wez-market-'));
  folders.push(folder);
  for (const [name, lines] of Object.entries(files)) {
    writeFileSync(path.join(folder, name), `${lines.join('\n')}\n`, { mode: 0o600 });
  }
  return { folder, file: (name = 'pet.env') => path.join(folder, name) };
}

// A key folder with one file and the environment variable that hands it to the server.
export function keyFile(lines, variable = 'WEZ_MCP_HTTP_KEY_FILE', name = 'pet.env') {
  const folder = keys({ [name]: lines });
  return { ...folder, env: { [variable]: folder.file(name) } };
}

export async function call(client, name, args = {}) {
  return client.callTool({ name, arguments: args });
}

// The record of a successful result: its structured content, which must equal the JSON of
// its first text block, since the application may read either.
export function record(result) {
  if (result.isError) throw new Error(`tool failed: ${result.content?.[0]?.text}`);
  const text = JSON.parse(result.content[0].text);
  if (JSON.stringify(text) !== JSON.stringify(result.structuredContent)) {
    throw new Error('structured content and text block differ');
  }
  return result.structuredContent;
}

export function errorText(result) {
  return result.isError ? result.content.map((block) => block.text).join('\n') : null;
}

export const DECIMAL = /^-?\d+(\.\d+)?$/;
export const INSTANT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;
