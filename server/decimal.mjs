// Exact decimal amounts for orders: a BigInt of units and a scale (digits after the point).
// Money never goes through a binary float here.

const PLAIN = /^-?\d+(\.\d+)?$/;

// Reads plain decimal text ("1500.5", "-0.25"); null for anything else.
export function parse(text) {
  if (typeof text !== 'string' || !PLAIN.test(text)) return null;
  const negative = text.startsWith('-');
  const [whole, fraction = ''] = text.replace('-', '').split('.');
  const units = BigInt(whole + fraction);
  return { units: negative ? -units : units, scale: fraction.length };
}

export function fromNumber(value, places) {
  return parse(value.toFixed(places));
}

function align(a, b) {
  const scale = Math.max(a.scale, b.scale);
  const lift = (d) => d.units * 10n ** BigInt(scale - d.scale);
  return [lift(a), lift(b), scale];
}

export function add(a, b) {
  const [x, y, scale] = align(a, b);
  return { units: x + y, scale };
}

export function subtract(a, b) {
  const [x, y, scale] = align(a, b);
  return { units: x - y, scale };
}

export function multiply(a, b) {
  return { units: a.units * b.units, scale: a.scale + b.scale };
}

export function compare(a, b) {
  const [x, y] = align(a, b);
  return x < y ? -1 : x > y ? 1 : 0;
}

export function isZero(d) {
  return d.units === 0n;
}

export function isWhole(d) {
  return d.units % 10n ** BigInt(d.scale) === 0n;
}

// Rounds to `places` digits, midpoints away from zero.
export function round(d, places) {
  if (d.scale <= places) return rescale(d, places);
  const divisor = 10n ** BigInt(d.scale - places);
  const magnitude = d.units < 0n ? -d.units : d.units;
  let units = magnitude / divisor;
  if ((magnitude % divisor) * 2n >= divisor) units += 1n;
  return { units: d.units < 0n ? -units : units, scale: places };
}

function rescale(d, places) {
  return { units: d.units * 10n ** BigInt(places - d.scale), scale: places };
}

// Drops trailing fraction zeros: 10.500 becomes 10.5, 10.00 becomes 10.
export function normalize(d) {
  let { units, scale } = d;
  while (scale > 0 && units % 10n === 0n) {
    units /= 10n;
    scale -= 1;
  }
  return { units, scale };
}

// Plain text with the value's own scale.
export function text(d) {
  const negative = d.units < 0n;
  const digits = (negative ? -d.units : d.units).toString().padStart(d.scale + 1, '0');
  const whole = digits.slice(0, digits.length - d.scale);
  const fraction = d.scale > 0 ? `.${digits.slice(digits.length - d.scale)}` : '';
  return `${negative ? '-' : ''}${whole}${fraction}`;
}

export const ZERO = { units: 0n, scale: 0 };
