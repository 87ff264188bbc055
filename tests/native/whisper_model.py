#!/usr/bin/env python3
"""Writes a whisper.cpp model file of random weights: the real file layout and tensor set, with
made-up sizes. It decodes nonsense, which is all a test of the tool's plumbing needs.

usage: whisper_model.py OUTPUT [STATE [LAYERS [TEXT_CONTEXT]]]
  64 and 4 give about 8 MB; 768, 12 and 448 the size of the small model. WHISPER_MODEL_SEED
  picks other weights (the default's nonsense is short).
"""
import os
import random
import struct
import sys
from array import array

# Half-precision weights straight from random bytes: the high byte of each keeps its sign and
# top mantissa bits and gets an exponent that makes the value small (about 0.001 to 0.03), so
# there is no infinity or NaN among them.
SMALL_HIGH_BYTE = bytes((b & 0x83) | ((8 + ((b >> 2) & 3)) << 2) for b in range(256))


def half_precision(rng, count):
    data = bytearray(rng.randbytes(2 * count))
    data[1::2] = data[1::2].translate(SMALL_HIGH_BYTE)
    return data

N_VOCAB = 51865  # the multilingual vocabulary: Spanish can be asked for
AUDIO_CTX, MELS, FFT = 1500, 80, 201


def main():
    output = sys.argv[1]
    state = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    layers = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    # A short text context keeps the nonsense short: the decoder stops at half of it.
    text_ctx = int(sys.argv[4]) if len(sys.argv) > 4 else 32
    heads = max(1, state // 64)
    rng = random.Random(int(os.environ.get("WHISPER_MODEL_SEED", "4")))

    def values(count, scale):
        return [rng.uniform(-scale, scale) for _ in range(count)]

    with open(output + ".partial", "wb") as out:
        out.write(struct.pack("<I", 0x67676D6C))
        out.write(struct.pack("<11i", N_VOCAB, AUDIO_CTX, state, heads, layers, text_ctx, state, heads, layers, MELS, 1))
        out.write(struct.pack("<2i", MELS, FFT))
        array("f", [abs(v) for v in values(MELS * FFT, 0.01)]).tofile(out)
        # Every byte is a token, so any prompt splits into tokens; the rest are Spanish syllables.
        syllables = ["pa", "sa", "lis", "ta", "mi", "a", "bri", " ", "u", "sa"]
        tokens = [bytes([b]) for b in range(256)]
        while len(tokens) < 50257:
            n = len(tokens)
            tokens.append(f" {syllables[n % 10]}{syllables[(n // 10) % 10]}{n}".encode())
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<I", len(token)) + token)

        def tensor(name, shape, f16, scale=0.05):
            count = 1
            for n in shape:
                count *= n
            encoded = name.encode()
            out.write(struct.pack("<3i", len(shape), len(encoded), 1 if f16 else 0))
            out.write(struct.pack(f"<{len(shape)}i", *shape) + encoded)
            if f16:
                out.write(half_precision(rng, count))
            else:
                array("f", values(count, scale)).tofile(out)

        def block(prefix, cross):
            tensor(prefix + "mlp_ln.weight", [state], False)
            tensor(prefix + "mlp_ln.bias", [state], False)
            tensor(prefix + "mlp.0.weight", [state, 4 * state], True)
            tensor(prefix + "mlp.0.bias", [4 * state], False)
            tensor(prefix + "mlp.2.weight", [4 * state, state], True)
            tensor(prefix + "mlp.2.bias", [state], False)
            for attention in ["attn"] + (["cross_attn"] if cross else []):
                tensor(f"{prefix}{attention}_ln.weight", [state], False)
                tensor(f"{prefix}{attention}_ln.bias", [state], False)
                tensor(f"{prefix}{attention}.query.weight", [state, state], True)
                tensor(f"{prefix}{attention}.query.bias", [state], False)
                tensor(f"{prefix}{attention}.key.weight", [state, state], True)
                tensor(f"{prefix}{attention}.value.weight", [state, state], True)
                tensor(f"{prefix}{attention}.value.bias", [state], False)
                tensor(f"{prefix}{attention}.out.weight", [state, state], True)
                tensor(f"{prefix}{attention}.out.bias", [state], False)

        tensor("encoder.positional_embedding", [state, AUDIO_CTX], False)
        tensor("encoder.conv1.weight", [3, MELS, state], True)
        tensor("encoder.conv1.bias", [1, state], False)
        tensor("encoder.conv2.weight", [3, state, state], True)
        tensor("encoder.conv2.bias", [1, state], False)
        tensor("encoder.ln_post.weight", [state], False)
        tensor("encoder.ln_post.bias", [state], False)
        for layer in range(layers):
            block(f"encoder.blocks.{layer}.", False)
        tensor("decoder.positional_embedding", [state, text_ctx], False)
        tensor("decoder.token_embedding.weight", [state, N_VOCAB], True)
        tensor("decoder.ln.weight", [state], False)
        tensor("decoder.ln.bias", [state], False)
        for layer in range(layers):
            block(f"decoder.blocks.{layer}.", True)
    os.replace(output + ".partial", output)


if __name__ == "__main__":
    main()
