#!/usr/bin/env bash
# Orvandel against the tools a user would pick instead, on the same data in
# one run: installs the peers that are missing, builds a Release tree (the
# "bench" preset of CMakePresets.json), makes the corpus, then runs one row
# after the other and prints ours, the peer and the ratio ours / peer against
# its target. See docs/performance.md.
#
#   mirror, 20,000 small files (0-8 KiB)    type 1 task        rsync -a, cp -a
#   second generation, nothing changed      type 2, 2nd run    rsync -a --checksum --link-dest
#   second generation, 1 % changed          type 2, 2nd run    same
#   ZIP of the mixed tree                   type 4 task        zip -6 -r -q; tar | pigz -p 2
#   QVA of the mixed tree                   type 5 task        tar -cf - | gzip -6
#   mirror with per-file GZIP               type 1, GZIP       gzip -6 -c, one process per file
#   listing pass, 100,000 files             selection_bench    find -printf
#   listing pass, 1,000,000 files           selection_bench    the 100,000-file pass (time, memory)
#   mirror copy, 1 GiB of large files       type 1 task        cp -a
#   ISO image of a 1 GiB tree               type 3 task        genisoimage -udf
#   peak memory of any run of ours
#
# Our side is the real program run headless (`orvandel /r task=NAME`, its
# home in the scratch folder) or, for the listing pass, bench/selection_bench.
# Ours and the peers alternate, best of N wall-clock times each (the CPU
# seconds of that run beside it); every run writes into a fresh folder (the
# old one removed and flushed beforehand, untimed); warm page cache.
#
#   scripts/bench.sh [ROW...]     only the rows named (the functions row_*
#                                 below without "row_"), default all
#   scripts/bench.sh --areas      then also every bench/*.sh (kernels and
#                                 single stages against their peers)
#
#   ORVANDEL_BENCH_BUILD_DIR   Release build (default build-bench)
#   ORVANDEL_BENCH_RUNS        runs per side and row (default 3)
#   ORVANDEL_BENCH_DIR         parent of the scratch folder (default /var/tmp)
#   ORVANDEL_BENCH_CORPUS      keep the corpus in this folder and reuse it on
#                              the next run (default: made in the scratch folder)
#   ORVANDEL_BENCH_QUICK=1     a smoke run: every corpus a tenth or less, one run
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

areas=0 rows=()
for arg in "$@"; do
  case $arg in
    --areas) areas=1 ;;
    *) rows+=("$arg") ;;
  esac
done

# The peers, which building and testing do not need, are installed here when missing: the
# rows' tools, and those of the bench/*.sh areas (hyperfine, /usr/bin/time, openssl; 7zz comes
# with the test tools).
scripts/bootstrap.sh rsync zip pigz genisoimage hyperfine time openssl
require_tools rsync cp zip unzip pigz tar gzip find cmake ninja python3 awk timeout

build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target orvandel selection_bench
orvandel=$build/orvandel
selection_bench=$build/bench/selection_bench

# --- sizes ------------------------------------------------------------------
quick=${ORVANDEL_BENCH_QUICK:-0}
if [ "$quick" = 1 ]; then
  runs=${ORVANDEL_BENCH_RUNS:-1}
  small_files=2000 large_parts=8 large_part_mib=8 mixed_mib=40
  listing_folders=500 listing_files=10000 big_listing_folders=5000 big_listing_files=100000
else
  runs=${ORVANDEL_BENCH_RUNS:-3}
  small_files=20000 large_parts=8 large_part_mib=128 mixed_mib=400
  listing_folders=5000 listing_files=100000 big_listing_folders=50000 big_listing_files=1000000
fi

