// Buy orders in two phases: a preview with the broker's costs and a one-time token, then the
// confirmation that places exactly the previewed order. Amounts are exact decimals.

import { randomInt } from 'node:crypto';
import * as decimal from './decimal.mjs';
import { buenosAiresDate, instrument, iso } from './simulation.mjs';
import { issue, redeem } from './tokens.mjs';

// Cash the account starts with, per currency; placed orders spend it.
const OPENING_CASH = { ARS: '25000000.00', USD: '20000.00' };
const COMMISSION = decimal.parse('0.005');
const VAT = decimal.parse('0.21');
const MARKET_FEE = decimal.parse('0.0008');
const QUANTITY_LIMIT = decimal.parse('1000000');

// Cash still available in a currency after the orders placed so far.
function available(state, currency) {
  let cash = decimal.parse(OPENING_CASH[currency]);
  for (const order of state.orders) {
    if (order.currency === currency) cash = decimal.subtract(cash, decimal.parse(order.total));
  }
  return cash;
}

// The order's instrument and costs, or an error text.
function price(state, order) {
  if (!['BCBA', 'NYSE', 'NASDAQ'].includes(order.market)) return { error: `unknown market ${order.market}` };
  if (!['ARS', 'USD'].includes(order.currency)) return { error: `unknown currency ${order.currency}` };
  if (!instrument(order.market, order.symbol, order.currency)) return { error: `the broker does not list ${order.market}:${order.symbol} in ${order.currency}` };
  const quantity = decimal.parse(order.quantity);
  const limit = decimal.parse(order.limitPrice);
  if (!quantity || decimal.compare(quantity, decimal.ZERO) <= 0 || !decimal.isWhole(quantity)) {
    return { error: 'the quantity must be a whole number of units greater than zero' };
  }
  if (decimal.compare(quantity, QUANTITY_LIMIT) > 0) return { error: 'the quantity is above the broker limit' };
  if (!limit || decimal.compare(limit, decimal.ZERO) <= 0 || limit.scale > 8) {
    return { error: 'the limit price must be greater than zero with at most 8 decimals' };
  }
  const amount = decimal.normalize(decimal.multiply(quantity, limit));
  const commission = decimal.round(decimal.multiply(amount, COMMISSION), 2);
  const vat = decimal.round(decimal.multiply(commission, VAT), 2);
  const marketFee = decimal.round(decimal.multiply(amount, MARKET_FEE), 2);
  const total = [commission, vat, marketFee].reduce(decimal.add, amount);
  const cash = available(state, order.currency);
  if (decimal.compare(total, cash) > 0) {
    return { error: `insufficient funds: the order needs ${decimal.text(total)} ${order.currency}, ${decimal.text(cash)} available` };
  }
  return { amount, commission, vat, marketFee, total };
}

const fields = ({ symbol, market, currency, quantity, limitPrice }) => ({ symbol, market, currency, quantity, limitPrice });

export function prepare(state, args, { now, mismatch, tokenSeconds }) {
  const order = fields(args);
  const costs = price(state, order);
  if (costs.error) return costs;
  const dueDate = buenosAiresDate(now);
  return {
    value: {
      ...order,
      token: issue('purchase', { order, dueDate }, tokenSeconds ?? undefined),
      dueDate,
      settlementTerm: mismatch ? 'T2' : 'T1',
      amount: decimal.text(costs.amount),
      commission: decimal.text(costs.commission),
      vat: decimal.text(costs.vat),
      marketFee: decimal.text(costs.marketFee),
    },
  };
}

// Places a prepared order: returns the new state and the receipt, or an error text.
export function confirm(state, { token, confirm: confirmed }, { now, mismatch }) {
  if (confirmed !== true) return { error: 'the order is placed only with confirm set to true' };
  const prepared = redeem('purchase', token);
  if (!prepared) return { error: 'the confirmation token is unknown, already used or expired' };
  if (prepared.dueDate !== buenosAiresDate(now)) return { error: 'the preview was for another day' };
  const costs = price(state, prepared.order);
  if (costs.error) return costs;
  let orderId;
  do {
    orderId = `WEZ-${String(randomInt(1e8)).padStart(8, '0')}`;
  } while (state.orders.some((order) => order.orderId === orderId));
  const next = structuredClone(state);
  next.orders.push({
    orderId,
    ...prepared.order,
    amount: decimal.text(costs.amount),
    total: decimal.text(costs.total),
    placedAt: iso(now),
  });
  return { state: next, value: { orderId: mismatch ? '   ' : orderId } };
}
