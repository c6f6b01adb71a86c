#!/bin/bash
# Times recursive listings of a generated tree through regina: dirstem
# against RexxUtil's SysFileTree (FS), over 2,000 files and over STEM_FILES,
# with the cost per file of each, and dirfile against find -printf '%p\n',
# and prints the ratios (below 1 means the package is faster). Best of three
# runs each.
# usage: bench/listing.sh [BUILD_DIR] [FILES] [STEM_FILES]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder);
#   FILES in the whole tree (default 100000, in folders of 100 files);
#   STEM_FILES in the part of it that the stem listings walk (default FILES).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
files=${2:-100000}
stem_files=${3:-$files}
library=$build/libkorvan.so
regutil=/usr/lib/x86_64-linux-gnu/regina-rexx/3.6
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
command -v regina >/dev/null || { echo "regina is missing" >&2; exit 1; }
[ -f "$regutil/libregutil.so" ] || { echo "no $regutil/libregutil.so (regina-rexx)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch:$regutil
cd "$scratch"

# tree/dNNN/sN/fNN: ten folders of 100 files under each top folder. The stem
# listings walk tree/part, links to the first top folders.
folders=$(( (files + 99) / 100 ))
for ((f = 0; f < folders; f++)); do
  echo "tree/d$((f / 10))/s$((f % 10))"
done | xargs mkdir -p
find tree -mindepth 2 -type d | while read -r dir; do
  printf "$dir/f%d.txt\n" $(seq 0 99)
done | head -n "$files" | xargs touch
mkdir part small
for ((d = 0; d < (stem_files + 999) / 1000; d++)); do
  [ -d "tree/d$d" ] && cp -al "tree/d$d" "part/d$d"
done
for d in 0 1; do [ -d "tree/d$d" ] && cp -al "tree/d$d" "small/d$d"; done

cat > bench.rex <<'REXX'
options noext_commands_as_funcs
parse arg how part
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call rxfuncadd 'sysloadfuncs', 'regutil', 'sysloadfuncs'
call sysloadfuncs
call time 'R'
select
  when how = 'dirstem' then call dirstem part'/* /S', 's'
  when how = 'SysFileTree' then call SysFileTree part'/*', 's.', 'FS'
  when how = 'dirfile' then call dirfile 'tree/* /S', 'out.txt'
end
say time('E')
REXX

find_time() {
  local start end
  start=$(date +%s.%N)
  find "$scratch/tree" -type f -printf '%p\n' > find.txt
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.6f\n", b - a}'
}
report() {
  awk -v what="$1" -v a="$2" -v other="$3" -v b="$4" \
    'BEGIN{printf "%-36s %9.3f s   %-12s %9.3f s   ratio %6.2f\n", what, a, other, b, a / b}'
}

per_file() {
  awk -v what="$1" -v a="$2" -v n="$3" 'BEGIN{printf "%-36s %9.2f us per file\n", what, a / n * 1e6}'
}
for part in small part; do
  listed=$(find $part -type f | wc -l)
  ours=$(best regina "$scratch/bench.rex" dirstem $part)
  report "dirstem '$part/* /S' ($listed files)" "$ours" \
    SysFileTree "$(best regina "$scratch/bench.rex" SysFileTree $part)"
  per_file "  dirstem per file" "$ours" "$listed"
done
report "dirfile 'tree/* /S' ($files files)" "$(best regina "$scratch/bench.rex" dirfile)" \
  "find -printf" "$(best find_time)"
