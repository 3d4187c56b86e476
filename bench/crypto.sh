#!/usr/bin/env bash
# Blowfish ECB throughput against `openssl speed` for the same cipher and
# block count (16 KiB buffers), measured one after the other in one run,
# both as CPU time. Prints ours / openssl.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}

if ! openssl speed -provider legacy -provider default -evp bf-ecb -bytes 16 -seconds 1 >/dev/null 2>&1; then
  echo "crypto: openssl with the legacy provider is not available; skipped"
  exit 0
fi

ours=$("$build/bench/blowfish_bench" --benchmark_filter='BM_BlowfishEcb/encrypt/16384$' \
         --benchmark_min_time=3 --benchmark_format=json |
       python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["bytes_per_second"])')
# openssl prints thousands of bytes per second, e.g. "BF-ECB  158737.20k".
peer=$(openssl speed -provider legacy -provider default -evp bf-ecb -bytes 16384 -seconds 3 2>/dev/null |
       awk '$1 == "BF-ECB" { sub(/k$/, "", $2); printf "%.0f\n", $2 * 1000 }')

python3 - "$ours" "$peer" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
print(f"blowfish ECB encrypt, 16 KiB buffers: ours {ours / 1e6:.1f} MB/s, "
      f"openssl {peer / 1e6:.1f} MB/s, ratio {ours / peer:.2f} (target >= 0.80)")
PY
