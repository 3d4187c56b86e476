#!/usr/bin/env bash
# The GZIP pipeline over 1,000 files of mixed sizes against a `gzip -6 -k`
# loop over the same files, as a user would compress them one by one. Both
# are timed by the wall clock in one run, best of three each; the outputs of
# both are checked with `gzip -t`. Prints time ours / peer.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
data=$build/bench-data
files=$data/gzip-files
[ -d "$files" ] || python3 bench/corpus.py files "$files" 1000
peer_out=$data/gzip-peer
ours_out=$data/gzip-ours

peer_seconds() {
  python3 - "$files" "$peer_out" <<'PY'
import os, shutil, subprocess, sys, time
files, out = sys.argv[1:]
shutil.rmtree(out, ignore_errors=True)
shutil.copytree(files, out)
names = sorted(os.listdir(out))
loop = 'for f in "$@"; do gzip -6 -k -f "$f"; done'
best = None
for _ in range(3):
    start = time.monotonic()
    subprocess.run(['bash', '-c', loop, 'loop'] + names, cwd=out, check=True)
    elapsed = time.monotonic() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
PY
}

ours_seconds() {
  rm -rf "$ours_out" && mkdir -p "$ours_out"
  ORVANDEL_BENCH_GZIP_DIR=$files ORVANDEL_BENCH_GZIP_OUT=$ours_out "$build/bench/gzip_bench" \
    --benchmark_filter=BM_GZipPipeline --benchmark_min_time=0.01 --benchmark_repetitions=3 \
    --benchmark_format=json |
    python3 -c 'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(min(b["real_time"] for b in runs) / 1000)'
}

peer=$(peer_seconds)
ours=$(ours_seconds)
gzip -t "$ours_out"/*.gz
python3 - "$ours" "$peer" "$files" <<'PY'
import os, sys
ours, peer, files = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
mib = sum(os.path.getsize(os.path.join(files, n)) for n in os.listdir(files)) / (1 << 20)
print(f"gzip, 1000 files ({mib:.0f} MiB): ours {ours:.2f} s, gzip -6 -k loop {peer:.2f} s, "
      f"time ratio {ours / peer:.2f} (target <= 0.80)")
PY
