#!/usr/bin/env bash
# Builds the Debian package from the build folder given as $1 and checks what a
# user installing it gets: the programs run from the unpacked package, the
# manual pages render without a warning, the completion completes commands,
# task names (one with a blank) and drives, the AppStream metadata and the
# launcher entry validate, and lintian finds no error or warning.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null 2>&1)
package=$(ls "$scratch"/out/orvandel_*_*.deb)
root=$scratch/root
dpkg-deb -x "$package" "$root"

for file in usr/bin/orvandel usr/bin/orvandel-cli usr/bin/orvandel-desktop; do
  [ -x "$root/$file" ] || fail "$file is not an installed program"
done
for file in usr/share/applications/orvandel.desktop \
            usr/share/icons/hicolor/scalable/apps/orvandel.svg \
            usr/share/icons/hicolor/48x48/apps/orvandel.png \
            usr/share/metainfo/example.brightwaterlab.Orvandel.metainfo.xml \
            usr/share/doc/orvandel/copyright usr/share/doc/orvandel/changelog.gz; do
  [ -f "$root/$file" ] || fail "$file is missing"
done

# The installed programs run: a headless run of a task, and the terminal tool.
export ORVANDEL_HOME=$scratch/home
mkdir -p "$ORVANDEL_HOME/Task" "$scratch/source" "$scratch/dest"
echo data > "$scratch/source/file.txt"
printf '[Task]\nName=My Daily\nType=1\nSource=%s\nDestination=%s\n' \
  "$scratch/source" "$scratch/dest" > "$ORVANDEL_HOME/Task/daily.task"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/orvandel" /r "task=My Daily" >/dev/null ||
  fail "the installed orvandel did not run a task"
cmp -s "$scratch/source/file.txt" "$scratch/dest/My Daily/source/file.txt" ||
  fail "the installed orvandel's run left no copy"
"$root/usr/bin/orvandel-cli" tasks | grep -q '^My Daily' || fail "orvandel-cli tasks"
# With a display the installed orvandel becomes orvandel-desktop and shows its
# main window, "Orvandel".
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s '-screen 0 1280x1024x24' bash -c '
    "$1/usr/bin/orvandel" & pid=$!
    for _ in $(seq 50); do
      xwininfo -root -tree | grep -q "\"Orvandel\": (\"orvandel\"" && shown=yes && break
      sleep 0.2
    done
    kill $pid; wait $pid
    [ -n "$shown" ]' _ "$root" >/dev/null 2>&1 || fail "the installed orvandel showed no main window"
fi

for page in orvandel orvandel-cli orvandel-desktop; do
  file=$root/usr/share/man/man1/$page.1.gz
  [ -e "$file" ] || { fail "no manual page $page(1)"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
done
# Every command of orvandel-cli and every exit status of orvandel is in its page.
cli_page=$(zcat "$root/usr/share/man/man1/orvandel-cli.1.gz")
for command in tasks show set-password restore list verify drives schedule check; do
  grep -q "^\.B[I]* *\"*${command/-/\\\\-}" <<<"$cli_page" || fail "orvandel-cli(1) lacks $command"
done
main_page=$(zcat "$root/usr/share/man/man1/orvandel.1.gz")
for status in 0 1 2 3 4 5 6 7 8 9 10; do
  grep -qx "\.B $status" <<<"$main_page" || fail "orvandel(1) lacks exit status $status"
done

# Completion as bash-completion loads it, with the packaged programs on PATH.
cat > "$scratch/complete.sh" <<'SCRIPT'
source /usr/share/bash-completion/bash_completion
source "$1/usr/share/bash-completion/completions/orvandel-cli"
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
# Completes the line $2 whose words, as readline splits it (at blanks and
# "=", a blank kept where it is escaped), follow; prints the line and the
# completions.
complete_words() {
  local function=$1
  COMP_LINE=$2 COMP_POINT=${#2}
  shift 2
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf "%s|" "$COMP_LINE" "${COMPREPLY[@]}"
  echo
}
complete_words _orvandel_cli "orvandel-cli sch" orvandel-cli sch
complete_words _orvandel_cli "orvandel-cli show My" orvandel-cli show My
complete_words _orvandel_cli "orvandel-cli schedule Mine weekly " orvandel-cli schedule Mine weekly ""
complete_words _orvandel "orvandel /r task=" orvandel /r task = ""
complete_words _orvandel 'orvandel /r drive=Image\ DVD+R' orvandel /r drive = 'Image\ DVD+R'
SCRIPT
completions=$(PATH="$root/usr/bin:$PATH" ORVANDEL_VIRTUAL_RECORDER="$scratch/vr" \
  bash "$scratch/complete.sh" "$root" 2>&1)
expect_completion() {
  grep -qxF "$1" <<<"$completions" || fail "completion of '${1%%|*}': got $(grep -F "${1%%|*}|" <<<"$completions")"
}
expect_completion 'orvandel-cli sch|schedule|'
expect_completion 'orvandel-cli show My|My\ Daily|'
expect_completion 'orvandel-cli schedule Mine weekly |mon|tue|wed|thu|fri|sat|sun|'
expect_completion 'orvandel /r task=|My\ Daily|'
expect_completion 'orvandel /r drive=Image\ DVD+R|Image\ DVD+R\ 4.7GB|Image\ DVD+R\ DL\ 8.5GB|'

appstreamcli validate --no-net "$root/usr/share/metainfo/"*.metainfo.xml >/dev/null ||
  fail "the AppStream metadata does not validate"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/orvandel.desktop" ||
    fail "the launcher entry does not validate"
fi
lintian --fail-on error,warning "$package" 2>&1 | grep -v 'root privileges' >&2 ||
  true
lintian --fail-on error,warning "$package" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

[ "$failures" -eq 0 ] && echo "the package $(basename "$package") holds what it should"
exit $((failures > 0))
