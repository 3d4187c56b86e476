#!/usr/bin/env bash
# QVE encoding of a 256 MiB mixed file against what a user would run for the
# same work: openssl's Blowfish ECB piped into gzip -6 (enciphering, then
# compressing, as QVE does). Each side is a whole program run, best of three
# by the wall clock, side by side in one run. Prints the throughput ratio
# ours / peer, and the CPU seconds each spent (the fairer view on a busy
# machine, where the wall clock depends on what else runs).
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

peer=$(python3 bench/timing.py 3 "openssl enc -bf-ecb -provider legacy -provider default -nosalt \
  -K $key < '$source' | gzip -6 > '$data/peer.out'")
ours=$(python3 bench/timing.py 3 "ORVANDEL_BENCH_QVE_SOURCE='$source' '$build/bench/qve_bench' \
  --benchmark_filter=BM_QveEncodeFile --benchmark_min_time=0.01 2>/dev/null")
# What was timed must also be right: decode it and compare.
ORVANDEL_BENCH_QVE_SOURCE=$source "$build/bench/qve_bench" --benchmark_filter=BM_QveDecodeFile \
  --benchmark_min_time=0.01 >/dev/null 2>&1
cmp "$source" "$source.decoded"
python3 - $ours $peer <<'PY'
import sys
ours_wall, ours_cpu, _, peer_wall, peer_cpu, _ = map(float, sys.argv[1:])
print(f"qve encode, 256 MiB mixed: ours {256 / ours_wall:.1f} MiB/s ({ours_cpu:.1f} s CPU), "
      f"openssl | gzip -6 {256 / peer_wall:.1f} MiB/s ({peer_cpu:.1f} s CPU), "
      f"throughput ratio {peer_wall / ours_wall:.2f} (target >= 2.00)")
PY
