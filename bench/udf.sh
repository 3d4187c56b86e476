#!/usr/bin/env bash
# UDF image builder against the tools a user would pick instead, same data,
# one run: streaming a 1 GiB image whose files are on warm cache versus
# `cat` of the same files, and building the image of a 100,000-file tree
# versus `genisoimage -udf -o` (UDF 1.02 with an ISO bridge). Prints ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
bench=$build/bench/udf_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/orvandel-udf-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

# 1. Streaming: 16 files of 64 MiB, read once to warm the cache. Each round
# makes one pass of cat and one pass of ours over the same files, timed the
# same way (one pass each; ours is one benchmark iteration: the image laid
# out and streamed with 128 KiB reads, the size of cat's reads), and the
# two alternate, each going first in every other round, so that load from
# elsewhere hits both. The best pass of each side is compared: it is the
# one least disturbed. CPU throughput (user + system time) is printed too,
# since it barely moves with the load while wall time does.
mkdir -p "$work/big"
for i in $(seq 1 16); do head -c 64M /dev/urandom >"$work/big/f$i"; done
cat "$work"/big/* >/dev/null
python3 - "$bench" "$work/big" "${ORVANDEL_UDF_STREAM_ROUNDS:-7}" <<'PY'
import json, os, resource, subprocess, sys, time

bench, folder, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(folder, name) for name in os.listdir(folder))
data_bytes = sum(os.path.getsize(f) for f in files)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def cat_pass():
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(["cat", *files], check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    return data_bytes / wall, data_bytes / (children_cpu() - cpu)


def our_pass():
    out = subprocess.run(
        [bench, "--benchmark_filter=BM_StreamImage", "--benchmark_min_time=0.01",
         "--benchmark_format=json"],
        env=dict(os.environ, ORVANDEL_UDF_STREAM_DIR=folder),
        check=True, capture_output=True, text=True).stdout
    run = json.loads(out)["benchmarks"][0]
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    image_bytes = run["bytes_per_second"] * run["real_time"] * unit
    return run["bytes_per_second"], image_bytes / (run["cpu_time"] * unit)


passes = {"cat": [], "ours": []}
for n in range(rounds):
    order = [("cat", cat_pass), ("ours", our_pass)]
    for name, run in order if n % 2 == 0 else reversed(order):
        passes[name].append(run())
wall = {name: max(p[0] for p in got) for name, got in passes.items()}
cpu = {name: max(p[1] for p in got) for name, got in passes.items()}
print(f"stream 1 GiB image, best of {rounds} alternating passes: ours {wall['ours'] / 1e6:.0f} MB/s, "
      f"cat {wall['cat'] / 1e6:.0f} MB/s, ratio ours/cat {wall['ours'] / wall['cat']:.2f} (>= 0.90 wanted)")
print(f"stream 1 GiB image, CPU throughput: ours {cpu['ours'] / 1e6:.0f} MB/s, cat {cpu['cat'] / 1e6:.0f} MB/s, "
      f"ratio ours/cat {cpu['ours'] / cpu['cat']:.2f}; load average {os.getloadavg()[0]:.1f}")
PY
rm -rf "$work/big"

# 2. Tree of 100,000 small files (0-4 KiB) in 1,000 folders.
python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(3)
root = sys.argv[1]
for f in range(100_000):
    d = os.path.join(root, f"d{f // 100}")
    if f % 100 == 0: os.makedirs(d)
    with open(os.path.join(d, f"file{f}.dat"), "wb") as out: out.write(b"x" * random.randrange(4096))
PY
measure() { /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1; }
g_time=999 o_time=999
for _ in 1 2; do
  read -r t g_kb < <(measure genisoimage -quiet -udf -o "$work/peer.iso" "$work/tree")
  g_time=$(python3 -c "print(min($g_time, $t))")
  read -r t o_kb < <(measure env ORVANDEL_UDF_TREE_DIR="$work/tree" ORVANDEL_UDF_IMAGE_OUT="$work/ours.iso" \
    TMPDIR="$work" "$bench" --benchmark_filter=BM_BuildTreeImage)
  o_time=$(python3 -c "print(min($o_time, $t))")
done
echo "tree 100,000 files: ours ${o_time} s ${o_kb} KiB max RSS, image $(stat -c %s "$work/ours.iso") bytes;" \
  "genisoimage -udf ${g_time} s ${g_kb} KiB, image $(stat -c %s "$work/peer.iso") bytes"
echo "tree 100,000 files: ratio ours/genisoimage time $(ratio "$o_time" "$g_time"), memory $(ratio "$o_kb" "$g_kb")"
