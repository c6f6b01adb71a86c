#!/bin/bash
# Times the line engine through regina on a 200 MB file of CR LF lines,
# against wc -l and tail -n 1 on the same file, and prints the ratios.
# usage: bench/lines.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder);
#   SIZE_MB is the size of the test file (default 200).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
size_mb=${2:-200}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
for tool in regina wc tail yes head; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch
file=$scratch/lines.txt
# yes ends by SIGPIPE once head has enough.
{ yes $'The quick brown fox jumps over the lazy dog, 0123456789 abcdefghij\r' || true; } |
  head -c $((size_mb * 1024 * 1024)) > "$file"
printf 'last line\r\n' >> "$file"
bytes=$(stat -c %s "$file")

# The time of one command line, startup included.
run_tool() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{printf "%.4f", e - s}'
}
# The time of one call of a package function, the load left out.
run_rexx() { regina "$here/lines_call.rex" "$1"; }

lines=$(regina "$here/lines_call.rex" "say getnolines('$file')" | head -n 1)
[ "$lines" = "$(wc -l < "$file")" ] || { echo "getnolines disagrees with wc -l" >&2; exit 1; }

wc_time=$(best run_tool wc -l "$file")
tail_time=$(best run_tool tail -n 1 "$file")
count_time=$(best run_rexx "x = getnolines('$file')")
last_time=$(best run_rexx "x = getline('$file', $lines)")
from_end_time=$(best run_rexx "x = getline('$file', -1)")
at_pos_time=$(best run_rexx "x = getlineatpos('$file', $((bytes - 5)))")

report() {
  awk -v name="$1" -v t="$2" -v base="$3" -v base_name="$4" \
    'BEGIN{printf "%-34s %8.4f s   %6.2f x %s\n", name, t, t / base, base_name}'
}
echo "file: $bytes bytes, $lines lines"
printf '%-34s %8.4f s\n' "wc -l" "$wc_time"
printf '%-34s %8.4f s\n' "tail -n 1" "$tail_time"
report "getnolines" "$count_time" "$wc_time" "wc -l"
report "getline (last line by number)" "$last_time" "$wc_time" "wc -l"
report "getline (last line, -1)" "$from_end_time" "$tail_time" "tail -n 1"
report "getlineatpos (5 bytes before end)" "$at_pos_time" "$wc_time" "wc -l"
