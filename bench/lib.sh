# Helpers of the whole-program benchmarks, sourced by scripts/bench.sh:
# timing (through bench/timing.py), alternating ours and the peers, task
# files for headless runs, and the printed rows.
#
# The sourcing script sets: work (scratch folder), runs (runs per side),
# orvandel (the program), ORVANDEL_HOME (a home of its own under $work).

# Ends the script when a tool of the list is not installed.
require_tools() {
  local tool missing=()
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
  if ((${#missing[@]})); then
    echo "bench: these tools are needed to compare with and are not installed: ${missing[*]}" >&2
    echo "bench: on Debian: apt-get install rsync zip pigz tar gzip findutils coreutils" >&2
    exit 1
  fi
}

# One run of a shell command; sets wall and cpu (seconds, user + system,
# children included) and rss (peak KiB of its largest process). Returns the
# command's status; its output goes to $work/last.out.
timed() {
  local out
  out=$(python3 bench/timing.py --log "$work/last.out" 1 "$1") || return
  read -r wall cpu rss <<<"$out"
}

peak_kib=0  # of every run of ours
note_peak() { ((rss > peak_kib)) && peak_kib=$rss; return 0; }

# A task file; extra lines go to [Options]. Every run of ours starts from a
# fresh one (no earlier run recorded, so nothing to wait for or retain),
# except the second generations, which start from the first run's.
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

ours() {  # task name, extra arguments: one headless run
  local task=$1 status=0
  shift
  timed "timeout ${ORVANDEL_BENCH_TIMEOUT:-1800} '$orvandel' /r task=$task $*" || status=$?
  note_peak
  return "$status"
}

better() { [ -z "$2" ] || awk "BEGIN{exit !($1 < $2)}"; }  # new time, best so far

# Alternates ours and each peer $runs times. The hooks are shell functions:
# fresh output before ours, a check of what ours wrote (fails the row), fresh
# output before a peer (given the peer's index). Sets ours_s, ours_cpu,
# row_peak (KiB) and per peer peer_s[i], peer_cpu[i]; returns 1 when a run of
# ours failed and ends the script when a peer fails.
ours_args=()  # extra command-line options for every run of ours in compare
compare() {  # task, before-ours, check-ours, before-peer, peer commands...
  local task=$1 before_ours=$2 check_ours=$3 before_peer=$4 run i
  shift 4
  ours_s='' ours_cpu='' row_peak=0 peer_s=() peer_cpu=()
  for ((run = 1; run <= runs; run++)); do
    "$before_ours"
    if ! ours "$task" "${ours_args[@]}" || ! "$check_ours"; then
      echo "  run of task $task failed; its output:" >&2
      tail -n 5 "$work/last.out" >&2
      return 1
    fi
    ((rss > row_peak)) && row_peak=$rss
    better "$wall" "$ours_s" && ours_s=$wall ours_cpu=$cpu
    for ((i = 1; i <= $#; i++)); do
      "$before_peer" "$i"
      if ! timed "${!i}"; then
        echo "the peer failed: ${!i}" >&2
        tail -n 5 "$work/last.out" >&2
        exit 1
      fi
      better "$wall" "${peer_s[i]:-}" && peer_s[i]=$wall peer_cpu[i]=$cpu
    done
  done
  return 0
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
verdict() { awk "BEGIN{print ($1 <= $2) ? \"ok\" : \"MISSED\"}"; }

# One line: work, ours (with its CPU seconds and peak), peer, ratio ours /
# peer and the verdict against the target (none when empty), then any
# extra text.
row() {  # work, peer name, ours s, ours CPU s, ours peak KiB, peer s, peer CPU s, target, extra
  local r
  r=$(ratio "$3" "$6")
  printf '%-40s ours %7.2f s (%6.2f s CPU, %4d MiB)  %-18s %7.2f s (%6.2f s CPU)  ratio %s' \
    "$1" "$3" "$4" $(($5 >> 10)) "$2" "$6" "$7" "$r"
  [ -n "$8" ] && printf '  target <= %s %s' "$8" "$(verdict "$r" "$8")"
  printf '%s\n' "${9:-}"
}
peer_row() {  # work, peer index, peer name, target, extra: a row of the last compare
  row "$1" "$3" "$ours_s" "$ours_cpu" "$row_peak" "${peer_s[$2]}" "${peer_cpu[$2]}" "$4" "${5:-}"
}
skipped() { printf '%-40s skipped: %s\n' "$1" "$2"; }

files_below() { find "$1" -type f | wc -l; }
same_file_count() {  # source tree, copy
  [ "$(files_below "$1")" -eq "$(files_below "$2")" ] || { echo "  $2 is incomplete" >&2; return 1; }
}
