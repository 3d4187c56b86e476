#!/usr/bin/env bash
# The file copy pipeline side by side with cp on one file system:
#   - one warm-cache 1 GiB file through the two stages against `cp`, on one
#     file system (both copy inside the kernel) and onto tmpfs in /dev/shm
#     (no copy between the two in the kernel: both read and write);
#   - 20,000 files of 4 KiB pushed one by one against `cp -r`;
# each timed with hyperfine (every run writes a fresh destination, the
# previous one removed and flushed beforehand), then run once more under
# /usr/bin/time for the peak memory. Prints throughput ratios (ours / cp).
#
#   ORVANDEL_BENCH_BUILD_DIR  Release build with bench/copy_bench (default build-bench)
#   ORVANDEL_BENCH_DIR        folder for the data (default: a new one in /var/tmp)
#   ORVANDEL_BENCH_RUNS       timed runs per command (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
bench=$build/bench/copy_bench
if [ ! -x "$bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target copy_bench
fi
runs=${ORVANDEL_BENCH_RUNS:-5}
work=${ORVANDEL_BENCH_DIR:-}
if [ -z "$work" ]; then
  work=$(mktemp -d /var/tmp/orvandel-copy.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

export ORVANDEL_BENCH_COPY_FILE=$work/big ORVANDEL_BENCH_COPY_TO
export ORVANDEL_BENCH_COPY_TREE=$work/tree ORVANDEL_BENCH_COPY_TREE_TO=$work/tree.copy
[ -s "$work/big" ] || head -c $((1 << 30)) /dev/urandom >"$work/big"
if [ ! -d "$work/tree" ]; then
  python3 - "$work/tree" <<'EOF'
import os, sys
os.makedirs(sys.argv[1])
for i in range(20000):
    with open(os.path.join(sys.argv[1], "f%05d" % i), "wb") as f:
        f.write(os.urandom(4096))
EOF
fi
cat "$work/big" >/dev/null
find "$work/tree" -type f -exec cat {} + >/dev/null

# Mean wall-clock seconds, or CPU seconds (user + system), of the named
# command in a hyperfine JSON export. CPU time varies less than wall-clock
# time on a shared machine.
mean() { python3 -c 'import json,sys; r={x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}; print(r[sys.argv[2]])' "$1" "$2"; }
cpu() { python3 -c 'import json,sys; r={x["command"]: x["user"] + x["system"] for x in json.load(open(sys.argv[1]))["results"]}; print(r[sys.argv[2]])' "$1" "$2"; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

compare() {  # name, destination, cp command, our benchmark filter
  local name=$1 target=$2 peer=$3 filter=$4
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare "rm -rf '$target'; sync" \
    --export-json "$work/$name.json" -n cp "$peer" \
    -n orvandel "$bench --benchmark_filter='$filter'" >&2
  rm -rf "$target"
  ours_mem=$(peak_kib "$bench" --benchmark_filter="$filter")
  rm -rf "$target"
  peer_mem=$(peak_kib sh -c "$peer")
  rm -rf "$target"
  cp_s=$(mean "$work/$name.json" cp)
  ours_s=$(mean "$work/$name.json" orvandel)
  cpu_ratio=$(ratio "$(cpu "$work/$name.json" cp)" "$(cpu "$work/$name.json" orvandel)")
}

one_file() {  # label, destination
  ORVANDEL_BENCH_COPY_TO=$2 compare one-file "$2" "cp '$work/big' '$2'" '^BM_CopyOneFile'
  echo "1 GiB file $1: ours $(ratio 1024 "$ours_s") MiB/s, cp $(ratio 1024 "$cp_s") MiB/s," \
       "ratio (ours / cp) $(ratio "$cp_s" "$ours_s"), CPU-time ratio (cp / ours) $cpu_ratio;" \
       "peak RSS ours ${ours_mem} KiB, cp ${peer_mem} KiB"
}
one_file "on one file system" "$work/big.copy"
if [ -d /dev/shm ]; then
  one_file "onto tmpfs" "/dev/shm/orvandel-copy-bench.$$"
fi

compare many-files "$work/tree.copy" "cp -r '$work/tree' '$work/tree.copy'" '^BM_CopyManyFiles'
echo "20,000 x 4 KiB: ours $(ratio 20000 "$ours_s") files/s, cp -r $(ratio 20000 "$cp_s") files/s," \
     "ratio (ours / cp -r) $(ratio "$cp_s" "$ours_s"), CPU-time ratio (cp -r / ours) $cpu_ratio;" \
     "peak RSS ours ${ours_mem} KiB, cp -r ${peer_mem} KiB"
