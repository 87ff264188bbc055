// One-time confirmation tokens of the two-phase changes. A token lives in the memory of the
// server that issued it, for one kind of change, until it is used or its time runs out.

import { randomBytes } from 'node:crypto';
import { performance } from 'node:perf_hooks';

// Longer than the application's own limits (60 s for favourites, 55 s for purchases), so a
// confirmation it still allows is never refused here for time alone.
export const TOKEN_SECONDS = 75;
const HELD = 64;

const issued = new Map();

// A new token for `kind` carrying `payload`, valid for `seconds`.
export function issue(kind, payload, seconds = TOKEN_SECONDS) {
  const token = randomBytes(18).toString('base64url');
  issued.set(token, { kind, payload, expires: performance.now() + seconds * 1000 });
  if (issued.size > HELD) issued.delete(issued.keys().next().value);
  return token;
}

// The payload of a live token of `kind`, which is used up by this; null when the token is
// unknown, of another kind, already used or expired.
export function redeem(kind, token) {
  const entry = issued.get(token);
  if (!entry || entry.kind !== kind) return null;
  issued.delete(token);
  return performance.now() < entry.expires ? entry.payload : null;
}
