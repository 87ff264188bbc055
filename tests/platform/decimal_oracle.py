#!/usr/bin/env python3
"""Writes a table of decimal cases whose expected results come from Python's decimal module.

Usage: decimal_oracle.py OUTPUT

Each line holds space-separated fields: an operation, its operands and the expected result,
"!" when the operation must fail. Operands and results are plain decimal text with their
scale, zero without a sign. The seed is fixed, so the table is the same on every build.

The scale rules of the 96-bit decimal are stated here once more, independently of the C++
code: an exact result keeps its natural scale; when that needs more than 28 places or more
than 96 bits, the result is the exact value rounded (midpoints to even) to the largest scale
that fits, and it is an overflow when not even scale 0 fits.
"""
import random
import sys
from decimal import (ROUND_CEILING, ROUND_FLOOR, ROUND_HALF_EVEN, ROUND_HALF_UP, Context,
                     Decimal, Inexact)

LIMIT = 2**96
MAX_SCALE = 28
EXACT = Context(prec=400, Emax=10**6, Emin=-10**6, traps=[])
rng = random.Random(20261218)


def plain(value):
    text = format(value, "f")
    return text[1:] if text.startswith("-") and value == 0 else text


def scale_of(value):
    return max(0, -value.as_tuple().exponent)


def mantissa_of(value):
    return abs(int(value.scaleb(scale_of(value), context=EXACT)))


def quantized(value, scale, rounding):
    return value.quantize(Decimal(1).scaleb(-scale), rounding=rounding, context=EXACT)


def fitted(exact, target):
    """The exact value at the largest scale up to target whose mantissa fits, or None."""
    for scale in range(target, -1, -1):
        candidate = quantized(exact, scale, ROUND_HALF_EVEN)
        if mantissa_of(candidate) < LIMIT:
            return candidate
    return None


def result(value):
    return "!" if value is None else plain(value)


def make(negative, mantissa, scale):
    value = Decimal(mantissa).scaleb(-scale, context=EXACT)
    return -value if negative else value


def random_mantissa():
    kind = rng.random()
    if kind < 0.05:
        return rng.choice([0, 1, 5, LIMIT - 1, LIMIT - 2, 10**28, 10**28 - 1, 2**64, 2**64 - 1])
    if kind < 0.15:
        return rng.randrange(10) * 10**rng.randrange(28)
    return rng.getrandbits(rng.randrange(1, 97))


def random_decimal():
    return make(rng.random() < 0.4, random_mantissa(), rng.randrange(MAX_SCALE + 1))


def money():
    """Amounts of the size prices, quantities and rates have."""
    return make(rng.random() < 0.3, rng.randrange(10**rng.randrange(1, 13)), rng.randrange(9))


def large():
    """Values near the top of the range, where sums and products overflow."""
    return make(rng.random() < 0.4, LIMIT - 1 - rng.getrandbits(rng.randrange(1, 95)),
                rng.randrange(3))


def operand():
    kind = rng.random()
    if kind < 0.1:
        return large()
    return money() if kind < 0.5 else random_decimal()


