#!/usr/bin/env bash
# The file selection's listing-only pass against find over the same tree,
# warm cache, in one run:
#   ListBackupFile, listing only, into a fresh catalog   vs   find TREE -printf '%s %T@ %p\n'
# Ours and find run alternately; the best time of each is printed with the
# ratio ours / find (the target is at most 3). The peak memory of a pass over
# half the tree and over the whole tree shows that it does not grow with the
# number of files (the catalog's page cache is capped at about 2 MiB, which
# a tree of some 20000 files fills).
# ORVANDEL_BENCH_SELECTION_FOLDERS / _FILES set the tree (default 5000 folders
# holding 100000 files).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
bench="$build/bench/selection_bench"
[ -x "$bench" ] || { echo "selection.sh: build $bench first (scripts/bench.sh does)" >&2; exit 1; }
folders=${ORVANDEL_BENCH_SELECTION_FOLDERS:-5000}
files=${ORVANDEL_BENCH_SELECTION_FILES:-100000}
runs=${ORVANDEL_BENCH_RUNS:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvandel-selection-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

BENCH="$bench" WORK="$work" FOLDERS="$folders" FILES="$files" RUNS="$runs" python3 - <<'PY'
import json, os, subprocess, time

bench, work, runs = os.environ["BENCH"], os.environ["WORK"], int(os.environ["RUNS"])
folders, files = int(os.environ["FOLDERS"]), int(os.environ["FILES"])

def make_tree(root, folders, files):
    subprocess.run(["python3", "bench/corpus.py", "tree", root, str(folders), str(files)], check=True)
    return root

def ours(tree):
    """Seconds of one pass, files recorded, peak resident KiB of the process."""
    out = subprocess.run([bench, "--benchmark_filter=BM_ListingPass", "--benchmark_min_time=0.001",
                          "--benchmark_format=json"],
                         env=dict(os.environ, ORVANDEL_BENCH_SELECTION_TREE=tree),
                         check=True, capture_output=True).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["real_time"] / 1000, int(run["files"]), int(run["peak_rss_kib"])

def find(tree):
    start = time.perf_counter()
    subprocess.run(["find", tree, "-printf", "%s %T@ %p\n"], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

tree = make_tree(os.path.join(work, "tree"), folders, files)
half = make_tree(os.path.join(work, "half"), folders // 2, files // 2)
find(tree), ours(tree)  # warm the cache

mine, theirs = [], []
for _ in range(runs):
    seconds, listed, _ = ours(tree)
    mine.append(seconds)
    theirs.append(find(tree))
print(f"selection: {listed} files in {folders} folders, warm cache, best of {runs} alternating runs")
print(f"listing-only pass  ours {min(mine):7.3f} s   find -printf {min(theirs):7.3f} s"
      f"   ratio ours/find {min(mine) / min(theirs):5.2f}")
small, large = ours(half)[2], ours(tree)[2]
print(f"peak memory        {files // 2} files {small} KiB   {files} files {large} KiB"
      f"   ratio {large / small:5.2f}")
PY