work=$(mktemp -d "${ORVANDEL_BENCH_DIR:-/var/tmp}/orvandel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${ORVANDEL_BENCH_CORPUS:-$work/corpus}
export ORVANDEL_HOME=$work/home XDG_DATA_HOME=$work/xdg-data
mkdir -p "$ORVANDEL_HOME/Task" "$corpus"

# --- corpus -----------------------------------------------------------------
# Each part is made once per corpus folder; its marker holds its parameters.
made() { [ "$(cat "$corpus/.$1" 2>/dev/null)" = "$2" ]; }
mark() { echo "$2" >"$corpus/.$1"; }
make_corpus() {
  echo "making the corpus in $corpus" >&2
  if ! made large "$large_parts x $large_part_mib"; then
    rm -rf "$corpus/large" && mkdir -p "$corpus/large"
    for ((part = 1; part <= large_parts; part++)); do
      head -c $((large_part_mib << 20)) /dev/urandom >"$corpus/large/part-$part.bin"
    done
    mark large "$large_parts x $large_part_mib"
  fi
  if ! made small "$small_files"; then
    rm -rf "$corpus/small" && python3 bench/corpus.py small "$corpus/small" "$small_files"
    mark small "$small_files"
  fi
  python3 bench/make_corpus.py "$corpus/mixed" "$mixed_mib"
  if ! made listing "$listing_folders $listing_files"; then
    rm -rf "$corpus/listing"
    python3 bench/corpus.py tree "$corpus/listing" "$listing_folders" "$listing_files"
    mark listing "$listing_folders $listing_files"
  fi
}
make_big_listing() {  # only for its row: a million files take minutes to make
  if ! made big-listing "$big_listing_folders $big_listing_files"; then
    rm -rf "$corpus/big-listing"
    python3 bench/corpus.py tree "$corpus/big-listing" "$big_listing_folders" "$big_listing_files"
    mark big-listing "$big_listing_folders $big_listing_files"
  fi
}
warm() { find "$@" -type f -exec cat {} + >/dev/null; }

# --- mirrors ------------------------------------------------------------------
# Hooks of a type 1 task over the corpus folder $mirror, whose peers copy it
# into $work/$mirror-peer/.
mirror_fresh() {
  empty_folder "$work/$mirror-ours"
  write_task "$mirror" "$corpus/$mirror" "$work/$mirror-ours" 1 0 IncludeACLs=1 \
    "IncludeStreams=$mirror_streams"
}
mirror_check() { same_file_count "$corpus/$mirror" "$work/$mirror-ours/$mirror"; }
mirror_peer_fresh() { empty_folder "$work/$mirror-peer"; }

# Each keeps what its peer keeps: cp -a copies extended attributes, rsync -a
# does not (the small files have none, so either way for them).
row_mirror_small() {
  local work_name="mirror, $small_files small files"
  mirror=small mirror_streams=0
  if compare small mirror_fresh mirror_check mirror_peer_fresh \
    "rsync -a '$corpus/small' '$work/small-peer/'" "cp -a '$corpus/small' '$work/small-peer/'"; then
    peer_row "$work_name" 1 "rsync -a" 0.8
    peer_row "$work_name" 2 "cp -a" 1.3
  else
    skipped "$work_name" "the run of ours failed"
  fi
  fresh "$work/small-ours" "$work/small-peer"
}

row_mirror_large() {
  local work_name="mirror copy, $((large_parts * large_part_mib)) MiB of large files"
  mirror=large mirror_streams=1
  if compare large mirror_fresh mirror_check mirror_peer_fresh \
    "cp -a '$corpus/large' '$work/large-peer/'"; then
    peer_row "$work_name" 1 "cp -a" 1.05
  else
    skipped "$work_name" "the run of ours failed"
  fi
  fresh "$work/large-ours" "$work/large-peer"
}

# --- second generations ----------------------------------------------------------
# A copy of the mixed tree as the source, one first generation each
# (untimed); every timed run is a second run over it: the generation (or
# folder) of the timed run before is removed and the task file is put back as
# the first run left it. The 1 % row then changes every hundredth file of the
# source (4 KiB in its middle rewritten, size kept) and runs the same way.
gen_ready=0
gen_setup() {
  ((gen_ready)) && return 0
  fresh "$work/gen-source" "$work/gen-ours" "$work/gen-peer-first"
  mkdir -p "$work/gen-source" "$work/gen-ours"
  cp -a "$corpus/mixed" "$work/gen-source/"
  write_task gen "$work/gen-source/mixed" "$work/gen-ours" 2 0 IncludeACLs=1 IncludeStreams=0
  ours gen || { echo "  the first generation failed:" >&2; tail -n 5 "$work/last.out" >&2; return 1; }
  cp "$ORVANDEL_HOME/Task/gen.task" "$work/gen.task.first"
  first_generation=$(find "$work/gen-ours/gen" -mindepth 4 -maxdepth 4 -type d)
  rsync -a "$work/gen-source/mixed" "$work/gen-peer-first/"
  gen_ready=1
}
second_generation() {
  find "$work/gen-ours/gen" -mindepth 4 -maxdepth 4 -type d ! -path "$first_generation"
}
gen_fresh() {
  second_generation | xargs -r rm -rf
  cp "$work/gen.task.first" "$ORVANDEL_HOME/Task/gen.task"
  sync
}
# The second generation is complete and makes a file of its own for exactly
# the changed files, linking every other one to the first.
gen_check() {
  local second
  second=$(second_generation)
  same_file_count "$work/gen-source/mixed" "$second" || return 1
  [ "$(find "$second" -type f -links 1 | wc -l)" -eq "$gen_changed" ] ||
    { echo "  $second does not link every unchanged file" >&2; return 1; }
}
gen_peer_fresh() { empty_folder "$work/gen-peer"; }
gen_row() {  # work
  if compare gen gen_fresh gen_check gen_peer_fresh \
    "rsync -a --checksum --link-dest='$work/gen-peer-first' '$work/gen-source/mixed' '$work/gen-peer/'"; then
    peer_row "$1" 1 "rsync --checksum" 0.6
  else
    skipped "$1" "the run of ours failed"
  fi
}

row_generation_unchanged() {
  gen_setup || { skipped "second generation, nothing changed" "no first generation"; return; }
  gen_changed=0
  gen_row "second generation, nothing changed"
}

row_generation_changed() {
  gen_setup || { skipped "second generation, 1 % changed" "no first generation"; return; }
  gen_changed=$(python3 - "$work/gen-source/mixed" <<'PY'
import os, sys
paths = sorted(os.path.join(d, n) for d, _, names in os.walk(sys.argv[1]) for n in names)
changed = 0
for path in paths[::100]:
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.seek(max(0, size // 2 - 2048))
        f.write(os.urandom(min(size, 4096)))
    changed += 1
print(changed)
PY
)
  gen_row "second generation, 1 % changed"
}

# --- archives of the mixed tree -------------------------------------------------
archive_of() { find "$work/$1-ours/$1" -maxdepth 1 -type f -name "*.$1"; }
zip_fresh() { empty_folder "$work/zip-ours"; write_task zip "$corpus/mixed" "$work/zip-ours" 4 0; }
zip_check() { [ -s "$(archive_of zip)" ]; }
zip_peer_fresh() {  # peer index: zip's archive stays for the size, pigz's goes
  if (($1 == 1)); then fresh "$work/peer.zip"; else fresh "$work/peer.tar.gz"; fi
}
row_zip() {
  local work_name="ZIP of the mixed tree" size
  if compare zip zip_fresh zip_check zip_peer_fresh \
    "cd '$corpus' && zip -6 -r -q '$work/peer.zip' mixed" \
    "tar -cf - -C '$corpus' mixed | pigz -6 -p 2 >'$work/peer.tar.gz'"; then
    unzip -tqq "$(archive_of zip)" || { echo "  unzip rejects our archive" >&2; exit 1; }
    size=$(ratio "$(stat -c %s "$(archive_of zip)")" "$(stat -c %s "$work/peer.zip")")
    peer_row "$work_name" 1 "zip -6 -r -q" 0.5 \
      "; size ratio $size target <= 1.01 $(verdict "$size" 1.01)"
    peer_row "$work_name" 2 "tar | pigz -p 2" ""
  else
    skipped "$work_name" "the run of ours failed"
  fi
  fresh "$work/zip-ours" "$work/peer.zip" "$work/peer.tar.gz"
}

qva_fresh() { empty_folder "$work/qva-ours"; write_task qva "$corpus/mixed" "$work/qva-ours" 5 0; }
qva_check() { [ -s "$(archive_of qva)" ]; }
qva_peer_fresh() { fresh "$work/peer.tar.gz"; }
row_qva() {
  local work_name="QVA of the mixed tree" size
  if compare qva qva_fresh qva_check qva_peer_fresh \
    "tar -cf - -C '$corpus' mixed | gzip -6 >'$work/peer.tar.gz'"; then
    size=$(ratio "$(stat -c %s "$(archive_of qva)")" "$(stat -c %s "$work/peer.tar.gz")")
    peer_row "$work_name" 1 "tar | gzip -6" 0.5 "; size ratio $size"
  else
    skipped "$work_name" "the run of ours failed"
  fi
  fresh "$work/qva-ours" "$work/peer.tar.gz"
}

gz_fresh() {
  empty_folder "$work/gz-ours"
  write_task gz "$corpus/mixed" "$work/gz-ours" 1 2 IncludeACLs=1 IncludeStreams=0
}
gz_check() {  # one member per source file, each a valid gzip file
  [ "$(find "$work/gz-ours" -type f -name '*.gz' | wc -l)" -eq "$(files_below "$corpus/mixed")" ] &&
    find "$work/gz-ours" -type f -name '*.gz' -exec gzip -t {} +
}
gz_peer_fresh() {
  fresh "$work/gz-peer"
  (cd "$corpus" && find mixed -type d -exec mkdir -p "$work/gz-peer/{}" \;)
}
row_gzip() {
  local work_name="mirror with per-file GZIP"
  if compare gz gz_fresh gz_check gz_peer_fresh \
    "cd '$corpus' && find mixed -type f -print0 |
       while IFS= read -r -d '' f; do gzip -6 -c \"\$f\" >\"$work/gz-peer/\$f.gz\"; done"; then
    peer_row "$work_name" 1 "gzip -6 loop" 0.8
  else
    skipped "$work_name" "the run of ours failed"
  fi
  fresh "$work/gz-ours" "$work/gz-peer"
}

# --- listing pass -------------------------------------------------------------------
# Ours is the listing pass alone (the benchmark's own time of one pass into a
# fresh catalog, its peak memory); find is timed as a whole process.
listing_ours() {  # tree: sets listing_s, listing_kib
  local out=$work/listing.json
  timed "ORVANDEL_BENCH_SELECTION_TREE='$1' '$selection_bench' --benchmark_filter=BM_ListingPass \
    --benchmark_min_time=0.001 --benchmark_out='$out' --benchmark_out_format=json" || return
  read -r listing_s listing_kib < <(python3 -c 'import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
print(run["real_time"] / 1000, int(run["peak_rss_kib"]))' "$out")
  ((listing_kib > peak_kib)) && peak_kib=$listing_kib
  return 0
}
listing_best() {  # tree: best of $runs; sets best_s (its CPU seconds best_cpu), best_kib
  local run
  best_s='' best_cpu='' best_kib=0
  for ((run = 1; run <= runs; run++)); do
    listing_ours "$1" || return
    better "$listing_s" "$best_s" && best_s=$listing_s best_cpu=$cpu
    ((listing_kib > best_kib)) && best_kib=$listing_kib
  done
  return 0
}

listing_small_s='' listing_small_kib=0
row_listing() {
  local work_name="listing pass, $listing_files files" run find_s='' find_cpu=''
  listing_ours "$corpus/listing" || { skipped "$work_name" "selection_bench failed"; return; }
  listing_small_s='' listing_small_kib=0
  for ((run = 1; run <= runs; run++)); do
    listing_ours "$corpus/listing" || { skipped "$work_name" "selection_bench failed"; return; }
    better "$listing_s" "$listing_small_s" && listing_small_s=$listing_s listing_small_cpu=$cpu
    ((listing_kib > listing_small_kib)) && listing_small_kib=$listing_kib
    timed "find '$corpus/listing' -printf '%s %T@ %p\n'"
    better "$wall" "$find_s" && find_s=$wall find_cpu=$cpu
  done
  listing_small_find_s=$find_s
  row "$work_name" "find -printf" "$listing_small_s" "$listing_small_cpu" "$listing_small_kib" \
    "$find_s" "$find_cpu" 1.5
}

row_listing_large() {
  local work_name="listing pass, $big_listing_files files" time_ratio memory_ratio
  [ -n "$listing_small_s" ] || row_listing >/dev/null
  [ -n "$listing_small_s" ] || { skipped "$work_name" "no $listing_files-file pass to compare with"; return; }
  make_big_listing
  warm_listing "$corpus/big-listing"
  listing_best "$corpus/big-listing" || { skipped "$work_name" "selection_bench failed"; return; }
  time_ratio=$(ratio "$best_s" "$listing_small_s")
  memory_ratio=$(ratio "$best_kib" "$listing_small_kib")
  # What the kernel's own walk costs on the larger tree, for reference: a
  # ratio above 10 here is the system's, not the catalog's.
  local run find_s=''
  for ((run = 1; run <= runs; run++)); do
    timed "find '$corpus/big-listing' -printf '%s %T@ %p\n'"
    better "$wall" "$find_s" && find_s=$wall
  done
  printf '%-40s ours %7.2f s, peak %d KiB  against %d files %.2f s, peak %d KiB  time ratio %s target <= 11 %s  memory ratio %s target <= 1.10 %s\n' \
    "$work_name" "$best_s" "$best_kib" "$listing_files" "$listing_small_s" "$listing_small_kib" \
    "$time_ratio" "$(verdict "$time_ratio" 11)" "$memory_ratio" "$(verdict "$memory_ratio" 1.10)"
  printf '%-40s CPU %.2f s against %.2f s, ratio %s; find -printf on the same two trees: %.2f s against %.2f s, ratio %s\n' \
    "" "$best_cpu" "$listing_small_cpu" "$(ratio "$best_cpu" "$listing_small_cpu")" \
    "$find_s" "$listing_small_find_s" "$(ratio "$find_s" "$listing_small_find_s")"
}
warm_listing() { find "$1" >/dev/null; }

# --- disc image -------------------------------------------------------------------
# A type 3 task writing its image into a folder (`image_dir=`) against
# genisoimage over the large files, on the image-only BD-R drive (the
# whole tree fits one disc). bench/iso.sh compares staging on and off.
iso_fresh() { empty_folder "$work/iso-ours"; write_task iso "$corpus/large" "$work/iso-ours" 3 0; }
row_iso() {
  local work_name="ISO image of the large files" status=0
  if ! command -v genisoimage >/dev/null 2>&1; then
    skipped "$work_name" "genisoimage is not installed"
    return
  fi
  iso_fresh
  ours_args=("drive='Image BD-R 25GB'" "image_dir='$work/iso-ours'")
  ours iso "${ours_args[@]}" || status=$?
  if ((status != 0)); then
    skipped "$work_name" "the run of ours failed with $status"
  else
    # The disc job is there: time it like every other row.
    iso_check() { [ -n "$(find "$work/iso-ours" -type f -size +1M -print -quit)" ]; }
    iso_peer_fresh() { fresh "$work/peer.iso"; }
    if compare iso iso_fresh iso_check iso_peer_fresh \
      "genisoimage -quiet -udf -o '$work/peer.iso' '$corpus/large'"; then
      peer_row "$work_name" 1 "genisoimage -udf" ""
    else
      skipped "$work_name" "the run of ours failed"
    fi
  fi
  ours_args=()
  fresh "$work/iso-ours" "$work/peer.iso"
}

# --- the run ---------------------------------------------------------------------
all_rows=(mirror_small generation_unchanged generation_changed zip qva listing listing_large
  mirror_large iso gzip)
((${#rows[@]})) || rows=("${all_rows[@]}")
for name in "${rows[@]}"; do
  declare -F "row_$name" >/dev/null || { echo "bench: no row $name (rows: ${all_rows[*]})" >&2; exit 1; }
done

make_corpus
warm "$corpus/large" "$corpus/small" "$corpus/mixed"
warm_listing "$corpus/listing"
echo "orvandel against its peers, best of $runs; $(nproc) cores;" \
     "load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
for name in "${rows[@]}"; do "row_$name"; done
echo "peak memory of any run of ours: $((peak_kib >> 10)) MiB, target <= 200 MiB" \
     "$(verdict $((peak_kib >> 10)) 200)"
echo "load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"

if ((areas)); then
  cmake --build "$build"
  export ORVANDEL_BENCH_BUILD_DIR=$build
  for script in bench/*.sh; do
    [ "$script" = bench/lib.sh ] && continue
    echo "== $script"
    bash "$script"
  done
fi
