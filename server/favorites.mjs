// The broker's favourites lists: reading them, and changing one in two phases (a preview with
// a one-time token, then the confirmation that applies exactly the previewed change).

import { instrumentsOf } from './simulation.mjs';
import { issue, redeem } from './tokens.mjs';

const MARKETS = new Set(['BCBA', 'NYSE', 'NASDAQ']);
const NAME_LIMIT = 80;
const ITEM_LIMIT = 100;

const same = (a, b) => a.symbol === b.symbol && a.market === b.market;
const label = (item) => `${item.market}:${item.symbol}`;

export function lists(state) {
  return { lists: state.favorites };
}

// The list a plan changes and the name it will have, or an error text. Checked when the
// change is prepared and again when it is confirmed, since the lists may change in between.
function check(state, plan) {
  const { listId, name, add, remove } = plan;
  if ((listId === undefined) === (name === undefined)) return { error: 'give either listId or name' };
  let list = null;
  let listName;
  if (listId !== undefined) {
    list = state.favorites.find((candidate) => candidate.id === listId);
    if (!list) return { error: `no favourites list has the id ${listId}` };
    listName = list.name;
  } else {
    listName = name.trim();
    if (listName === '') return { error: 'the new list needs a name' };
    if ([...listName].length > NAME_LIMIT) return { error: `a list name has at most ${NAME_LIMIT} characters` };
    if (remove.length > 0) return { error: 'a new list has nothing to remove' };
  }
  const items = list?.items ?? [];
  for (const [index, item] of [...add, ...remove].entries()) {
    if (!MARKETS.has(item.market)) return { error: `unknown market ${item.market}` };
    if (instrumentsOf(label(item)).length === 0) return { error: `the broker does not list ${label(item)}` };
    const group = index < add.length ? add : remove;
    if (group.filter((other) => same(other, item)).length > 1) return { error: `${label(item)} is given twice` };
  }
  for (const item of add) {
    if (items.some((held) => same(held, item))) return { error: `${label(item)} is already in ${listName}` };
    if (remove.some((other) => same(other, item))) return { error: `${label(item)} is both added and removed` };
  }
  for (const item of remove) {
    if (!items.some((held) => same(held, item))) return { error: `${label(item)} is not in ${listName}` };
  }
  if (items.length + add.length - remove.length > ITEM_LIMIT) return { error: `a list holds at most ${ITEM_LIMIT} items` };
  return { list, listName };
}

const plain = (items) => items.map(({ symbol, market }) => ({ symbol, market }));

export function prepare(state, args, { mismatch, tokenSeconds }) {
  const plan = { listId: args.listId, name: args.name, add: plain(args.add), remove: plain(args.remove) };
  const checked = check(state, plan);
  if (checked.error) return checked;
  const preview = {
    token: issue('favorites', plan, tokenSeconds ?? undefined),
    listName: checked.listName,
    add: structuredClone(plan.add),
    remove: structuredClone(plan.remove),
  };
  if (mismatch) {
    // A preview that differs from the plan: one symbol in lower case, or no token at all.
    const first = preview.add[0] ?? preview.remove[0];
    if (first) first.symbol = first.symbol.toLowerCase();
    else preview.token = '';
  }
  return { value: preview };
}

// Applies a prepared change: returns the new state and the result, or an error text.
export function confirm(state, { token, confirm: confirmed }, { mismatch }) {
  if (confirmed !== true) return { error: 'the change is applied only with confirm set to true' };
  const plan = redeem('favorites', token);
  if (!plan) return { error: 'the confirmation token is unknown, already used or expired' };
  const checked = check(state, plan);
  if (checked.error) return checked;
  const next = structuredClone(state);
  if (checked.list) {
    const list = next.favorites.find((candidate) => candidate.id === checked.list.id);
    list.items = list.items.filter((held) => !plan.remove.some((item) => same(held, item)));
    list.items.push(...plan.add);
  } else {
    next.favorites.push({ id: `fav-${next.nextList}`, name: checked.listName, items: plan.add });
    next.nextList += 1;
  }
  const applied = plan.add.length + plan.remove.length;
  return { state: next, value: { ok: true, applied: mismatch ? applied + 1 : applied } };
}
