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
ours() {  # task name, image folder, more options
  fresh "$2"
  if ! timed "$orvandel" /r "task=$1" "drive=$drive" "image_dir=$2" "${@:3}"; then
    echo "the run of ours failed:" >&2
    tail -n 5 "$work/last.out" >&2
    exit 1
  fi
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }

# --- 1 GiB mixed tree ---------------------------------------------------------
# Our image file is flushed to the disk before it takes its name; the peer
# is timed as it is, and with one `sync` of its image, the same guarantee.
# Ours runs with staging (the default: every file copied into the working
# folder as it is placed) and without.
write_task Mixed "$work/mixed"
best() {  # variable prefix: keeps the best wall time with its CPU time and peak
  local -n best_s=${1}_s best_cpu=${1}_cpu best_rss=${1}_rss
  if [ -z "$best_s" ] || awk "BEGIN{exit !($wall < $best_s)}"; then best_s=$wall best_cpu=$cpu best_rss=$rss; fi
}
staged_s='' unstaged_s='' peer_s='' synced_s=''
for ((run = 1; run <= runs; run++)); do
  ours Mixed "$work/ours"
  best staged
  ours Mixed "$work/ours" staging=off
  best unstaged
  image_bytes=$(stat -c %s "$work"/ours/*.iso)
  fresh "$work/peer"
  timed genisoimage -quiet -udf -o "$work/peer/peer.iso" "$work/mixed"
  best peer
  fresh "$work/peer"
  timed bash -c 'genisoimage -quiet -udf -o "$1" "$2" && sync "$1"' - "$work/peer/peer.iso" "$work/mixed"
  best synced
done
line() {  # label, prefix
  local -n s=${2}_s c=${2}_cpu m=${2}_rss
  printf '  %-34s %7.2f s (%6.2f s CPU, peak %4d MiB)\n' "$1" "$s" "$c" $((m >> 10))
}
echo "ISO of a $mixed_mib MiB mixed tree, best of $runs (image: ours $image_bytes bytes, genisoimage $(stat -c %s "$work/peer/peer.iso") bytes):"
line "ours, staging (default)" staged
line "ours, staging=off" unstaged
line "genisoimage -udf" peer
line "genisoimage -udf, then sync" synced
for pair in "staged peer" "unstaged peer" "staged synced" "unstaged synced"; do
  read -r a b <<<"$pair"
  declare -n a_s=${a}_s b_s=${b}_s
  r=$(ratio "$a_s" "$b_s")
  printf '  ratio %-8s / %-6s %s  target <= 1.10 %s\n' "$a" "$b" "$r" "$(awk "BEGIN{print ($r <= 1.10) ? \"ok\" : \"MISSED\"}")"
  unset -n a_s b_s
done

# --- peak memory against the file count --------------------------------------
for files in 10k 100k; do
  write_task "Small$files" "$work/small$files"
  ours "Small$files" "$work/ours"
  printf 'ISO of %s small files: ours %.2f s, peak %d MiB\n' "$files" "$wall" $((rss >> 10))
done
