#!/usr/bin/env bash
# QVA pack and unpack of a mixed ~500 MiB corpus (bench/make_corpus.py)
# against `tar -cf - | gzip -6` and `gzip -dc | tar -xf -` on the same tree,
# one after the other with a warm cache: wall time, peak memory, archive
# size, and the ratios ours / peer. Then the peak memory of packing and
# restoring 700 and 70,000 entries, which must not grow with the count.
# ORVANDEL_QVA_BENCH_DIR chooses the scratch folder (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVANDEL_BENCH_BUILD_DIR:-build-bench}
work=${ORVANDEL_QVA_BENCH_DIR:-/tmp/orvandel-qva-bench}
corpus=$work/corpus
out=$work/out
python3 bench/make_corpus.py "$corpus" "${ORVANDEL_QVA_CORPUS_MIB:-500}"
rm -rf "$out" && mkdir -p "$out"
export ORVANDEL_QVA_CORPUS=$corpus ORVANDEL_QVA_WORK=$out
bench=$build/bench/qva_bench

# Runs a shell command; prints its wall time in seconds and the peak
# resident memory of its processes in MiB.
measure() {
  python3 - "$1" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(["bash", "-c", sys.argv[1]], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
seconds = time.monotonic() - start
print(f"{seconds:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.0f}")
PY
}
ours() { measure "$bench --benchmark_filter='^$1/'"; }

read -r pack_s pack_mib < <(ours BM_QvaPackTree)
read -r unpack_s unpack_mib < <(ours BM_QvaUnpackTree)
read -r tar_s tar_mib < <(measure "tar -cf - -C '$corpus' . | gzip -6 > '$out/corpus.tar.gz'")
mkdir -p "$out/tar-restored"
read -r untar_s untar_mib < <(measure "gzip -dc '$out/corpus.tar.gz' | tar -xf - -C '$out/tar-restored'")
corpus_bytes=$(du -sb --exclude=.corpus-done "$corpus" | cut -f1)
qva_bytes=$(stat -c %s "$out/corpus.qva")
tgz_bytes=$(stat -c %s "$out/corpus.tar.gz")

python3 - "$corpus_bytes" "$pack_s" "$unpack_s" "$tar_s" "$untar_s" "$qva_bytes" "$tgz_bytes" \
  "$pack_mib" "$unpack_mib" "$tar_mib" "$untar_mib" <<'PY'
import sys
corpus, pack, unpack, tar, untar, qva, tgz = map(float, sys.argv[1:8])
pack_mib, unpack_mib, tar_mib, untar_mib = sys.argv[8:12]
mb = corpus / 1e6
print(f"corpus {corpus / 2**20:.0f} MiB")
print(f"pack:   qva {pack:.2f} s ({mb / pack:.0f} MB/s, peak {pack_mib} MiB), "
      f"tar|gzip -6 {tar:.2f} s ({mb / tar:.0f} MB/s, peak {tar_mib} MiB), time ratio {pack / tar:.2f}")
print(f"unpack: qva {unpack:.2f} s ({mb / unpack:.0f} MB/s, peak {unpack_mib} MiB), "
      f"gzip -dc|tar {untar:.2f} s ({mb / untar:.0f} MB/s, peak {untar_mib} MiB), time ratio {unpack / untar:.2f}")
print(f"size:   qva {qva / 2**20:.1f} MiB, tar.gz {tgz / 2**20:.1f} MiB, ratio {qva / tgz:.3f}")
PY

for count in 700 70000; do
  read -r many_pack_s many_pack_mib < <(ours "BM_QvaPackMany/$count")
  read -r many_unpack_s many_unpack_mib < <(ours BM_QvaUnpackMany)
  echo "entries $count: pack $many_pack_s s, peak $many_pack_mib MiB; unpack $many_unpack_s s, peak $many_unpack_mib MiB"
done
