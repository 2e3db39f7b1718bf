#!/bin/bash
# Times the workbench's job of the four compared models as a user's process makes it:
# qvstltozs from the STL file to the ZS file, on one core and on every core, RUNS times after
# a warm-up run, and prints per model and thread count the median wall time, the fastest and
# slowest run, the median peak memory and the ZS file's size.
#   timeStlToZs.sh [RUNS] [MODELS...]      RUNS: 5 unless given; MODELS: box tube figure sphere
# QVSTLTOZS names another qvstltozs; CORE the core the one-core runs are held to (default 0);
# CONFIG a slicing configuration file the workbench loads instead of its default, such as
# stlToZs/layers0.1mm.slccfg beside this script for 0.1 mm layers.
# The timings are of the whole process, so a machine busy with other work makes them longer:
# say what else ran beside them.
set -u
runs=${1:-5}
shift || true
models=${*:-box tube figure sphere}
here=$(cd "$(dirname "$0")" && pwd)
qvstltozs=${QVSTLTOZS:-$here/../build/bin/qvstltozs}
core=${CORE:-0}
config=()
[ -n "${CONFIG:-}" ] && config=(--config "$CONFIG")
cores=$(nproc)
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$qvstltozs" --write-models "$work" || exit 1

# One run: "seconds kilobytes"; /usr/bin/time counts hundredths, too coarse for the box.
run() {
  local threads=$1 model=$2
  local pin=()
  [ "$threads" = 1 ] && pin=(taskset -c "$core")
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "${pin[@]}" "$qvstltozs" "${config[@]}" "$work/$model.stl" "$work/$model.zs" "$threads" \
    2>/dev/null || { echo "qvstltozs failed on $model with $threads threads" >&2; return 1; }
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(cat "$work/time")" | awk '{ printf "%.3f %d\n", $1 / 1000, $2 }'
}

printf "%-7s %7s %10s %21s %12s %12s\n" model threads "median s" "fastest-slowest s" "peak MB" "ZS bytes"
for model in $models; do
  for threads in 1 "$cores"; do
    run "$threads" "$model" >/dev/null || exit 1
    : >"$work/runs"
    for ((k = 0; k < runs; ++k)); do run "$threads" "$model" >>"$work/runs" || exit 1; done
    # The median of a column of numbers, one a line.
    median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    seconds=$(cut -d' ' -f1 "$work/runs" | median)
    fastest=$(cut -d' ' -f1 "$work/runs" | sort -n | head -n 1)
    slowest=$(cut -d' ' -f1 "$work/runs" | sort -n | tail -n 1)
    kilobytes=$(cut -d' ' -f2 "$work/runs" | median)
    printf "%-7s %7d %10.3f %10.3f-%-10.3f %12.1f %12d\n" "$model" "$threads" "$seconds" "$fastest" "$slowest" \
      "$(awk -v k="$kilobytes" 'BEGIN { print k / 1024 }')" "$(stat -c %s "$work/$model.zs")"
  done
done