def midpoint(places):
    """A value exactly halfway between two neighbours at `places` places."""
    scale = rng.randrange(places + 1, MAX_SCALE + 1)
    step = 10 ** (scale - places)
    base = rng.randrange((LIMIT - step) // step)
    return make(rng.random() < 0.5, base * step + step // 2, scale)


def parse_cases(out):
    for _ in range(3000):
        sign = rng.choice(["", "", "-", "+"])
        length = rng.randrange(32) if rng.random() < 0.3 else rng.randrange(12)
        integer = "".join(rng.choice("0123456789") for _ in range(length))
        if rng.random() < 0.2:
            integer = "0" * rng.randrange(1, 4) + integer
        fraction = None
        if rng.random() < 0.7:
            length = rng.randrange(34) if rng.random() < 0.3 else rng.randrange(12)
            fraction = "".join(rng.choice("0123456789") for _ in range(length))
            if rng.random() < 0.3:
                fraction += "0" * rng.randrange(1, 8)
        exponent = ""
        if rng.random() < 0.35:
            exponent = rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randrange(45))
        if not integer and not fraction:
            integer = str(rng.randrange(10))
        text = sign + integer + ("" if fraction is None else "." + fraction) + exponent
        out.append(f"parse {text} {result(expected_parse(text))}")


def expected_parse(text):
    value = Decimal(text)
    written = -value.as_tuple().exponent
    if value == 0:
        return make(False, 0, min(max(written, 0), MAX_SCALE))
    minimal = -value.normalize(context=EXACT).as_tuple().exponent
    if minimal > MAX_SCALE:
        return None
    low = max(minimal, 0)
    high = max(low, min(written, MAX_SCALE))
    for scale in range(high, low - 1, -1):
        if mantissa_of(quantized(value, scale, ROUND_HALF_EVEN)) < LIMIT:
            return quantized(value, scale, ROUND_HALF_EVEN)
    return None


def arithmetic_cases(out):
    for _ in range(4000):
        a, b = operand(), operand()
        if rng.random() < 0.1 and scale_of(a) + 2 <= MAX_SCALE:
            # the same value or its opposite with more places
            digits = rng.randrange(3)
            b = make(rng.random() < 0.5, mantissa_of(a) * 10**digits, scale_of(a) + digits)
            if mantissa_of(b) >= LIMIT:
                b = -a
        out.append(f"compare {plain(a)} {plain(b)} {(a > b) - (a < b)}")
        target = max(scale_of(a), scale_of(b))
        out.append(f"add {plain(a)} {plain(b)} {result(fitted(EXACT.add(a, b), target))}")
        out.append(f"subtract {plain(a)} {plain(b)} "
                   f"{result(fitted(EXACT.subtract(a, b), target))}")
        target = min(MAX_SCALE, scale_of(a) + scale_of(b))
        out.append(f"multiply {plain(a)} {plain(b)} "
                   f"{result(fitted(EXACT.multiply(a, b), target))}")
        out.append(f"divide {plain(a)} {plain(b)} {result(expected_quotient(a, b))}")


def expected_quotient(a, b):
    if b == 0:
        return None
    EXACT.clear_flags()
    quotient = EXACT.divide(a, b)
    if EXACT.flags[Inexact]:
        return fitted(quotient, MAX_SCALE)
    natural = max(0, scale_of(a) - scale_of(b))
    needed = 0 if quotient == 0 else -quotient.normalize(context=EXACT).as_tuple().exponent
    return fitted(quotient, min(MAX_SCALE, max(natural, needed)))


def rounding_cases(out):
    modes = {"away": ROUND_HALF_UP, "even": ROUND_HALF_EVEN}
    for _ in range(3000):
        places = rng.randrange(MAX_SCALE)
        a = midpoint(places) if rng.random() < 0.5 else random_decimal()
        for name, rounding in modes.items():
            rounded = a if places >= scale_of(a) else quantized(a, places, rounding)
            out.append(f"round {plain(a)} {places} {name} {plain(rounded)}")
            scale = rng.randrange(MAX_SCALE + 3)
            if scale > MAX_SCALE:
                rescaled = None
            else:
                rescaled = quantized(a, scale, rounding)
                if mantissa_of(rescaled) >= LIMIT:
                    rescaled = None
            out.append(f"rescale {plain(a)} {scale} {name} {result(rescaled)}")
        out.append(f"floor {plain(a)} {plain(quantized(a, 0, ROUND_FLOOR))}")
        out.append(f"ceiling {plain(a)} {plain(quantized(a, 0, ROUND_CEILING))}")
        normal = a.normalize(context=EXACT)
        if normal.as_tuple().exponent > 0:
            normal = quantized(normal, 0, ROUND_HALF_EVEN)
        out.append(f"normalized {plain(a)} {plain(normal)}")


def main():
    out = []
    parse_cases(out)
    arithmetic_cases(out)
    rounding_cases(out)
    with open(sys.argv[1], "w", encoding="ascii") as file:
        file.write("\n".join(out) + "\n")


main()
