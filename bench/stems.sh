#!/bin/bash
# Times readfiletostem of a 200,000-line file against a linein loop filling
# the same stem, and insertfilefromstem of 200,000 items into an empty file
# against a lineout loop, inside regina, and prints the ratios.
# usage: bench/stems.sh [BUILD_DIR] [LINES]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
lines=${2:-200000}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
command -v regina >/dev/null || { echo "regina is missing" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch
cd "$scratch"
awk -v n="$lines" 'BEGIN{for (i = 1; i <= n; i++) printf "line %d of the quick brown fox jumps over the lazy dog\r\n", i}' > in.txt

# Each way is timed inside regina (time('E')), best of three runs.
cat > bench.rex <<'REXX'
options noext_commands_as_funcs
parse arg how
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call readfiletostem 'in.txt', 'items'
call charout 'out.txt', ''; call stream 'out.txt', 'c', 'close'
call time 'R'
select
  when how = 'readfiletostem' then call readfiletostem 'in.txt', 's'
  when how = 'linein' then do
    do i = 1 while lines('in.txt') > 0
      s.i = linein('in.txt')
    end
    s.0 = i - 1
  end
  when how = 'insertfilefromstem' then call insertfilefromstem 'out.txt', 'items'
  when how = 'lineout' then do
    do i = 1 to items.0
      call lineout 'out.txt', items.i
    end
    call lineout 'out.txt'
  end
end
say time('E')
REXX

report() {
  awk -v name="$1" -v t="$2" -v base="$3" -v base_name="$4" \
    'BEGIN{printf "%-20s %8.4f s   %6.3f x %s\n", name, t, t / base, base_name}'
}
read_time=$(best regina "$scratch/bench.rex" readfiletostem)
linein_time=$(best regina "$scratch/bench.rex" linein)
insert_time=$(best regina "$scratch/bench.rex" insertfilefromstem)
lineout_time=$(best regina "$scratch/bench.rex" lineout)
echo "file: $(stat -c %s in.txt) bytes, $lines lines"
printf '%-20s %8.4f s\n' "linein loop" "$linein_time" "lineout loop" "$lineout_time"
report "readfiletostem" "$read_time" "$linein_time" "linein loop"
report "insertfilefromstem" "$insert_time" "$lineout_time" "lineout loop"
