#!/usr/bin/env bash
# File-system layer against the tools a user would compare with, on the same
# warm-cache data in one run:
#   CompareOpenFiles on two equal files        vs  cmp A B
#   FileHandleStream, 64 KiB reads of one file vs  cat A > /dev/null
# Ours and the peer run alternately, several times; the best wall time of
# each is printed with the throughput ratio ours / peer (above 1 = faster),
# and the same ratio of CPU time (user + system), which stays steady when
# other work shares the machine.
# ORVANDEL_BENCH_FS_MIB sets the file size (default 1024).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
bench="$build/bench/fs_bench"
[ -x "$bench" ] || { echo "fs.sh: build $bench first (scripts/bench.sh does)" >&2; exit 1; }
size_mib=${ORVANDEL_BENCH_FS_MIB:-1024}
runs=${ORVANDEL_BENCH_RUNS:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvandel-fs-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "${size_mib}M" /dev/urandom >"$work/a"
cp "$work/a" "$work/b"
cat "$work/a" "$work/b" >/dev/null  # warm the cache

BENCH="$bench" A="$work/a" B="$work/b" RUNS="$runs" SIZE="$size_mib" python3 - <<'PY'
import json, os, resource, subprocess, time

bench, a, b, runs = os.environ["BENCH"], os.environ["A"], os.environ["B"], int(os.environ["RUNS"])
env = dict(os.environ, ORVANDEL_BENCH_FS_A=a, ORVANDEL_BENCH_FS_B=b)

def ours(name):
    """Wall and CPU seconds of one iteration of one of our benchmarks."""
    out = subprocess.run([bench, f"--benchmark_filter=^{name}/real_time$", "--benchmark_min_time=0.001",
                          "--benchmark_format=json"], env=env, check=True, capture_output=True).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["real_time"] / 1000, run["cpu_time"] / 1000  # reported in milliseconds

def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

def peer(command):
    start, cpu = time.perf_counter(), children_cpu()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu

print(f"fs: {os.environ['SIZE']} MiB files, warm cache, best of {runs} alternating runs")
for label, name, peer_label, command in [
        ("CompareOpenFiles (2 files)", "BM_CompareOpenFiles", "cmp A B", ["cmp", a, b]),
        ("FileHandleStream 64 KiB reads", "BM_FileHandleStreamRead64K", "cat A > /dev/null", ["cat", a])]:
    mine, theirs = [], []
    for _ in range(runs):
        mine.append(ours(name))
        theirs.append(peer(command))
    best = lambda runs, kind: min(run[kind] for run in runs)
    print(f"{label:<31} ours {best(mine, 0):7.3f} s   {peer_label:<18} {best(theirs, 0):7.3f} s"
          f"   ratio {best(theirs, 0) / best(mine, 0):5.2f}"
          f"   cpu ratio {best(theirs, 1) / best(mine, 1):5.2f}")
PY
