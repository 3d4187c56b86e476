#!/usr/bin/env bash
# QVE encoding of a 256 MiB mixed file against what a user would run for the
# same work: openssl's Blowfish ECB piped into gzip -6 (enciphering, then
# compressing, as QVE does). Both are timed by the wall clock, side by side
# in one run, best of three each. Prints throughput ours / peer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
data=$build/bench-data
mkdir -p "$data"
source=$data/qve-mixed-256m
[ -s "$source" ] || python3 bench/corpus.py file "$source" 256

key=62656e63686d61726b2070617373776f  # 128 bits: the first 16 bytes of the benchmark password
if ! openssl enc -bf-ecb -provider legacy -provider default -nosalt -K "$key" </dev/null >/dev/null 2>&1; then
  echo "qve: openssl with the legacy provider is not available; skipped"
  exit 0
fi

peer_seconds() {
  python3 - "$source" "$key" "$data/peer.out" <<'PY'
import subprocess, sys, time
source, key, out = sys.argv[1:]
command = (f"openssl enc -bf-ecb -provider legacy -provider default -nosalt -K {key} "
           f"< '{source}' | gzip -6 > '{out}'")
best = None
for _ in range(3):
    start = time.monotonic()
    subprocess.run(command, shell=True, check=True)
    elapsed = time.monotonic() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
PY
}

ours_seconds() {
  ORVANDEL_BENCH_QVE_SOURCE=$source "$build/bench/qve_bench" --benchmark_filter='BM_QveEncodeFile' \
    --benchmark_min_time=0.01 --benchmark_repetitions=3 --benchmark_format=json |
    python3 -c 'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(min(b["real_time"] for b in runs) / 1000)'
}

peer=$(peer_seconds)
ours=$(ours_seconds)
python3 - "$ours" "$peer" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
mib = 256
print(f"qve encode, 256 MiB mixed: ours {mib / ours:.1f} MiB/s, openssl | gzip -6 {mib / peer:.1f} MiB/s, "
      f"throughput ratio {peer / ours:.2f} (target >= 2.00)")
PY
