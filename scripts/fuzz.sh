#!/bin/sh
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in OUT_DIR/build, and runs
# one of them over its committed seeds (tests/fuzz/corpus/TARGET) and what
# it found before (OUT_DIR/TARGET/corpus). LIMIT is seconds, or a libFuzzer
# limit such as -runs=10000000; further libFuzzer flags may follow (-fork=4
# runs that many processes, the limit counting all of them). Prints the executions reached and keeps them
# in OUT_DIR/TARGET/executions.txt; a fault leaves its input in OUT_DIR/TARGET.
# usage: scripts/fuzz.sh OUT_DIR            builds every target
#        scripts/fuzz.sh OUT_DIR TARGET [LIMIT [FLAG...]]
set -eu
out=$1 target=${2:-} limit=${3:-30}
shift $(( $# < 3 ? $# : 3 ))
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

if [ -n "$target" ]; then
  targets=${target}_fuzz
  [ -f "$here/tests/fuzz/$targets.cpp" ] || { echo "no fuzz target $target" >&2; exit 2; }
else
  targets=$(cd "$here/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi
# One build at a time: tests running side by side share it.
(
  flock 9
  if [ ! -f "$out/build/CMakeCache.txt" ]; then
    CXX=clang++ cmake -S "$here" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVAN_FUZZ=ON -DKORVAN_TESTS=OFF > "$out/configure.log" 2>&1 ||
      { cat "$out/configure.log"; exit 1; }
  fi
  # shellcheck disable=SC2086
  cmake --build "$out/build" -j "$jobs" --target $targets > "$out/build.log" 2>&1 ||
    { tail -n 60 "$out/build.log"; exit 1; }
) 9> "$out/build.lock"
[ -n "$target" ] || { echo "fuzz targets built: $(echo $targets)"; exit 0; }

case $limit in
  -*) bound=$limit ;;
  *) bound=-max_total_time=$limit ;;
esac
max_len=4096
[ "$target" = pattern ] && max_len=40000
mkdir -p "$out/$target/corpus"
cd "$out/$target"
began=$(date +%s)
"$out/build/tests/fuzz/${target}_fuzz" "$bound" -max_len=$max_len -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 "$@" corpus "$here/tests/fuzz/corpus/$target" > fuzz.log 2>&1 ||
  { tail -n 60 fuzz.log; echo "input kept in $out/$target" >&2; exit 1; }
seconds=$(( $(date +%s) - began ))
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' fuzz.log)
# A forking run reports only its running total.
[ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' fuzz.log | tail -n 1)
echo "$runs" > executions.txt
echo "$target fuzzer: $runs executions in $seconds seconds, no fault"
