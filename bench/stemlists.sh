#!/bin/bash
# Passes 10,000 stems of 10 variables from one regina process to another:
# through a stem list (writestemlist, then readstemlist), through Regina's
# external queue (rxstack, one line per variable) and through a file
# (lineout, then linein), and prints the ratios. Then the cost of
# peekstemlistitem at position 0 and at position 100,000 of one list. Last,
# 1,000 writestemlist calls of a two-variable stem S in a program that also
# holds an unrelated stem of 100,000 items, against the same calls without
# it: the unrelated stem named BIG (which Regina enumerates after S), named A
# (enumerated before S), and named A with the calls made from a procedure
# that exposes only S.
# usage: bench/stemlists.sh [BUILD_DIR] [STEMS] [QUEUE_STEMS]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder).
#   Each line through rxstack costs a TCP round trip (some 40 ms here), so
#   the queue passes QUEUE_STEMS stems (default 20) once and its time is
#   scaled to STEMS.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
stems=${2:-10000}
queue_stems=${3:-20}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
for tool in regina rxstack; do
  command -v $tool >/dev/null || { echo "$tool is missing (Debian's regina-rexx)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
export KORVAN_INSTANCE=bench$$
# A private queue server on a port of its own, ended by its pid.
export RXSTACK=$((20000 + $$ % 20000))
rxstack >/dev/null 2>&1 &
stack=$!
cleanup() {
  exec 3>&- 2>/dev/null || true
  kill "$stack" 2>/dev/null || true
  rm -rf "$scratch"
  rm -f /dev/shm/korvan-*-"$KORVAN_INSTANCE"-*
}
trap cleanup EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch
cd "$scratch"
queue="BENCH@127.0.0.1:$RXSTACK"

# One side of one way, timed inside regina (time('E')).
cat > side.rex <<'REXX'
options noext_commands_as_funcs
parse arg how side stems queue
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call time 'R'
select
  when how side = 'list write' then
    do i = 1 to stems
      do k = 1 to 10; s.k = 'value' k 'of stem' i; end
      call writestemlist 'bench', 's', i
    end
  when how side = 'list read' then
    do while readstemlist('bench', 's') = 0; end
  when how side = 'queue write' then do
    call rxqueue 'create', queue
    call rxqueue 'set', queue
    do i = 1 to stems
      do k = 1 to 10; queue k 'value' k 'of stem' i; end
    end
  end
  when how side = 'queue read' then do
    call rxqueue 'set', queue
    do i = 1 to stems
      do 10; parse pull k v; s.k = v; end
    end
  end
  when how side = 'file write' then do
    do i = 1 to stems
      do k = 1 to 10; call lineout 'pass.txt', k 'value' k 'of stem' i; end
    end
    call lineout 'pass.txt'
  end
  when how side = 'file read' then do
    do while lines('pass.txt') > 0
      parse value linein('pass.txt') with k v; s.k = v
    end
    call stream 'pass.txt', 'c', 'close'
  end
  when how = 'peek' then do
    if side = 0 then call stemlistfromfile 'long', 'long.txt'
    call time 'R'
    do 2000; call peekstemlistitem 'long', 'n', side; end
  end
end
say time('E')
REXX

# Writer then reader, in two processes; the sum of their times.
pass() {
  local w r n=${2:-$stems}
  w=$(regina "$scratch/side.rex" "$1" write "$n" "$queue")
  r=$(regina "$scratch/side.rex" "$1" read "$n" "$queue")
  rm -f pass.txt
  awk -v a="$w" -v b="$r" 'BEGIN{print a + b}'
}
# The list must outlive its writer: a process that holds the store.
# It waits for a line that never comes and ends when its input closes.
cat > hold.rex <<'REXX'
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call linein
REXX
mkfifo hold
env -u RXSTACK regina "$scratch/hold.rex" < hold &
exec 3> hold
list_time=$(best pass list)
queue_time=$(awk -v t="$(pass queue "$queue_stems")" -v n="$stems" -v q="$queue_stems" 'BEGIN{print t * n / q}')
file_time=$(best pass file)
echo "$stems stems of 10 variables, written by one process and read by another"
printf '%-22s %8.4f s   (%d stems passed, scaled)\n' "external queue" "$queue_time" "$queue_stems"
printf '%-22s %8.4f s\n' "file" "$file_time"
awk -v t="$list_time" -v q="$queue_time" -v f="$file_time" \
  'BEGIN{printf "%-22s %8.4f s   %.2g x external queue   %6.3f x file\n", "stem list", t, t / q, t / f}'
awk 'BEGIN{for (i = 0; i <= 100000; i++) printf "*S;%d;;\r\nS.1=\"x\"\r\n", i}' > long.txt
peek0=$(regina "$scratch/side.rex" peek 0)
peek100k=$(regina "$scratch/side.rex" peek 100000)
awk -v a="$peek0" -v b="$peek100k" 'BEGIN{
  printf "peekstemlistitem at 0        %8.2f us\n", a / 2000 * 1e6
  printf "peekstemlistitem at 100,000  %8.2f us   %6.3f x position 0\n", b / 2000 * 1e6, b / a}'

cat > big.rex <<'REXX'
parse arg items name how
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
do i = 1 to items; call value name'.'i, i; end
s.1 = 'a'; s.2 = 'b'
call time 'R'
if how = 'procedure' then call write
else do i = 1 to 1000; call writestemlist 'big', 's', i; end
say time('E')
exit
write: procedure expose s.
do i = 1 to 1000; call writestemlist 'big', 's', i; end
return
REXX
alone=$(best regina "$scratch/big.rex" 0 A)
echo "1,000 writestemlist calls of a two-variable stem S"
printf '%-42s %8.4f s\n' "no other stem" "$alone"
for case in "100000 BIG" "100000 A" "100000 A procedure"; do
  set -- $case
  t=$(regina "$scratch/big.rex" "$1" "$2" "${3:-}")
  awk -v what="stem $2 of $1 items${3:+, from a procedure}" -v t="$t" -v a="$alone" \
    'BEGIN{printf "%-42s %8.4f s   %8.2f x no other stem\n", what, t, t / a}'
done
