// The account's lasting state: favourites lists and placed orders. It lives in a JSON file
// beside the key file, shared by every server started with keys of that folder, and is read
// again on every use so that one server sees what another one wrote. Writes are atomic.

import { closeSync, fsyncSync, openSync, readFileSync, renameSync, unlinkSync, writeSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import path from 'node:path';

const STATE_LIMIT = 4 * 1024 * 1024;

export function initialState() {
  return {
    version: 1,
    favorites: [
      {
        id: 'fav-1',
        name: 'Mis favoritos',
        items: [
          { symbol: 'GGAL', market: 'BCBA' },
          { symbol: 'AAPL', market: 'NASDAQ' },
          { symbol: 'SPY', market: 'NYSE' },
        ],
      },
      {
        id: 'fav-2',
        name: 'Tecnología',
        items: [
          { symbol: 'NVDA', market: 'NASDAQ' },
          { symbol: 'MSFT', market: 'NASDAQ' },
          { symbol: 'MELI', market: 'NASDAQ' },
        ],
      },
    ],
    nextList: 3,
    orders: [],
  };
}

function validState(value) {
  return value !== null && typeof value === 'object' && value.version === 1
    && Array.isArray(value.favorites) && Array.isArray(value.orders)
    && Number.isInteger(value.nextList);
}

// A store keeps the state in a file, or in memory when it has no path.
export function openStore(file) {
  let memory = initialState();
  return {
    // The current state, or an error text when the file exists but cannot be used:
    // an unusable file is never replaced by a fresh state, so no list is lost.
    read() {
      if (file === null) return structuredClone(memory);
      let text;
      try {
        text = readFileSync(file, 'utf8');
      } catch (error) {
        if (error.code === 'ENOENT') return initialState();
        return { error: `cannot read the state file: ${error.code ?? error.message}` };
      }
      if (text.length > STATE_LIMIT) return { error: 'the state file is too large' };
      try {
        const value = JSON.parse(text);
        if (validState(value)) return value;
      } catch {
        // reported below
      }
      return { error: 'the state file is malformed' };
    },
    // Writes the state through a new sibling file renamed over the old one.
    write(state) {
      const text = `${JSON.stringify(state, null, 1)}\n`;
      if (file === null) {
        memory = structuredClone(state);
        return null;
      }
      const temporary = path.join(path.dirname(file), `.${path.basename(file)}.${randomBytes(6).toString('hex')}.tmp`);
      try {
        const fd = openSync(temporary, 'wx', 0o600);
        try {
          writeSync(fd, text);
          fsyncSync(fd);
        } finally {
          closeSync(fd);
        }
        renameSync(temporary, file);
        return null;
      } catch (error) {
        try { unlinkSync(temporary); } catch { /* never created */ }
        return `cannot write the state file: ${error.code ?? error.message}`;
      }
    },
  };
}
