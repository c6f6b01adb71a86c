#!/bin/bash
# Times findstringtostem and findstringtofile through regina for a rare and
# a frequent literal, over one 200 MB file and over a tree of 2,000 files of
# 100 KB, against grep -F -b -o and ripgrep (rg -F -b -o, which uses every
# core) on the same data, then findstringtofile for patterns with wildcards
# over the big file against grep -E -b -o (and rg) of the same expression,
# and prints the ratios (below 1 means the package is faster). Best of three
# runs each, from the page cache. The infos of each wildcard pattern must
# give grep's offsets and text, or the script fails.
# usage: bench/search.sh [BUILD_DIR] [BIG_MB] [FILES]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder);
#   BIG_MB the size of the single file (default 200); FILES the files of
#   100 KB in the tree (default 2000).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
big_mb=${2:-200}
files=${3:-2000}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
command -v regina >/dev/null || { echo "regina is missing" >&2; exit 1; }
if ! command -v rg >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y -qq ripgrep >/dev/null
  else
    echo "rg is missing: apt-get install ripgrep" >&2; exit 1
  fi
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch
cd "$scratch"

rare=QZXRAREWORD
frequent=frequent
# Words of text, the frequent one about every 2 KB, the rare one 20 times
# in the big file and in 20 files of the tree.
/usr/bin/python3 - "$big_mb" "$files" "$rare" <<'PY'
import os, random, sys
big_mb, files, rare = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(1)
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud "
         "exercitation ullamco laboris nisi aliquip ex ea commodo consequat").split()
weights = [1.0] * len(words) + [0.15]
words.append("frequent")
def text(size):
    out, n = [], 0
    while n < size:
        line = " ".join(random.choices(words, weights, k=12)) + "\n"
        out.append(line)
        n += len(line)
    return "".join(out)[:size]
block = text(1 << 20)
with open("big.txt", "w") as f:
    for i in range(big_mb):
        chunk = block[(i * 7919) % 4096:] + block[:(i * 7919) % 4096]
        if i % (max(big_mb // 20, 1)) == 3:
            chunk = chunk[:5000] + rare + chunk[5000 + len(rare):]
            # for the wildcard patterns: digits, and another case
            chunk = chunk[:9000] + "QZX12345WORD" + chunk[9012:]
            chunk = chunk[:13000] + "qzx678word" + chunk[13010:]
            chunk = chunk[:17000] + "ipsum2026WORD" + chunk[17013:]
        f.write(chunk)
for i in range(files):
    os.makedirs(f"tree/d{i // 100}", exist_ok=True)
    start = (i * 104729) % (len(block) - 102400)
    chunk = block[start:start + 102400]
    if i % (max(files // 20, 1)) == 7:
        chunk = chunk[:50000] + rare + chunk[50000 + len(rare):]
    with open(f"tree/d{i // 100}/f{i}.txt", "w") as f:
        f.write(chunk)
PY

cat > bench.rex <<'REXX'
options noext_commands_as_funcs
parse arg how case literal files
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
if case = 'off' then call searchcaseoff
call time 'R'
if how = 'stem' then call findstringtostem literal, files, 's'
else call findstringtofile literal, files, 'out.txt'
say time('E')
REXX

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > tool.txt
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.6f\n", b - a}'
}
report() {
  awk -v what="$1" -v a="$2" -v g="$3" -v r="$4" 'BEGIN{
    printf "%-48s %8.3f s  grep %8.3f s  rg %8.3f s  ratio/grep %6.2f  ratio/rg %6.2f\n",
      what, a, g, r, a / g, a / r}'
}

cat big.txt > /dev/null
find tree -type f -exec cat {} + > /dev/null
for literal in "$rare" "$frequent"; do
  matches=$(grep -F -o "$literal" big.txt | wc -l)
  grep_big=$(best seconds grep -F -b -o "$literal" big.txt)
  rg_big=$(best seconds rg -F -b -o "$literal" big.txt)
  grep_tree=$(best seconds grep -r -F -b -o "$literal" tree)
  rg_tree=$(best seconds rg -F -b -o "$literal" tree)
  for how in stem file; do
    report "findstringto$how '$literal' big ($matches)" \
      "$(best regina "$scratch/bench.rex" "$how" on "$literal" big.txt)" "$grep_big" "$rg_big"
    report "findstringto$how '$literal' tree of $files" \
      "$(best regina "$scratch/bench.rex" "$how" on "$literal" 'tree/* /s')" "$grep_tree" "$rg_tree"
  done
done

# The infos of out.txt against grep's "offset:text" lines in tool.txt.
same_as_grep() {
  /usr/bin/python3 - <<'PY'
import re, sys
ours = []
for line in open("out.txt", "rb").read().decode("latin-1").split("\r\n"):
    if line:
        m = re.search(r'" (\d+): (\d+): (.*)$', line)
        ours.append((int(m[1]), int(m[2]), m[3]))
theirs = []
for line in open("tool.txt", "rb").read().decode("latin-1").splitlines():
    offset, text = line.split(":", 1)
    theirs.append((int(offset), int(offset) + len(text) - 1, text[:100]))
if ours != theirs:
    print(f"infos differ from grep: {len(ours)} against {len(theirs)}", file=sys.stderr)
    sys.exit(1)
PY
}

# Wildcard patterns and the expressions that find the same in this text:
# case, pattern, expression.
while read -r case pattern expression; do
  flags=-E rg_flags=
  if [ "$case" = off ]; then flags=-iE rg_flags=-i; fi
  grep_big=$(best seconds grep $flags -b -o "$expression" big.txt)
  rg_big=$(best seconds rg $rg_flags -b -o "$expression" big.txt)
  regina "$scratch/bench.rex" file "$case" "$pattern" big.txt > /dev/null
  grep $flags -b -o "$expression" big.txt > tool.txt
  same_as_grep
  matches=$(wc -l < tool.txt)
  report "findstringtofile '$pattern' case $case ($matches)" \
    "$(best regina "$scratch/bench.rex" file "$case" "$pattern" big.txt)" "$grep_big" "$rg_big"
done <<'CASES'
on QZX{...}WORD QZX.*WORD
on QZX{...0-9}WORD QZX[0-9]+WORD
on QZX{...RAE}WORD QZX[RAE]+WORD
on QZX{...!W}WORD QZX[^W]+WORD
on {...0-9}WORD [0-9]+WORD
on m{...0-9}WORD m[0-9]+WORD
off qzx{...0-9}word qzx[0-9]+word
on fre{...a-z} fre[a-z]+
CASES
