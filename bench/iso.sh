#!/usr/bin/env bash
# The disc job's ISO images as a scheduler runs them (`orvandel /r task=NAME
# drive="Image BD-R 25GB" image_dir=DIR`, a type 3 task, headless) against
# `genisoimage -udf -o` of the same tree, in one run:
#
#   1 GiB mixed tree     ours and genisoimage alternate, best of N wall-clock times each
#   small-file trees     peak resident memory of ours with 10,000 and 100,000 files
#                        of 0-4 KiB: it must not grow with the file count
#
# Every image goes to a fresh folder (the old one removed and flushed
# beforehand, untimed); the page cache is warm. Prints ours, the peer, the
# ratio ours / peer against its target, and the peak memory of each run.
#
#   ORVANDEL_BENCH_BUILD_DIR   Release build holding `orvandel` (default build-bench)
#   ORVANDEL_BENCH_RUNS        runs per side (default 3)
#   ORVANDEL_BENCH_DIR         parent of the temporary folder (default /var/tmp)
#   ORVANDEL_BENCH_MIXED_MIB   size of the mixed tree (default 1024)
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
mixed_mib=${ORVANDEL_BENCH_MIXED_MIB:-1024}
work=$(mktemp -d "${ORVANDEL_BENCH_DIR:-/var/tmp}/orvandel-iso-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ORVANDEL_HOME=$work/home XDG_DATA_HOME=$work/xdg-data
mkdir -p "$ORVANDEL_HOME/Task"
drive='Image BD-R 25GB'

echo "making the corpus in $work" >&2
python3 bench/make_corpus.py "$work/mixed" "$mixed_mib"
small_tree() {  # folder, files: 0-4 KiB each, 100 to a folder
  python3 - "$1" "$2" <<'PY'
import os, random, sys
rng = random.Random(3)
root, count = sys.argv[1], int(sys.argv[2])
for f in range(count):
    d = os.path.join(root, f"d{f // 100}")
    if f % 100 == 0: os.makedirs(d)
    with open(os.path.join(d, f"file{f}.dat"), "wb") as out: out.write(b"x" * rng.randrange(4096))
PY
}
small_tree "$work/small10k" 10000
small_tree "$work/small100k" 100000
find "$work/mixed" "$work/small10k" "$work/small100k" -type f -exec cat {} + >/dev/null

write_task() {  # name, source
  rm -f "$ORVANDEL_HOME"/Task/*.task
  printf '[Task]\nName=%s\nSource=%s\nDestination=%s\nType=3\nEncryption=0\n' "$1" "$2" "$work" \
    >"$ORVANDEL_HOME/Task/$1.task"
  printf '[Exclude]\nFileAttributes=00000000\n[Include]\nFileAttributes=ffffffff\n[Options]\n' \
    >>"$ORVANDEL_HOME/Task/$1.task"
}
fresh() { rm -rf "$1"; sync; mkdir -p "$1"; }

# Runs a command under /usr/bin/time: sets wall, cpu (user + system) and rss
# (peak KiB). Returns the command's status.
timed() {
  local status=0 user system
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >"$work/last.out" 2>&1 || status=$?
  read -r wall user system rss < <(tail -n 1 "$work/time")
  cpu=$(awk "BEGIN{printf \"%.2f\", $user + $system}")
  return "$status"
}
ours() {  # task name, image folder
  fresh "$2"
  if ! timed "$orvandel" /r "task=$1" "drive=$drive" "image_dir=$2"; then
    echo "the run of ours failed:" >&2
    tail -n 5 "$work/last.out" >&2
    exit 1
  fi
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

# --- 1 GiB mixed tree ---------------------------------------------------------
write_task Mixed "$work/mixed"
ours_s='' peer_s='' ours_peak=0
for ((run = 1; run <= runs; run++)); do
  ours Mixed "$work/ours"
  ((rss > ours_peak)) && ours_peak=$rss
  if [ -z "$ours_s" ] || awk "BEGIN{exit !($wall < $ours_s)}"; then ours_s=$wall ours_cpu=$cpu; fi
  fresh "$work/peer"
  timed genisoimage -quiet -udf -o "$work/peer/peer.iso" "$work/mixed"
  if [ -z "$peer_s" ] || awk "BEGIN{exit !($wall < $peer_s)}"; then peer_s=$wall peer_cpu=$cpu peer_rss=$rss; fi
done
r=$(ratio "$ours_s" "$peer_s")
printf 'ISO of %d MiB mixed tree: ours %.2f s (%.2f s CPU, peak %d MiB, image %s bytes)  genisoimage -udf %.2f s (%.2f s CPU, peak %d MiB, image %s bytes)  ratio %s  target <= 1.10 %s\n' \
  "$mixed_mib" "$ours_s" "$ours_cpu" $((ours_peak >> 10)) "$(stat -c %s "$work"/ours/*.iso)" \
  "$peer_s" "$peer_cpu" $((peer_rss >> 10)) "$(stat -c %s "$work/peer/peer.iso")" "$r" \
  "$(awk "BEGIN{print ($r <= 1.10) ? \"ok\" : \"MISSED\"}")"

# --- peak memory against the file count --------------------------------------
for files in 10k 100k; do
  write_task "Small$files" "$work/small$files"
  ours "Small$files" "$work/ours"
  printf 'ISO of %s small files: ours %.2f s, peak %d MiB\n' "$files" "$wall" $((rss >> 10))
done
