#!/usr/bin/env bash
# The GZIP pipeline over 1,000 files of mixed sizes against a `gzip -6 -k`
# loop over the same files, as a user would compress them one by one. Each
# side is a whole program run, best of three by the wall clock, side by side
# in one run; every member of ours must pass `gzip -t`. Prints the time
# ratio ours / peer and the CPU seconds each spent.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
data=$build/bench-data
files=$data/gzip-files
[ -d "$files" ] || python3 bench/corpus.py files "$files" 1000
peer_out=$data/gzip-peer
ours_out=$data/gzip-ours
rm -rf "$peer_out" "$ours_out"
cp -r "$files" "$peer_out"
mkdir -p "$ours_out"

peer=$(python3 bench/timing.py 3 "cd '$peer_out' && for f in file*.dat; do gzip -6 -k -f \"\$f\"; done")
ours=$(python3 bench/timing.py 3 "ORVANDEL_BENCH_GZIP_DIR='$files' ORVANDEL_BENCH_GZIP_OUT='$ours_out' \
  '$build/bench/gzip_bench' --benchmark_filter=BM_GZipPipeline --benchmark_min_time=0.01 2>/dev/null")
gzip -t "$ours_out"/*.gz
mib=$(du -sm --apparent-size "$files" | cut -f1)
python3 - $ours $peer "$mib" <<'PY'
import sys
ours_wall, ours_cpu, _, peer_wall, peer_cpu, _, mib = map(float, sys.argv[1:])
print(f"gzip, 1000 files ({mib:.0f} MiB): ours {ours_wall:.2f} s ({ours_cpu:.1f} s CPU), "
      f"gzip -6 -k loop {peer_wall:.2f} s ({peer_cpu:.1f} s CPU), "
      f"time ratio {ours_wall / peer_wall:.2f} (target <= 0.80)")
PY
