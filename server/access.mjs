// The one credential the application hands the server, and what its key file says.
// A key file holds KEY=VALUE lines; WEZ_API_KEY is the broker key, and the WEZ_TEST_* lines
// choose the behaviours that the application's tests drive the server into.

import { readFileSync } from 'node:fs';
import path from 'node:path';

// Key-file variables first: a key file also locates the state file.
const KEY_FILE_VARIABLES = [
  'WEZ_MCP_PURCHASES_KEY_FILE',
  'WEZ_MCP_FAVORITES_KEY_FILE',
  'WEZ_MCP_HTTP_KEY_FILE',
];
const TOKEN_VARIABLE = 'WEZ_API_ACCESS_TOKEN';
const KEY_FILE_LIMIT = 64 * 1024;

// Reads KEY=VALUE lines; blank lines and lines starting with '#' are skipped, an optional
// "export " prefix and matching quotes around the value are dropped.
export function parseKeyFile(text) {
  const entries = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const match = /^(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.*)$/.exec(line);
    if (!match) continue;
    let value = match[2];
    if (value.length >= 2 && /^(['"]).*\1$/.test(value)) value = value.slice(1, -1);
    entries.push([match[1], value]);
  }
  return entries;
}

// Test modes: "mode:tool" entries of WEZ_TEST_MODE lines, comma-separated, "*" for every tool.
const MODES = new Set(['hang', 'fail', 'unauthorized', 'forbidden', 'malformed', 'exit', 'mismatch']);

function parseModes(values) {
  const modes = new Map();
  for (const value of values) {
    for (const entry of value.split(',')) {
      const [mode, tool] = entry.trim().split(':');
      if (MODES.has(mode) && tool) modes.set(tool, mode);
    }
  }
  return modes;
}

// What the server was handed, read from its environment (and the key file, when it has one):
// { kind: 'none' | 'token' | 'keyfile', valid, keyFile, modes, clock, tokenSeconds, callsLog }
export function readAccess(env = process.env) {
  const variable = KEY_FILE_VARIABLES.find((name) => env[name] !== undefined);
  const access = { kind: 'none', valid: false, keyFile: null, modes: new Map(), clock: null, tokenSeconds: null, callsLog: null };
  if (variable !== undefined) {
    access.kind = 'keyfile';
    access.keyFile = env[variable];
    let entries;
    try {
      if (!path.isAbsolute(access.keyFile)) throw new Error('relative key file path');
      const text = readFileSync(access.keyFile, 'utf8');
      if (text.length > KEY_FILE_LIMIT) throw new Error('key file too large');
      entries = parseKeyFile(text);
    } catch {
      return access;
    }
    const values = (name) => entries.filter(([key]) => key === name).map(([, value]) => value);
    access.valid = values('WEZ_API_KEY').some((value) => value.trim() !== '');
    access.modes = parseModes(values('WEZ_TEST_MODE'));
    const clock = Date.parse(values('WEZ_TEST_TIME').at(-1) ?? '');
    access.clock = Number.isFinite(clock) ? clock : null;
    const seconds = Number(values('WEZ_TEST_TOKEN_TTL').at(-1));
    access.tokenSeconds = Number.isFinite(seconds) && seconds > 0 ? seconds : null;
    const log = values('WEZ_TEST_CALLS').at(-1);
    access.callsLog = log && path.isAbsolute(log) ? log : null;
    return access;
  }
  if (env[TOKEN_VARIABLE] !== undefined) {
    access.kind = 'token';
    access.valid = env[TOKEN_VARIABLE].trim() !== '';
  }
  return access;
}

// The state file lies beside the key file; without a key file the state stays in memory.
export function statePath(access) {
  if (access.kind !== 'keyfile' || !access.valid) return null;
  return path.join(path.dirname(access.keyFile), 'market-state.json');
}
