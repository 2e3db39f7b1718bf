#!/bin/bash
# Builds the bench models to ZS files and compares them byte for byte with those of another
# version: compareZsFiles.sh REFERENCE_FOLDER [all] [QVBENCH]
# Make the reference once with the other version's qvbench:
#   QVBENCH=/path/to/old/qvbench bench/compareZsFiles.sh REFERENCE_FOLDER all --make
# The box, tube and figure on one thread and on every core take seconds; "all" adds the sphere.
set -u
reference=$1
models="0 1 3"
[ "${2:-}" = all ] && models="0 1 3 2"
qvbench=${QVBENCH:-$(dirname "$0")/../build/bin/qvbench}
out=$reference
[ "${3:-}" = --make ] || out=$(mktemp -d)
mkdir -p "$out"
for m in $models; do
  for t in 1 0; do
    QVBENCH_ZS_DIR=$out "$qvbench" --benchmark_filter="BuildModelToZs/model:$m/threads:$t/" \
      --benchmark_min_time=0.01 >/dev/null 2>&1 || { echo "model $m threads $t: the build failed"; exit 1; }
  done
done
[ "${3:-}" = --make ] && { echo "reference files made in $out"; exit 0; }
status=0
for f in "$out"/*.zs; do
  if cmp -s "$f" "$reference/$(basename "$f")"; then echo "same      $(basename "$f")"; else echo "DIFFERENT $(basename "$f")"; status=1; fi
done
rm -rf "$out"
exit $status
