#!/usr/bin/env bash
# Sets everything up, builds Orvandel and runs its main job on a sample
# folder: a demo task ("Demo", mirror with generations of demo/sample) in a
# demo home folder, run twice headless as a scheduler would run it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/bootstrap.sh
build=${ORVANDEL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target orvandel

demo=${ORVANDEL_DEMO_DIR:-$root/$build/demo}
export ORVANDEL_HOME=$demo/home
# Keep the demo task out of the desktop menu of the person trying it.
export XDG_DATA_HOME=$demo/xdg-data
rm -rf "$demo"
mkdir -p "$ORVANDEL_HOME/Task" "$demo/backup"
cat > "$ORVANDEL_HOME/Task/Demo.task" <<TASK
[Task]
Name=Demo
Description=Orvandel demo: mirror with generations
Source=$root/demo/sample
Destination=$demo/backup
Type=2
Encryption=0
[Exclude]
FileAttributes=00000004
[Include]
FileAttributes=ffffffff
[Options]
IncludeACLs=1
IncludeStreams=1
TASK

echo "Demo task: mirror with generations of $root/demo/sample into $demo/backup/Demo"
for run in 1 2; do
  echo "== run $run: orvandel /r task=Demo"
  set +e
  "$build/orvandel" /r task=Demo
  status=$?
  set -e
  case $status in
    0) ;;
    3) echo "The folder backup job is not part of this build yet: nothing was backed up."
       exit 0 ;;
    *) echo "The run failed with exit status $status." >&2
       exit "$status" ;;
  esac
done

echo "== generations written"
find "$demo/backup/Demo" -mindepth 4 -maxdepth 4 -type d | sort
echo "== link counts of the files of the newest generation (2 = shared with the previous one)"
newest=$(find "$demo/backup/Demo" -mindepth 4 -maxdepth 4 -type d | sort | tail -n 1)
find "$newest" -type f -printf '%n  %P\n' | sort -k2
