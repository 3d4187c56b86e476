#!/usr/bin/env python3
"""Benchmark data, the same bytes on every run: runs of text (C headers from
/usr/include, else generated lines), random bytes and zeros.

  corpus.py file PATH SIZE_MIB      one mixed file
  corpus.py files FOLDER COUNT      COUNT files of mixed sizes (mostly small,
                                    some up to 8 MiB), as a backup meets them
"""
import os
import random
import sys


def text_source():
    chunks, total = [], 0
    for folder, _, names in sorted(os.walk('/usr/include')):
        for name in sorted(names):
            try:
                with open(os.path.join(folder, name), 'rb') as f:
                    data = f.read()
            except OSError:
                continue
            chunks.append(data)
            total += len(data)
            if total >= 32 << 20:
                return b''.join(chunks)
    line = b'static inline int compare(const void *a, const void *b) { return 0; }\n'
    return b''.join(chunks) + line * ((32 << 20) // len(line))


def mixed(rng, text, size):
    out, left, kind = [], size, 0
    while left > 0:
        n = min(left, rng.randint(4 << 10, 1 << 20))
        if kind == 0:
            start = rng.randrange(0, len(text) - n) if len(text) > n else 0
            out.append(text[start:start + n])
        elif kind == 1:
            out.append(rng.randbytes(n))
        else:
            out.append(bytes(n))
        left -= len(out[-1])
        kind = (kind + 1) % 3
    return b''.join(out)[:size]


def file_size(rng):
    bucket = rng.random()
    if bucket < 0.70:
        return rng.randint(0, 16 << 10)
    if bucket < 0.95:
        return rng.randint(16 << 10, 1 << 20)
    return rng.randint(1 << 20, 8 << 20)


def main():
    rng = random.Random(20240601)
    text = text_source()
    if sys.argv[1] == 'file':
        with open(sys.argv[2], 'wb') as f:
            for _ in range(int(sys.argv[3])):
                f.write(mixed(rng, text, 1 << 20))
    else:
        os.makedirs(sys.argv[2], exist_ok=True)
        for i in range(int(sys.argv[3])):
            with open(os.path.join(sys.argv[2], f'file{i:04d}.dat'), 'wb') as f:
                f.write(mixed(rng, text, file_size(rng)))


main()
