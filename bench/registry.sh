#!/bin/bash
# Times, inside regina, COUNT setkeyvalue calls into a fresh registry against
# the sqlite3 shell running the same COUNT upserts, each its own transaction,
# with its default journal; getkeyvalues of a key holding COUNT values, and
# dirregistry of a key holding COUNT subkeys, against the shell's SELECT of
# them plus a REXX loop making the same variables; and prints the ratios.
# usage: bench/registry.sh [BUILD_DIR] [COUNT]
#   BUILD_DIR holds libkorvan.so (default: build next to this folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build}
count=${2:-10000}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
for tool in regina sqlite3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch HOME=$scratch XDG_CONFIG_HOME=$scratch/config
cd "$scratch"

cat > bench.rex <<'REXX'
options noext_commands_as_funcs
parse arg how n
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
parent = 'HKEY_CURRENT_USER\Software'
key = parent'\KorvanBench'
select
  when how = 'set' then do
    call setkeyvalue parent, 'KorvanBench', 'warm', 'up'
    call time 'R'
    do i = 1 to n
      call setkeyvalue parent, 'KorvanBench', 'value'i, 'data of value' i
    end
  end
  when how = 'get' then do
    call time 'R'
    call getkeyvalues key, 's'
    if s.0 <> n + 1 | s.data.n <> 'data of value' n - 1 then say 'wrong listing' s.0
  end
  when how = 'subkeys' then do
    do i = 1 to n
      call setkeyvalue key, 'Subs\k'i, 'v', 'x'
    end
  end
  when how = 'dirregistry' then do
    call time 'R'
    call dirregistry key'\Subs', 't'
    if t.0 <> n then say 'wrong listing' t.0
  end
  when how = 'subkey_variables' then do
    call time 'R'
    do i = 1 to n
      t.i = 'k'i
      t.0 = i
    end
  end
  when how = 'variables' then do
    call time 'R'
    do i = 1 to n
      s.name.i = 'value'i
      s.data.i = 'data of value' i
    end
    s.0 = n
  end
end
say time('E')
REXX

# A fresh registry per run, so that every run creates its values.
korvan_set() {
  KORVAN_REGISTRY=$(mktemp -u "$scratch/set.XXXXXX") regina "$scratch/bench.rex" set "$count"
}

# The registry's schema in a database of the shell's default (rollback)
# journal, one key, and the same upserts the package runs.
awk -v n="$count" 'BEGIN{
  for (i = 1; i <= n; i++)
    printf "INSERT INTO key_values(key_id, name, type, data) VALUES (5, '\''value%d'\'', 1, CAST('\''data of value %d'\'' AS BLOB)) ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data;\n", i, i
}' > upserts.sql
sqlite_set() {
  local peer
  peer=$(mktemp -u "$scratch/peer.XXXXXX")
  sqlite3 "$peer" "
    CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,
      parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
      name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));
    CREATE TABLE key_values(id INTEGER PRIMARY KEY AUTOINCREMENT,
      key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
      name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,
      UNIQUE(key_id, name));
    INSERT INTO keys(id, parent, name) VALUES (5, NULL, 'KorvanBench');"
  run_tool sqlite3 "$peer" < upserts.sql
}

set_time=$(best korvan_set)
peer_set_time=$(best sqlite_set)

export KORVAN_REGISTRY=$scratch/get.db
regina "$scratch/bench.rex" set "$count" > /dev/null
regina "$scratch/bench.rex" subkeys "$count" > /dev/null
get_time=$(best regina "$scratch/bench.rex" get "$count")
select_time=$(best run_tool sqlite3 "$KORVAN_REGISTRY" \
  "SELECT v.name, v.data FROM key_values v JOIN keys k ON v.key_id = k.id
   WHERE k.name = 'KorvanBench' ORDER BY v.id")
variables_time=$(best regina "$scratch/bench.rex" variables "$count")
dirregistry_time=$(best regina "$scratch/bench.rex" dirregistry "$count")
select_subkeys_time=$(best run_tool sqlite3 "$KORVAN_REGISTRY" \
  "SELECT s.name FROM keys s JOIN keys k ON s.parent = k.id
   WHERE k.name = 'Subs' ORDER BY s.name")
subkey_variables_time=$(best regina "$scratch/bench.rex" subkey_variables "$count")

report() {
  awk -v name="$1" -v t="$2" -v base="$3" -v base_name="$4" \
    'BEGIN{printf "%-26s %8.4f s   %6.3f x %s\n", name, t, t / base, base_name}'
}
echo "$count values; best of three runs each"
printf '%-26s %8.4f s\n' "sqlite3 $count upserts" "$peer_set_time" \
  "sqlite3 SELECT values" "$select_time" "REXX variables of values" "$variables_time" \
  "sqlite3 SELECT subkeys" "$select_subkeys_time" "REXX variables of subkeys" "$subkey_variables_time"
report "setkeyvalue x $count" "$set_time" "$peer_set_time" "sqlite3 upserts"
report "getkeyvalues" "$get_time" \
  "$(awk -v a="$select_time" -v b="$variables_time" 'BEGIN{print a + b}')" \
  "(SELECT + variables)"
report "dirregistry" "$dirregistry_time" \
  "$(awk -v a="$select_subkeys_time" -v b="$subkey_variables_time" 'BEGIN{print a + b}')" \
  "(SELECT + variables)"
