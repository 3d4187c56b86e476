#!/usr/bin/env python3
"""Benchmark data, the same bytes on every run: runs of text (C headers from
/usr/include, else generated lines), random bytes and zeros.

  corpus.py file PATH SIZE_MIB      one mixed file
  corpus.py files FOLDER COUNT      COUNT files of mixed sizes (mostly small,
                                    some up to 8 MiB), as a backup meets them
  corpus.py small FOLDER COUNT      COUNT random files of 0 to 8 KiB, 1,000 a
                                    folder
  corpus.py tree FOLDER FOLDERS FILES
                                    a listing tree: FOLDERS folders up to four
                                    levels deep sharing FILES files of 0 to
                                    299 bytes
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


def small_files(folder, count):
    rng = random.Random(8)
    for i in range(count):
        path = os.path.join(folder, "d%02d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "f%04d.dat" % (i % 1000)), "wb") as f:
            f.write(rng.randbytes(rng.randint(0, 8192)))


def listing_tree(root, folders, files):
    paths = []
    for i in range(folders):
        parts, n = [], i
        while True:
            parts.append(f"d{n % 20:02d}")
            n //= 20
            if n == 0:
                break
        paths.append(os.path.join(root, *reversed(parts), f"f{i}"))
    for path in paths:
        os.makedirs(path, exist_ok=True)
    for i in range(files):
        with open(os.path.join(paths[i % folders], f"file{i}.dat"), "wb") as out:
            out.write(b"x" * (i % 300))


def main():
    if sys.argv[1] == 'small':
        return small_files(sys.argv[2], int(sys.argv[3]))
    if sys.argv[1] == 'tree':
        return listing_tree(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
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
