#!/bin/sh
# Runs one example program as a user would (regina NAME.rex in a directory of
# its own) against a private copy of the package, and compares what it
# printed with NAME.out. Paths under the scratch directory print as <TMP>.
# usage: run_example.sh REGINA LIBRARY EXAMPLE.rex EXPECTED.out [mail]
set -eu
regina=$1 library=$2 example=$3 expected=$4 mode=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-example.XXXXXX")
server_pid=""
export KORVAN_INSTANCE="example-$$"
export KORVAN_MESSAGEBOX=none
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
  rm -f /dev/shm/korvan-$(id -u)-$KORVAN_INSTANCE-*
}
trap cleanup EXIT INT TERM
mkdir "$scratch/lib" "$scratch/work" "$scratch/tmp"
cp "$library" "$scratch/lib/libkorvan.so"
export LD_LIBRARY_PATH="$scratch/lib"
export TMPDIR="$scratch/tmp"
# The user's own registry is never touched.
export KORVAN_REGISTRY="$scratch/registry.db"
set --
if [ "$mode" = mail ]; then
  mkdir "$scratch/mail"
  /usr/bin/python3 "$here/../rexx/lib/smtp_server.py" "$scratch/mail" > "$scratch/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do [ -s "$scratch/mail/ready" ] && break; sleep 0.05; done
  set -- "127.0.0.1:$(cut -d' ' -f1 "$scratch/mail/ready")"
fi
cd "$scratch/work"
status=0
"$regina" "$example" "$@" > "$scratch/printed" 2>&1 || status=$?
echo "exit status $status" >> "$scratch/printed"
if [ "$mode" = mail ]; then
  # What the server received: the messages and their attachments' names.
  for message in "$scratch"/mail/*.eml; do
    [ -e "$message" ] || continue
    echo "received: $(grep -o 'filename="[^"]*"' "$message" | tr '\n' ' ')" >> "$scratch/printed"
  done
fi
sed "s#$scratch#<TMP>#g" "$scratch/printed" > "$scratch/normalised"
diff -u "$expected" "$scratch/normalised"
