#!/usr/bin/env bash
# Runs the same folder tasks (ZIP, QVA plain and encrypted, mirror plain, QVE and GZIP) over the
# same tree with two builds of orvandel and compares what they store, file by file: a change that
# only reshapes the code must store the same bytes. Files around the writers' buffer, chunk and
# part boundaries, in folders with blanks and Japanese names; the times are fixed, and archive
# names are compared without their date.
#
#   scripts/compare_stored_bytes.sh OLD_ORVANDEL NEW_ORVANDEL ORVANDEL_CLI
#
# Prints per form how many files are the same and the first that differs.
set -u
old=$1 new=$2 cli=$3
root=$(mktemp -d /var/tmp/samebytes.XXXX)
src=$root/src
mkdir -p "$src/sub/deeper" "$src/日本語 フォルダ"
python3 - "$src" <<'PY'
import os,sys,random
r=random.Random(7); d=sys.argv[1]
sizes=[0,1,7,8,9,2047,2048,2049,65535,65536,65537,1048575,1048577,4194304,4194305,8388607,8388609,9000000]
for i,s in enumerate(sizes):
    sub=['.', 'sub', 'sub/deeper', '日本語 フォルダ'][i%4]
    data=bytes(r.getrandbits(8) for _ in range(min(s,4096)))*(s//4096+1)
    open(os.path.join(d,sub,f'f{i}-{s}.bin'),'wb').write(data[:s])
    open(os.path.join(d,sub,f't{i}.txt'),'w').write(('line %d\n'%i)*(s//8+1))
PY
find "$src" -exec touch -d '2026-01-02 03:04:05' {} +
for side in old new; do
  bin=${!side}
  export ORVANDEL_HOME=$root/home-$side
  mkdir -p "$ORVANDEL_HOME/Task"
  for task in "zip 4 0" "qva 5 0" "qvaenc 5 1" "qve 1 1" "gzip 1 2" "mirror 1 0"; do
    set -- $task
    mkdir -p "$root/out-$side/$1"
    printf '[Task]\nName=%s\nType=%s\nEncryption=%s\nSource=%s\nDestination=%s\nExcludeAttributes=0\n' \
      "$1" "$2" "$3" "$src" "$root/out-$side/$1" > "$ORVANDEL_HOME/Task/$1.task"
    [ "$3" = 1 ] && printf 'secret-pass\n' > "$root/pw" && "$cli" set-password "$1" --password-file "$root/pw" >/dev/null
    "$bin" /r "task=$1" >/dev/null 2>&1 || echo "$side $1 failed"
  done
done
for form in zip qva qvaenc qve gzip mirror; do
  a=$(cd "$root/out-old/$form" && find . -type f | sort | sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}/DATE/')
  b=$(cd "$root/out-new/$form" && find . -type f | sort | sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}/DATE/')
  [ "$a" = "$b" ] || { echo "$form: different file lists"; continue; }
  paste <(cd "$root/out-old/$form" && find . -type f -print0 | sort -z | tr '\0' '\n') <(cd "$root/out-new/$form" && find . -type f -print0 | sort -z | tr '\0' '\n') |
  while IFS=$'\t' read -r x y; do
    if cmp -s "$root/out-old/$form/$x" "$root/out-new/$form/$y"; then echo same; else echo "differ $x $(cmp "$root/out-old/$form/$x" "$root/out-new/$form/$y" | head -1)"; fi
  done | sort | uniq -c | sed "s/^/$form: /" | head -5
done
rm -rf "$root"
