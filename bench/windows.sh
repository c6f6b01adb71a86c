#!/bin/bash
# Times window lookup and placement as whole processes on a private Xvfb
# with 50 test windows, without a window manager and under openbox:
# regina running `say getwindow(<last title>)` against `xdotool search
# --name` and (under openbox only) `wmctrl -l`; regina running setwindowpos
# then getwindowpos of one window against `xdotool windowmove --sync` plus
# `xdotool windowsize --sync` of the same window. Ours and the peers run
# alternately, RUNS times each; the medians and their ratios are printed
# (below 1 means the package is faster). Each REXX call's answer is checked
# first; a function the package does not answer is reported and its ratio
# left out.
# usage: bench/windows.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR holds libkorvan.so and tests/korvan_testwin (default: build
#   next to this folder); RUNS the runs of each command (default 11).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-11}
windows=50
library=$build/libkorvan.so
testwin=$build/tests/korvan_testwin
for file in "$library" "$testwin"; do
  [ -f "$file" ] || { echo "no $file: build the package first" >&2; exit 1; }
done
for tool in regina Xvfb openbox xdotool wmctrl xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/packages.sh installs it" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
export KORVAN_INSTANCE="bench-$$" KORVAN_MESSAGEBOX=none LD_LIBRARY_PATH=$scratch
started=()
finish() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch" /dev/shm/korvan-"$(id -u)"-"$KORVAN_INSTANCE"-*
}
trap finish EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
cd "$scratch"

# Polls a condition (a command) for at most 10 s.
await() {
  local i
  for i in $(seq 500); do
    "$@" && return 0
    sleep 0.02
  done
  echo "timed out waiting for: $*" >&2
  exit 1
}
has_line() { grep -q '^[0-9][0-9]*$' "$1" 2>/dev/null; }

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>display >/dev/null 2>&1 &
started+=($!)
await has_line display
export DISPLAY=:$(cat display)

for i in $(seq -w 1 $windows); do
  "$testwin" --title "bench window $i" --geometry "200x100+$((10#$i * 12))+$((10#$i * 9))" > "window$i" &
  started+=($!)
done
for i in $(seq -w 1 $windows); do await has_line "window$i"; done
last_title="bench window $windows"
last=$(cat "window$windows")

echo "/* nothing */" > empty.rex
cat > find.rex <<'REXX'
options noext_commands_as_funcs
parse arg title
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
say getwindow(title)
REXX
# The stem's tails X, Y, CX and CY are never variables here.
cat > place.rex <<'REXX'
options noext_commands_as_funcs
parse arg h new_x new_y new_cx new_cy
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
s.x = new_x; s.y = new_y; s.cx = new_cx; s.cy = new_cy; s.show = 'NORMAL'
call setwindowpos h, 's'
call getwindowpos h, 's'
say s.x s.y s.cx s.cy s.show
REXX

# Two rectangles: ours always moves the window to the first, xdotool to the
# second, so that every command really moves and sizes it (xdotool --sync
# waits for a change that a same-place move never brings).
ours_place=(100 120 300 200)
their_place=(140 150 320 210)

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ms() { awk -v s="$1" 'BEGIN { printf "%7.1f ms", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Whether ours answers as expected: prints its answer, fails when it differs.
answers() {
  local expected=$1 output
  shift
  output=$(regina "$@" 2>&1) || true
  if [ "$output" != "$expected" ]; then
    echo "    ours not measured: expected '$expected', got: $(echo "$output" | head -n 3 | tr '\n' ' ')"
    return 1
  fi
}
move_and_size() {
  xdotool windowmove --sync "$last" "$1" "$2"
  xdotool windowsize --sync "$last" "$3" "$4"
}

# One setting: every command RUNS times, alternating, then the figures.
measure() {
  local setting=$1 with_manager=$2 find_ok=1 place_ok=1 r
  local empty=() find=() search=() listing=() place=() moves=()
  echo "$setting ($windows windows, medians of $runs runs):"
  [ "$(xdotool search --name "^$last_title\$")" = "$last" ] || { echo "xdotool finds another window" >&2; exit 1; }
  answers "$last" "$scratch/find.rex" "$last_title" || find_ok=0
  move_and_size "${their_place[@]}"
  answers "${ours_place[*]} NORMAL" "$scratch/place.rex" "$last" "${ours_place[@]}" || place_ok=0
  [ $place_ok = 1 ] || move_and_size "${ours_place[@]}"
  for r in $(seq "$runs"); do
    empty+=("$(run_tool regina "$scratch/empty.rex")")
    [ $find_ok = 0 ] || find+=("$(run_tool regina "$scratch/find.rex" "$last_title")")
    search+=("$(run_tool xdotool search --name "$last_title")")
    [ "$with_manager" = 0 ] || listing+=("$(run_tool wmctrl -l)")
    moves+=("$(run_tool move_and_size "${their_place[@]}")")
    if [ $place_ok = 1 ]; then
      place+=("$(run_tool regina "$scratch/place.rex" "$last" "${ours_place[@]}")")
    else
      move_and_size "${ours_place[@]}"
    fi
  done
  local e s l m f p
  e=$(median "${empty[@]}") s=$(median "${search[@]}") m=$(median "${moves[@]}")
  echo "  regina, an empty program            $(ms "$e")"
  echo "  xdotool search --name               $(ms "$s")"
  if [ "$with_manager" = 1 ]; then
    l=$(median "${listing[@]}")
    echo "  wmctrl -l                           $(ms "$l")"
  fi
  if [ $find_ok = 1 ]; then
    f=$(median "${find[@]}")
    echo "  getwindow                           $(ms "$f")   ratio/xdotool $(ratio "$f" "$s")" \
      "$([ "$with_manager" = 0 ] || echo "  ratio/wmctrl $(ratio "$f" "$l")")"
  fi
  echo "  xdotool windowmove + windowsize     $(ms "$m")"
  if [ $place_ok = 1 ]; then
    p=$(median "${place[@]}")
    echo "  setwindowpos + getwindowpos         $(ms "$p")   ratio/xdotool $(ratio "$p" "$m")"
  fi
}

is_managed() {
  local check
  check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')
  [ -n "$check" ] && xprop -id "$check" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "# $check\$"
}
all_listed() {
  [ "$(xprop -root -notype _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' | wc -l)" -ge $windows ]
}

measure "without a window manager" 0
openbox --sm-disable >/dev/null 2>&1 &
started+=($!)
await is_managed
await all_listed
measure "under openbox" 1
