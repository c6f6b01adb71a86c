#!/bin/bash
# Times the line engine through regina on a 200 MB file of CR LF lines,
# against wc -l and tail -n 1 on the same file, and a getline loop over a
# file of 200,000 lines against a linein loop, and prints the ratios.
# usage: bench/lines.sh [BUILD_DIR] [SIZE_MB] [LOOP_LINES]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder);
#   SIZE_MB is the size of the test file (default 200);
#   LOOP_LINES the lines of the loop's file (default 200000).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
size_mb=${2:-200}
loop_lines=${3:-200000}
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

# The time of one call of a package function, the load left out.
run_rexx() { regina "$here/lines_call.rex" "$1"; }

# The loop's file: lines of about 50 bytes, numbered.
loop_file=$scratch/loop.txt
seq -f 'line %08g of the loop, with some text after it.' "$loop_lines" | sed 's/$/\r/' > "$loop_file"

lines=$(regina "$here/lines_call.rex" "say getnolines('$file')" | head -n 1)
[ "$lines" = "$(wc -l < "$file")" ] || { echo "getnolines disagrees with wc -l" >&2; exit 1; }

wc_time=$(best run_tool wc -l "$file")
tail_time=$(best run_tool tail -n 1 "$file")
count_time=$(best run_rexx "x = getnolines('$file')")
last_time=$(best run_rexx "x = getline('$file', $lines)")
from_end_time=$(best run_rexx "x = getline('$file', -1)")
at_pos_time=$(best run_rexx "x = getlineatpos('$file', $((bytes - 5)))")
# Counting, then the last line by that number: the index made by the count
# takes getline to the last block at once.
count_last_time=$(best run_rexx "n = getnolines('$file'); x = getline('$file', n)")
wc_tail_time=$(awk -v a="$wc_time" -v b="$tail_time" 'BEGIN{printf "%.4f", a + b}')

# Both loops read every line; the getline loop must give the same last line.
last_by_getline=$(regina "$here/lines_call.rex" \
  "do i = 1 to getnolines('$loop_file'); x = getline('$loop_file', i); end; say x" | head -n 1)
[ "$last_by_getline" = "$(tail -n 1 "$loop_file" | tr -d '\r')" ] ||
  { echo "the getline loop disagrees with tail -n 1" >&2; exit 1; }
getline_loop_time=$(best run_rexx \
  "do i = 1 to getnolines('$loop_file'); x = getline('$loop_file', i); end")
# The cost of one call that needs no index at all: the floor of the loop.
first_line_time=$(best run_rexx \
  "do i = 1 to $loop_lines; x = getline('$loop_file', 1); end")
linein_loop_time=$(best run_rexx \
  "do i = 1 to $loop_lines; x = linein('$loop_file'); end; call stream '$loop_file', 'c', 'close'")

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
report "getnolines, then getline of it" "$count_last_time" "$wc_tail_time" "wc -l + tail -n 1"
echo "loop file: $loop_lines lines"
printf '%-34s %8.4f s\n' "linein loop" "$linein_loop_time"
report "getline loop" "$getline_loop_time" "$linein_loop_time" "linein loop"
report "getline of line 1, as often" "$first_line_time" "$linein_loop_time" "linein loop"
