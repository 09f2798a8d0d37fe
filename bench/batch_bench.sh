#!/usr/bin/env bash
# bench/batch_bench.sh [-n RUNS] [-j JOBS] [TESSOR [DIR...]]
# Times the analysis of many files in one run against one process per file:
#   batch-jJOBS  tessor --format jsonl --jobs JOBS DIR...
#   batch-j1     tessor --format jsonl --jobs 1 DIR...
#   process-pJOBS  one `tessor --format json FILE` per file, JOBS at a time (xargs -P)
#   process-p1     one `tessor --format json FILE` per file, one at a time
# over the files below DIR (default: the Wine DLLs and programs of build/corpus, made by
# scripts/corpus). TESSOR defaults to build/linux/bin/tessor; JOBS to 2. Each command
# runs RUNS times (default 3) after one run that is not counted, its output thrown away;
# the script prints per command the median wall time, files per second and MB per
# second, and its ratio: its time over that of batch-jJOBS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

runs=3
jobs=2
while getopts "n:j:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: bench/batch_bench.sh [-n RUNS] [-j JOBS] [TESSOR [DIR...]]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
tessor=${1:-$top/build/linux/bin/tessor}
[ $# -gt 0 ] && shift
dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=("$top/build/corpus/wine-amd64" "$top/build/corpus/wine-i386")
for d in "${dirs[@]}"; do
  [ -d "$d" ] || { echo "batch_bench: no folder $d (scripts/corpus build/corpus makes the corpus)" >&2; exit 2; }
done

list=$(mktemp /tmp/batch-bench.XXXXXX)
trap 'rm -f "$list"' EXIT
find "${dirs[@]}" -type f -print0 | sort -z >"$list"
files=$(tr -cd '\0' <"$list" | wc -c)
bytes=$(xargs -0 cat <"$list" | wc -c)
echo "batch_bench: $files files, $((bytes / 1000000)) MB, $(nproc) processors, $runs runs each"

batch() { "$tessor" --format jsonl --quiet --jobs "$1" "${dirs[@]}" >/dev/null 2>&1 || true; }
process() { xargs -0 -n 1 -P "$1" "$tessor" --format json <"$list" >/dev/null 2>&1 || true; }

# The median wall seconds of RUNS runs of a command, after one that is not counted.
median_seconds() {
  "$@"
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

declare -A seconds
names=("batch-j$jobs" "batch-j1" "process-p$jobs" "process-p1")
seconds["batch-j$jobs"]=$(median_seconds batch "$jobs")
seconds[batch-j1]=$(median_seconds batch 1)
seconds["process-p$jobs"]=$(median_seconds process "$jobs")
seconds[process-p1]=$(median_seconds process 1)

base=${seconds["batch-j$jobs"]}
printf '%-14s %9s %9s %9s %9s\n' command seconds files/s MB/s ratio
for name in "${names[@]}"; do
  s=${seconds[$name]}
  awk -v n="$name" -v s="$s" -v f="$files" -v b="$bytes" -v base="$base" \
    'BEGIN { printf "%-14s %9.2f %9.1f %9.1f %9.2f\n", n, s, f / s, b / 1e6 / s, s / base }'
done
