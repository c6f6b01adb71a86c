#!/bin/bash
# Times COUNT runrexxscript calls of a script that creates a file, until all
# the files exist, against COUNT regina processes of the same script
# started from a shell in sequence and in parallel (& ... wait), and
# prints the ratios; then the cost per script at 10 x COUNT.
# usage: bench/scripts.sh [BUILD_DIR] [COUNT]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
count=${2:-100}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
command -v regina >/dev/null || { echo "regina is missing" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch KORVAN_INSTANCE="bench-$$"
cd "$scratch"
cat > make.rex <<'REXX'
parse arg file
call lineout file, 'x'
call lineout file
REXX

# Inside regina: from the first call until the last file exists.
cat > threads.rex <<'REXX'
options noext_commands_as_funcs
parse arg n
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call time 'R'
do i = 1 to n
  call runrexxscript 'make.rex', 'out/'i
end
do i = 1 to n
  do while stream('out/'i, 'c', 'query exists') = ''
    call pause 1
  end
end
say time('E')
REXX

fresh() { rm -rf out; mkdir out; }
threads_run() { fresh; regina "$scratch/threads.rex" "$1"; }
sequence_run() {
  fresh
  local start end
  start=$(date +%s.%N)
  for i in $(seq "$count"); do regina "$scratch/make.rex" "out/$i"; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.4f", e - s}'
}
parallel_run() {
  fresh
  local start end
  start=$(date +%s.%N)
  for i in $(seq "$count"); do regina "$scratch/make.rex" "out/$i" & done
  wait
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.4f", e - s}'
}

threads_time=$(best threads_run "$count")
sequence_time=$(best sequence_run)
parallel_time=$(best parallel_run)
many=$((count * 10))
many_time=$(best threads_run "$many")
awk -v t="$threads_time" -v s="$sequence_time" -v p="$parallel_time" -v n="$count" \
    -v m="$many" -v mt="$many_time" 'BEGIN{
  printf "%d runrexxscript      %8.4f s   %.3f ms a script\n", n, t, 1000 * t / n
  printf "%d regina in sequence %8.4f s   %6.3f x\n", n, s, t / s
  printf "%d regina in parallel %8.4f s   %6.3f x\n", n, p, t / p
  printf "%d runrexxscript     %8.4f s   %.3f ms a script\n", m, mt, 1000 * mt / m
}'
rm -f /dev/shm/korvan-"$(id -u)"-bench-$$-* 2>/dev/null || true
