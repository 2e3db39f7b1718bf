#!/bin/bash
# Builds the bench models to ZS files and compares them byte for byte with those of another
# version: compareZsFiles.sh REFERENCE_FOLDER [all] [QVBENCH]
# Make the reference once with the other version's qvbench:
#   QVBENCH=/path/to/old/qvbench bench/compareZsFiles.sh REFERENCE_FOLDER all --make
# The box, tube and figure on one thread and on every core take seconds; "all" adds the sphere.
# The files are the workbench's jobs of the compared models: a version that built another job
# (its header line, the job's extent and layer thickness, differs) is reported as OTHER JOB.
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
  r=$reference/$(basename "$f")
  if cmp -s "$f" "$r"; then
    echo "same      $(basename "$f")"
  elif [ ! -f "$r" ] || [ "$(head -n 1 "$f")" != "$(head -n 1 "$r")" ]; then
    echo "OTHER JOB $(basename "$f")"; status=1
  else
    echo "DIFFERENT $(basename "$f")"; status=1
  fi
done
rm -rf "$out"
exit $status
