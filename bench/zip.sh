#!/usr/bin/env bash
# ZIP packing against the peers on one mixed corpus (about 500 MiB: source
# code, scripts and text, already-compressed files): our pipeline
# (zip_bench pack) vs `zip -6 -r -q` and `7z a -tzip -mx=5`, wall time and
# archive size as ratios ours / peer, best of $ORVANDEL_ZIP_RUNS runs each
# (default 2) with a warm page cache. Then the peak memory of a pack of
# 7,000 and of 70,000 tiny files, which the buffer pools bound whatever the
# entry count.
#
#   bench/zip.sh            (scripts/bench.sh builds and runs it)
#   ORVANDEL_ZIP_CORPUS=DIR keeps the corpus there between runs
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
ours=$PWD/$build/bench/zip_bench
corpus=${ORVANDEL_ZIP_CORPUS:-/tmp/orvandel-zip-corpus}
runs=${ORVANDEL_ZIP_RUNS:-2}
sevenzip=$(command -v 7z || command -v 7zz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_corpus() {
  [ -e "$corpus/.complete" ] && return
  echo "making the corpus in $corpus" >&2
  rm -rf "$corpus"
  mkdir -p "$corpus/source" "$corpus/text" "$corpus/compressed"
  cp -r /usr/include "$corpus/source/include-1"
  cp -r /usr/include "$corpus/source/include-2"
  cp -r /usr/lib/python3.11 "$corpus/text/python3.11" 2>/dev/null || true
  cp -r /usr/share/perl "$corpus/text/perl" 2>/dev/null || true
  cp -r /usr/share/doc "$corpus/text/doc"
  cp -r /usr/share/man "$corpus/compressed/man"
  head -c $((48 << 20)) /dev/urandom >"$corpus/compressed/video.bin"
  tar -cf - -C /usr/share locale 2>/dev/null | gzip -6 | head -c $((24 << 20)) \
    >"$corpus/compressed/locale.tar.gz" || true
  # Links would be stored as links by one tool and followed by another.
  find "$corpus" -type l -delete
  touch "$corpus/.complete"
}

# Runs a command $runs times; sets best (wall seconds), and cpu (user +
# system seconds) and rss (peak KiB) of that run. The CPU time is the fairer
# figure on a machine that other work keeps busy.
measure() {
  best=""
  for _ in $(seq "$runs"); do
    rm -f "$work/out.zip" "$work/out.zip.temp"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    read -r elapsed user system peak <"$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($elapsed < $best)}"; then
      best=$elapsed
      cpu=$(awk "BEGIN{print $user + $system}")
      rss=$peak
    fi
  done
}

ratio() { awk "BEGIN{printf \"%.3f\", $1 / $2}"; }

make_corpus
tar -cf /dev/null -C "$(dirname "$corpus")" "$(basename "$corpus")"  # warm the cache
corpus_bytes=$(du -sb "$corpus" | cut -f1)
files=$(find "$corpus" -type f | wc -l)
echo "corpus: $((corpus_bytes >> 20)) MiB in $files files ($(nproc) cores)"
cd "$(dirname "$corpus")"
name=$(basename "$corpus")

measure "$ours" pack "$PWD/$name" "$work/out.zip"
ours_time=$best ours_cpu=$cpu ours_size=$(stat -c %s "$work/out.zip") ours_rss=$rss
measure zip -6 -r -q "$work/out.zip" "$name"
zip_time=$best zip_cpu=$cpu zip_size=$(stat -c %s "$work/out.zip")
measure "$sevenzip" a -tzip -mx=5 -bd "$work/out.zip" "$name"
sz_time=$best sz_cpu=$cpu sz_size=$(stat -c %s "$work/out.zip")

printf '%-28s %9s %9s %14s\n' "" "wall s" "cpu s" "archive bytes"
printf '%-28s %9s %9s %14s\n' "orvandel (zip_bench pack)" "$ours_time" "$ours_cpu" "$ours_size"
printf '%-28s %9s %9s %14s\n' "zip -6 -r -q" "$zip_time" "$zip_cpu" "$zip_size"
printf '%-28s %9s %9s %14s\n' "7z a -tzip -mx=5" "$sz_time" "$sz_cpu" "$sz_size"
echo "ours/zip: wall $(ratio "$ours_time" "$zip_time")  cpu $(ratio "$ours_cpu" "$zip_cpu")  size $(ratio "$ours_size" "$zip_size")"
echo "ours/7z:  wall $(ratio "$ours_time" "$sz_time")  cpu $(ratio "$ours_cpu" "$sz_cpu")  size $(ratio "$ours_size" "$sz_size")"
echo "peak memory of the corpus pack: $((ours_rss >> 10)) MiB"

# Peak memory against the entry count: 7,000 and 70,000 files of a few bytes.
for count in 7000 70000; do
  many="$work/many-$count"
  for ((folder = 0; folder < count / 1000; folder++)); do
    mkdir -p "$many/f$folder"
    (cd "$many/f$folder" && for ((i = 0; i < 1000; i++)); do echo "$folder $i" >"$i.txt"; done)
  done
  runs=1 measure "$ours" pack "$many" "$work/out.zip"
  echo "peak memory, $count files: $((rss >> 10)) MiB ($best s)"
  rm -rf "$many"
done
