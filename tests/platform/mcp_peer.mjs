// A deliberately faulty JSON-RPC peer for the client's protocol edges that a sound server never
// shows. The mode is the first argument:
//   not-json-at-start   answers the handshake with a line that is not JSON
//   not-json-later      completes the handshake, then answers a call with a line that is not JSON
//   version:V           answers the handshake with protocol version V; calls get {"ok":true}
//   ping                before answering a call, pings the client and reports whether it answered
//   both                answers a call with structured content and a different text block
//   slow                answers the first call after 300 ms, later calls at once, each with its
//                       number and the request ids the client cancelled so far
//   handshake:LINE      answers the handshake with LINE as it stands, "$id" replaced by its id
//   reply:LINE          answers each call so, for what JSON.stringify cannot write (a repeated key)
//   quotes:N            answers each call with a crypto watchlist of N quotes as structured content
//   mute                reads the client's messages and never answers, not even the handshake
//   batch:V             agrees on protocol version V and answers each call in two batches: a
//                       ping with a notification, then a notification with the call's result,
//                       which says whether the ping was answered by a batch holding its reply
//   line:N              answers each call with a line of exactly N bytes
import { createInterface } from 'node:readline';

const mode = process.argv[2] ?? '';
const write = (message) => process.stdout.write(`${JSON.stringify(message)}\n`);
const lines = createInterface({ input: process.stdin })[Symbol.asyncIterator]();
const next = async () => {
  const { value, done } = await lines.next();
  if (done) process.exit(0);
  return JSON.parse(value);
};

// In the mode PREFIX:LINE, writes LINE for the message with this id and gives true.
const raw = (prefix, id) => {
  if (!mode.startsWith(prefix)) return false;
  process.stdout.write(`${mode.slice(prefix.length).replaceAll('$id', String(id))}\n`);
  return true;
};

if (mode === 'mute') for (;;) await next();

const init = await next();
if (mode === 'not-json-at-start') {
  process.stdout.write('this is not json\n');
} else if (!raw('handshake:', init.id)) {
  const named = ['version:', 'batch:'].find((prefix) => mode.startsWith(prefix));
  const version = named ? mode.slice(named.length) : init.params.protocolVersion;
  write({ jsonrpc: '2.0', id: init.id, result: { protocolVersion: version, capabilities: { tools: {} }, serverInfo: { name: 'peer', version: '1' } } });
}
// Written once: the cost measured with it is the client's, not this peer's.
const watchlist = mode.startsWith('quotes:') && JSON.stringify({
  structuredContent: {
    symbols: ['BTC', 'ETH'],
    quotes: Array.from({ length: Number(mode.slice(7)) }, (_, i) => ({
      symbol: `C${i}`, currency: 'ARS', buyPrice: `${1000 + i}.25`, sellPrice: `${1000 + i}.75`,
      legs: [{ updatedAt: '2026-03-02T17:05:00Z' }],
    })),
  },
});
const cancelled = [];
let calls = 0;
for (;;) {
  const message = await next();
  if (message.method === 'notifications/cancelled') cancelled.push(message.params.requestId);
  if (message.method !== 'tools/call') continue;
  calls += 1;
  if (raw('reply:', message.id)) continue;
  if (mode.startsWith('line:')) {
    const head = `{"jsonrpc":"2.0","id":${message.id},"result":{"content":[{"type":"text","text":"{}"}],"pad":"`;
    const tail = '"}}';
    const length = Number(mode.slice(5)) - head.length - tail.length;
    process.stdout.write(`${head}${'x'.repeat(length)}${tail}\n`);
    continue;
  }
  if (mode.startsWith('batch:')) {
    const note = { jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info', data: 'batch' } };
    write([{ jsonrpc: '2.0', id: 'batch-ping', method: 'ping' }, note]);
    const reply = await next();
    const answered = Array.isArray(reply) && reply.length === 1 && reply[0].id === 'batch-ping';
    const result = { content: [{ type: 'text', text: JSON.stringify({ answered }) }] };
    write([note, { jsonrpc: '2.0', id: message.id, result }]);
    continue;
  }
  if (watchlist) {
    process.stdout.write(`{"jsonrpc":"2.0","id":${message.id},"result":${watchlist}}\n`);
    continue;
  }
  if (mode === 'slow') {
    if (calls === 1) await new Promise((resolve) => setTimeout(resolve, 300));
    const record = { call: calls, cancelled };
    write({ jsonrpc: '2.0', id: message.id, result: { content: [{ type: 'text', text: JSON.stringify(record) }] } });
    continue;
  }
  if (mode === 'not-json-later') {
    process.stdout.write('{"jsonrpc": "2.0", "id": \n');
    continue;
  }
  let answered = false;
  if (mode === 'ping') {
    write({ jsonrpc: '2.0', id: 'peer-ping', method: 'ping' });
    const reply = await next();
    answered = reply.id === 'peer-ping' && JSON.stringify(reply.result) === '{}';
  }
  const record = mode === 'ping' ? { answered } : { ok: true };
  const result = mode === 'both'
    ? { structuredContent: { source: 'structured' }, content: [{ type: 'text', text: '{"source":"text"}' }] }
    : { content: [{ type: 'text', text: JSON.stringify(record) }] };
  write({ jsonrpc: '2.0', id: message.id, result });
}
