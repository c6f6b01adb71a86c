#!/bin/bash
# Times one whole run of regina calling getprocessinfo over every process
# of the machine against `ps -eLf`, `pstree -p`, python3-psutil listing all
# processes with their threads, and the bare C read of the same /proc files
# (bench/proc_read.c), with 1,000 sleeping processes and one of 300 threads
# started first, then with 4,000: medians of 21 interleaved runs, and the
# ratios. Last, terminateprocess ends the sleepers' tree under a soft limit
# of 1,024 open files (one pidfd per member).
# usage: bench/processes.sh [BUILD_DIR] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
runs=${2:-21}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
/usr/bin/python3 -c 'import psutil' || { echo "python3-psutil is missing" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
export KORVAN_INSTANCE=bench$$
spawners=()
cleanup() {
  for p in "${spawners[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  pkill -9 -x "ksleep$$" 2>/dev/null || true
  rm -rf "$scratch"
  rm -f /dev/shm/korvan-*-"$KORVAN_INSTANCE"-*
}
trap cleanup EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch
cd "$scratch"
cc -O2 -o proc_read "$here/proc_read.c"
cp "$(command -v sleep)" "ksleep$$"

cat > info.rex <<'REXX'
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call getprocessinfo 's'
REXX
cat > end.rex <<'REXX'
options noext_commands_as_funcs
parse arg pid
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call time 'R'
r = terminateprocess(pid)
say r time('E')
REXX
cat > threads.py <<'PY'
import threading, time
for _ in range(299):
    threading.Thread(target=time.sleep, args=(3600,), daemon=True).start()
time.sleep(3600)
PY
cat > psutil_list.py <<'PY'
import psutil
for p in psutil.process_iter(['pid', 'ppid', 'name', 'exe', 'nice']):
    try:
        p.threads()
    except psutil.Error:
        pass
PY

# A shell holding `count` sleepers as its children.
spawn() {
  local count=$1
  sh -c "i=0; while [ \$i -lt $count ]; do ./ksleep$$ 3600 & i=\$((i+1)); done; wait" &
  spawners+=($!)
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

series() {
  local label=$1 r
  : > t.regina; : > t.ps; : > t.pstree; : > t.psutil; : > t.bare
  for ((r = 0; r < runs; r++)); do
    run_tool regina "$scratch/info.rex" >> t.regina; echo >> t.regina
    run_tool ps -eLf >> t.ps; echo >> t.ps
    run_tool pstree -p >> t.pstree; echo >> t.pstree
    run_tool /usr/bin/python3 psutil_list.py >> t.psutil; echo >> t.psutil
    run_tool ./proc_read >> t.bare; echo >> t.bare
  done
  local g p t u b
  g=$(median < t.regina); p=$(median < t.ps); t=$(median < t.pstree)
  u=$(median < t.psutil); b=$(median < t.bare)
  echo "$label: $(./proc_read) processes/threads; medians of $runs interleaved runs (s):"
  echo "  getprocessinfo $g  ps -eLf $p  pstree -p $t  psutil $u  bare C read $b"
  awk -v g="$g" -v p="$p" -v t="$t" -v u="$u" -v b="$b" 'BEGIN {
    printf "  getprocessinfo / ps -eLf %.2f, / bare C read %.2f, / pstree %.2f, / psutil %.2f; bare C read / ps -eLf %.2f\n",
      g / p, g / b, g / t, g / u, b / p }'
}

/usr/bin/python3 threads.py &
spawners+=($!)
spawn 1000
while [ "$(pgrep -c -x "ksleep$$")" -lt 1000 ]; do sleep 0.1; done
series "1,000 sleepers"
spawn 3000
while [ "$(pgrep -c -x "ksleep$$")" -lt 4000 ]; do sleep 0.1; done
series "4,000 sleepers"

# The two spawners' trees, 1,001 and 3,001 members, under the usual limit.
for p in "${spawners[@]:1}"; do
  echo "terminateprocess of a tree of $(($(pgrep -c -P "$p") + 1)) (answer, seconds):" \
    "$(ulimit -Sn 1024; regina "$scratch/end.rex" "$p")"
done
sleep 1
echo "sleepers left (not zombies): $(ps -C "ksleep$$" -o stat= | grep -vc Z || true)"
