#!/usr/bin/env bash
# The folder job as a scheduler runs it (`orvandel /r task=NAME`, headless)
# against the tool a user would pick instead, on the same data in one run:
#
#   mirror copy, 1 GiB of large files        type 1 task      cp -a
#   mirror copy, 20,000 small files          type 1 task      rsync -a
#   second generation, nothing changed       type 2, 2nd run  rsync -a --checksum --link-dest
#   ZIP of the mixed tree                    type 4 task      zip -6 -r -q
#   QVA of the mixed tree                    type 5 task      tar -cf - | gzip -6
#   mirror with per-file GZIP                type 1, GZIP     gzip -6 -c, one process per file
#
# Ours and the peer alternate, best of N wall-clock times each (the CPU
# seconds of that run beside it); every run writes into a fresh folder (the
# old one removed and flushed beforehand, untimed). Prints ours, peer, the
# ratio ours / peer against its target, and the peak resident memory of
# every run of ours.
#
#   ORVANDEL_BENCH_BUILD_DIR   Release build holding `orvandel` (default build-bench)
#   ORVANDEL_BENCH_RUNS        runs per side and row (default 3)
#   ORVANDEL_BENCH_DIR         parent of the temporary folder (default /var/tmp)
#   ORVANDEL_BENCH_MIXED_MIB   size of the mixed tree (default 400)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$PWD/$build ;; esac
orvandel=$build/orvandel
if [ ! -x "$orvandel" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target orvandel
fi
runs=${ORVANDEL_BENCH_RUNS:-3}
mixed_mib=${ORVANDEL_BENCH_MIXED_MIB:-400}
work=$(mktemp -d "${ORVANDEL_BENCH_DIR:-/var/tmp}/orvandel-folder-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

corpus=$work/corpus
export ORVANDEL_HOME=$work/home XDG_DATA_HOME=$work/xdg-data
mkdir -p "$ORVANDEL_HOME/Task" "$corpus/large"

# --- corpus -----------------------------------------------------------------
echo "making the corpus in $corpus" >&2
for part in 1 2 3 4 5 6 7 8; do
  head -c $((128 << 20)) /dev/urandom >"$corpus/large/part-$part.bin"
done
python3 - "$corpus/small" <<'PY'
import os, random, sys
rng = random.Random(8)
for folder in range(20):
    path = os.path.join(sys.argv[1], "d%02d" % folder)
    os.makedirs(path)
    for i in range(1000):
        with open(os.path.join(path, "f%04d.dat" % i), "wb") as f:
            f.write(rng.randbytes(rng.randint(512, 8192)))
PY
python3 bench/make_corpus.py "$corpus/mixed" "$mixed_mib"
# Warm the cache for both sides (tar would skip reading into /dev/null).
find "$corpus" -type f -exec cat {} + >/dev/null

# --- helpers ----------------------------------------------------------------
# A task file; extra lines go to [Options]. Every run of ours starts from a
# fresh one (no earlier run recorded, so nothing to wait for or retain),
# except the timed second generation runs, which start from the first run's.
write_task() {  # name, source, destination, type, encryption, options...
  local name=$1 source=$2 destination=$3 type=$4 encryption=$5
  shift 5
  rm -f "$ORVANDEL_HOME"/Task/*.task  # a run saves every task of the home: only this one
  {
    printf '[Task]\nName=%s\nSource=%s\nDestination=%s\nType=%s\nEncryption=%s\nSaveGeneration=0\n' \
      "$name" "$source" "$destination" "$type" "$encryption"
    printf '[Exclude]\nFileAttributes=00000000\n[Include]\nFileAttributes=ffffffff\n[Options]\n'
    printf '%s\n' "$@"
  } >"$ORVANDEL_HOME/Task/$name.task"
}

fresh() {  # paths to remove, then flush, so no earlier write-back lands in a timed run
  rm -rf "$@"
  sync
}
empty_folder() { fresh "$1"; mkdir -p "$1"; }  # a task's destination must exist

# Runs a command under /usr/bin/time; sets wall, cpu (user + system, child
# processes included) and rss (peak KiB of the largest process). Returns the
# command's status; its output goes to $work/last.out.
timed() {
  local status=0 user system
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/last.out" 2>&1 || status=$?
  read -r wall user system rss < <(tail -n 1 "$work/time")
  cpu=$(awk "BEGIN{printf \"%.2f\", $user + $system}")
  return "$status"
}

peak_kib=0
note_peak() { ((rss > peak_kib)) && peak_kib=$rss; return 0; }
ours() {  # task name: one headless run
  local status=0
  timed timeout "${ORVANDEL_BENCH_TIMEOUT:-1800}" "$orvandel" /r "task=$1" || status=$?
  note_peak
  return "$status"
}

# Alternates ours and the peer $runs times. The hooks are shell functions:
# fresh output before ours, a check of what ours wrote (fails the row), fresh
# output before the peer. Sets ours_s, ours_cpu, peer_s, peer_cpu and
# row_peak (KiB); returns 1 when a run of ours failed and ends the script
# when the peer fails.
compare() {  # task, before-ours, check-ours, before-peer, peer command
  local task=$1 before_ours=$2 check_ours=$3 before_peer=$4 peer=$5 run
  ours_s='' peer_s='' row_peak=0
  for ((run = 1; run <= runs; run++)); do
    "$before_ours"
    if ! ours "$task" || ! "$check_ours"; then
      echo "  run of task $task failed; its output:" >&2
      tail -n 5 "$work/last.out" >&2
      return 1
    fi
    ((rss > row_peak)) && row_peak=$rss
    if [ -z "$ours_s" ] || awk "BEGIN{exit !($wall < $ours_s)}"; then ours_s=$wall ours_cpu=$cpu; fi
    "$before_peer"
    if ! timed bash -c "$peer"; then
      echo "the peer failed: $peer" >&2
      tail -n 5 "$work/last.out" >&2
      exit 1
    fi
    if [ -z "$peer_s" ] || awk "BEGIN{exit !($wall < $peer_s)}"; then peer_s=$wall peer_cpu=$cpu; fi
  done
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
verdict() { awk "BEGIN{print ($1 <= $2) ? \"ok\" : \"MISSED\"}"; }
row() {  # work, peer name, target (empty for none), extra text
  local r
  r=$(ratio "$ours_s" "$peer_s")
  printf '%-38s ours %7.2f s (%6.2f s CPU, peak %4d MiB)  %-16s %7.2f s (%6.2f s CPU)  ratio %s' \
    "$1" "$ours_s" "$ours_cpu" $((row_peak >> 10)) "$2" "$peer_s" "$peer_cpu" "$r"
  [ -n "$3" ] && printf '  target <= %s %s' "$3" "$(verdict "$r" "$3")"
  printf '%s\n' "${4:-}"
}
unavailable() { printf '%-38s not available (the run of ours failed)\n' "$1"; }

files_below() { find "$1" -type f | wc -l; }
same_file_count() {  # source tree, copy
  [ "$(files_below "$1")" -eq "$(files_below "$2")" ] || { echo "  $2 is incomplete" >&2; return 1; }
}

echo "orvandel folder job against its peers, best of $runs; $(nproc) cores;" \
     "load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"

# --- plain mirrors ------------------------------------------------------------
# Hooks of a type 1 task over the corpus folder $mirror, whose peer copies it
# into $work/$mirror-peer/.
mirror_fresh() {
  empty_folder "$work/$mirror-ours"
  write_task "$mirror" "$corpus/$mirror" "$work/$mirror-ours" 1 0 IncludeACLs=1 \
    "IncludeStreams=$mirror_streams"
}
mirror_check() { same_file_count "$corpus/$mirror" "$work/$mirror-ours/$mirror"; }
mirror_peer_fresh() { empty_folder "$work/$mirror-peer"; }
mirror_row() {  # corpus folder, IncludeStreams, work, peer name, target, peer command
  mirror=$1 mirror_streams=$2
  if compare "$mirror" mirror_fresh mirror_check mirror_peer_fresh "$6"; then
    row "$3" "$4" "$5"
  else
    unavailable "$3"
  fi
  fresh "$work/$mirror-ours" "$work/$mirror-peer"
}
# Each keeps what its peer keeps: cp -a copies extended attributes, rsync -a does not.
mirror_row large 1 "mirror copy, 1 GiB of large files" "cp -a" 1.05 \
  "cp -a '$corpus/large' '$work/large-peer/'"
mirror_row small 0 "mirror copy, 20,000 small files" "rsync -a" 1.0 \
  "rsync -a '$corpus/small' '$work/small-peer/'"

# --- second generation, nothing changed ----------------------------------------
# One first generation each, untimed; every timed run is a second run over
# it: the generation (or folder) of the timed run before is removed and the
# task file is put back as the first run left it.
write_task gen "$corpus/mixed" "$work/gen-ours" 2 0 IncludeACLs=1 IncludeStreams=0
gen_row="second generation, nothing changed"
mkdir -p "$work/gen-ours"
if ours gen; then
  cp "$ORVANDEL_HOME/Task/gen.task" "$work/gen.task.first"
  first_generation=$(find "$work/gen-ours/gen" -mindepth 4 -maxdepth 4 -type d)
  rsync -a "$corpus/mixed" "$work/gen-peer-first/"
  gen_fresh() {
    find "$work/gen-ours/gen" -mindepth 4 -maxdepth 4 -type d ! -path "$first_generation" \
      -exec rm -rf {} +
    cp "$work/gen.task.first" "$ORVANDEL_HOME/Task/gen.task"
    sync
  }
  gen_check() {  # the second generation is complete and shares every file with the first
    local second
    second=$(find "$work/gen-ours/gen" -mindepth 4 -maxdepth 4 -type d ! -path "$first_generation")
    same_file_count "$corpus/mixed" "$second" || return 1
    [ -z "$(find "$second" -type f -links 1 -print -quit)" ] ||
      { echo "  $second does not link every file" >&2; return 1; }
  }
  gen_peer_fresh() { empty_folder "$work/gen-peer"; }
  if compare gen gen_fresh gen_check gen_peer_fresh \
    "rsync -a --checksum --link-dest='$work/gen-peer-first' '$corpus/mixed' '$work/gen-peer/'"; then
    row "$gen_row" "rsync --checksum" 0.8
  else
    unavailable "$gen_row"
  fi
else
  unavailable "$gen_row"
fi
fresh "$work/gen-ours" "$work/gen-peer" "$work/gen-peer-first"

# --- archives of the mixed tree -------------------------------------------------
archive_of() { find "$work/$1-ours/$1" -maxdepth 1 -type f -name "*.$1"; }
zip_fresh() { empty_folder "$work/zip-ours"; write_task zip "$corpus/mixed" "$work/zip-ours" 4 0; }
zip_check() { [ -s "$(archive_of zip)" ]; }
zip_peer_fresh() { fresh "$work/peer.zip"; }
if compare zip zip_fresh zip_check zip_peer_fresh \
  "cd '$corpus' && zip -6 -r -q '$work/peer.zip' mixed"; then
  unzip -tqq "$(archive_of zip)" || { echo "  unzip rejects our archive" >&2; exit 1; }
  size=$(ratio "$(stat -c %s "$(archive_of zip)")" "$(stat -c %s "$work/peer.zip")")
  row "ZIP of the mixed tree" "zip -6 -r -q" 0.8 \
    "; archive size ratio $size target <= 1.01 $(verdict "$size" 1.01)"
else
  unavailable "ZIP of the mixed tree"
fi
fresh "$work/zip-ours" "$work/peer.zip"

qva_fresh() { empty_folder "$work/qva-ours"; write_task qva "$corpus/mixed" "$work/qva-ours" 5 0; }
qva_check() { [ -s "$(archive_of qva)" ]; }
qva_peer_fresh() { fresh "$work/peer.tar.gz"; }
if compare qva qva_fresh qva_check qva_peer_fresh \
  "tar -cf - -C '$corpus' mixed | gzip -6 >'$work/peer.tar.gz'"; then
  size=$(ratio "$(stat -c %s "$(archive_of qva)")" "$(stat -c %s "$work/peer.tar.gz")")
  row "QVA of the mixed tree" "tar | gzip -6" "" "; archive size ratio $size"
else
  unavailable "QVA of the mixed tree"
fi
fresh "$work/qva-ours" "$work/peer.tar.gz"

# --- mirror with per-file GZIP ------------------------------------------------------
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
if compare gz gz_fresh gz_check gz_peer_fresh \
  "cd '$corpus' && find mixed -type f -print0 |
     while IFS= read -r -d '' f; do gzip -6 -c \"\$f\" >\"$work/gz-peer/\$f.gz\"; done"; then
  row "mirror with per-file GZIP" "gzip -6 loop" 0.8
else
  unavailable "mirror with per-file GZIP"
fi

echo "peak memory of any run of ours: $((peak_kib >> 10)) MiB, target <= 200 MiB" \
     "$(verdict $((peak_kib >> 10)) 200)"
echo "load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
