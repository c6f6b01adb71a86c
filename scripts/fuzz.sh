#!/bin/sh
# Builds the pattern fuzzer with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time; prints the
# executions reached and keeps them in OUT_DIR/pattern_executions.txt.
# usage: scripts/fuzz.sh OUT_DIR [SECONDS]
set -eu
out=$1 seconds=${2:-30}
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$here/src" -o "$out/pattern_fuzz" \
  "$here/tests/fuzz/pattern_fuzz.cpp" "$here/src/search/pattern.cpp" \
  "$here/src/search/search_match.cpp" "$here/src/search/search_info.cpp" \
  "$here/src/windows/keys.cpp" "$here/src/platform/text.cpp"
# Seeds: flags, pattern length, pattern, text.
seed() { printf "$1" > "$out/corpus/seed$2"; }
seed '\000\000\007a{...}bxa1b2b' 1
seed '\001\000\011x{...0-9}X123y' 2
seed '\000\000\014{2,3}abc{{}}abcabc{}' 3
seed '\000\000\016{...!a-c}{ENTER}abc\r\nd\r\n' 4
seed '\000\000\010{255,9}x\360\237\230\200xx' 5
cd "$out"
./pattern_fuzz -max_total_time="$seconds" -max_len=40000 -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 corpus > fuzz.log 2>&1 || { tail -n 60 fuzz.log; exit 1; }
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' fuzz.log)
echo "$runs" > pattern_executions.txt
echo "pattern fuzzer: $runs executions in $seconds seconds, no fault"
