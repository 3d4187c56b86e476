#!/usr/bin/env python3
"""Builds the mixed benchmark corpus: source code (/usr/include), text and
already-compressed documentation (/usr/share/doc), binaries (shared
libraries), and incompressible media-like files to fill up to the size
asked for. Links are copied as the files they point to, so every archiver
sees plain files. A finished corpus is reused.

Usage: make_corpus.py FOLDER [MiB, default 500]
"""
import os
import random
import shutil
import sys

MIB = 1024 * 1024


def copy_tree(source, target, budget):
    """Copies regular files below source until budget bytes are used."""
    used = 0
    for folder, folders, files in os.walk(source):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                if not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
                if used + size > budget:
                    return used
                destination = os.path.join(target, os.path.relpath(path, source))
                os.makedirs(os.path.dirname(destination), exist_ok=True)
                shutil.copyfile(path, destination)
                used += size
            except OSError:
                continue
    return used


def main():
    folder = sys.argv[1]
    total = int(sys.argv[2]) * MIB if len(sys.argv) > 2 else 500 * MIB
    marker = os.path.join(folder, ".corpus-done")
    if os.path.exists(marker) and open(marker).read() == str(total):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    used = copy_tree("/usr/include", os.path.join(folder, "source"), total * 30 // 100)
    used += copy_tree("/usr/share/doc", os.path.join(folder, "docs"), total * 20 // 100)
    used += copy_tree("/usr/lib/x86_64-linux-gnu", os.path.join(folder, "binaries"), total * 25 // 100)
    media = os.path.join(folder, "media")
    os.makedirs(media)
    generator = random.Random(42)
    number = 0
    while used < total:
        size = min(16 * MIB, total - used)
        with open(os.path.join(media, "clip-%03d.bin" % number), "wb") as out:
            out.write(generator.randbytes(size))
        used += size
        number += 1
    with open(marker, "w") as out:
        out.write(str(total))


if __name__ == "__main__":
    main()
