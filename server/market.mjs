// WEZ Pet's local MCP server: a simulated broker and market served over standard input and
// output. The application starts it with an environment holding only PATH and one credential
// variable; it ends when its standard input or its standard output closes.

import { appendFileSync } from 'node:fs';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { z } from 'zod';
import { readAccess, statePath } from './access.mjs';
import { activity, brokerWatchlist } from './account.mjs';
import * as favorites from './favorites.mjs';
import * as purchases from './purchases.mjs';
import { openStore } from './ledger.mjs';
import { cryptoSnapshot, cryptoWatchlist, mepReference } from './simulation.mjs';

const UNAUTHORIZED = 'HTTP 401 Unauthorized: the WEZ credential is missing, unreadable or empty';
const FORBIDDEN = 'HTTP 403 Forbidden: the WEZ credential may not use this tool';
const UNAVAILABLE = 'HTTP 503 Service Unavailable: the broker did not answer';

function failure(text) {
  return { content: [{ type: 'text', text }], isError: true };
}

function success(record) {
  return { content: [{ type: 'text', text: JSON.stringify(record) }], structuredContent: record };
}

// One store per state file for the life of the process; the memory store serves a token.
const stores = new Map();
function storeFor(access) {
  const file = statePath(access);
  if (!stores.has(file)) stores.set(file, openStore(file));
  return stores.get(file);
}

// What a tool handler gets besides its arguments.
function context(access, mode) {
  return {
    access,
    now: access.clock ?? Date.now(),
    store: storeFor(access),
    mismatch: mode === 'mismatch',
    tokenSeconds: access.tokenSeconds,
  };
}

// Registers a tool whose handler returns { value } or { error }. The key file is read anew
// on every call, so a credential fixed while the server runs is taken at the next call.
// Market data needs no credential; the broker's account tools do.
function register(server, name, { description, input = {}, account = true }, handler) {
  server.registerTool(name, { description, inputSchema: input }, async (args) => {
    const access = readAccess();
    if (access.callsLog) appendFileSync(access.callsLog, `${name}\n`);
    const mode = access.modes.get(name) ?? access.modes.get('*');
    if (mode === 'exit') process.exit(3);
    if (mode === 'hang') return new Promise(() => {});
    if (mode === 'unauthorized') return failure(UNAUTHORIZED);
    if (mode === 'forbidden') return failure(FORBIDDEN);
    if (mode === 'fail') return failure(UNAVAILABLE);
    if (account && !access.valid) return failure(UNAUTHORIZED);
    const outcome = await handler(args, context(access, mode));
    if (outcome.error !== undefined) return failure(outcome.error);
    if (mode === 'malformed') return { content: [{ type: 'text', text: '{"quotes": [' }] };
    return success(outcome.value);
  });
}

// Reads the state or gives the error outcome of an unusable state file.
function withState(ctx, use) {
  const state = ctx.store.read();
  if (state.error !== undefined) return { error: state.error };
  return use(state);
}

// Runs a change on the state and stores the state it returns before answering.
function change(ctx, apply) {
  return withState(ctx, (state) => {
    const outcome = apply(state);
    if (outcome.error !== undefined) return outcome;
    const failed = ctx.store.write(outcome.state);
    return failed ? { error: failed } : { value: outcome.value };
  });
}

const item = z.object({ symbol: z.string(), market: z.string() });
const confirmation = { token: z.string(), confirm: z.boolean() };

function buildServer() {
  const server = new McpServer({ name: 'wez-market', version: '1.0.0' });

  register(server, 'get_crypto_watchlist', {
    description: 'Crypto assets quoted in pesos by the exchange, with their legs.',
    account: false,
  }, (_args, ctx) => ({ value: cryptoWatchlist(ctx.now) }));

  register(server, 'get_wez_account_activity', {
    description: 'Recent movements of the WEZ account, newest first.',
  }, (_args, ctx) => withState(ctx, (state) => ({ value: activity(state, ctx.now) })));

  register(server, 'get_wez_watchlist', {
    description: 'Broker quotes of the given "MARKET:TICKER" symbols, the market quotes and the catalog.',
    input: { symbols: z.array(z.string()).max(200).optional() },
  }, ({ symbols = [] }, ctx) => withState(ctx, (state) => ({
    value: brokerWatchlist(state, symbols, ctx.now),
  })));

  register(server, 'get_crypto_market_snapshot', {
    description: 'Market quotes of crypto assets in ARS and USD.',
    account: false,
  }, (_args, ctx) => ({ value: cryptoSnapshot(ctx.now) }));

  register(server, 'get_mep_reference', {
    description: 'The MEP dollar rate in pesos per dollar.',
    account: false,
  }, (_args, ctx) => ({ value: mepReference(ctx.now) }));

  register(server, 'get_wez_favorites', {
    description: 'Every favourites list of the account.',
  }, (_args, ctx) => withState(ctx, (state) => ({ value: favorites.lists(state) })));

  register(server, 'prepare_wez_favorites', {
    description: 'Prepares a change of one favourites list (listId) or a new list (name); answers a preview with a one-time token.',
    input: {
      listId: z.string().optional(),
      name: z.string().optional(),
      add: z.array(item).max(100),
      remove: z.array(item).max(100),
    },
  }, (args, ctx) => withState(ctx, (state) => favorites.prepare(state, args, ctx)));

  register(server, 'confirm_wez_favorites', {
    description: 'Applies the prepared favourites change of the token.',
    input: confirmation,
  }, (args, ctx) => change(ctx, (state) => favorites.confirm(state, args, ctx)));

  register(server, 'prepare_wez_purchase', {
    description: 'Prices a limit buy order; answers a preview with the costs and a one-time token.',
    input: {
      symbol: z.string(),
      market: z.string(),
      currency: z.string(),
      quantity: z.string(),
      limitPrice: z.string(),
    },
  }, (args, ctx) => withState(ctx, (state) => purchases.prepare(state, args, ctx)));

  register(server, 'confirm_wez_purchase', {
    description: 'Places the previewed order of the token.',
    input: confirmation,
  }, (args, ctx) => change(ctx, (state) => purchases.confirm(state, args, ctx)));

  return server;
}

async function main() {
  // The session ends with standard input, also while a call is still running.
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('close', () => process.exit(0));
  // A client that has gone while a reply was being written leaves nobody to answer either.
  process.stdout.on('error', (error) => {
    if (error.code !== 'EPIPE') throw error;
    process.exit(0);
  });
  const startup = readAccess().modes.get('initialize');
  if (startup === 'exit') process.exit(3);
  if (startup === 'hang') {
    process.stdin.resume();
    return;
  }
  await buildServer().connect(new StdioServerTransport());
}

main().catch((error) => {
  process.stderr.write(`market.mjs: ${error.message}\n`);
  process.exit(1);
});
