#!/bin/bash
# bench/mail.sh [BUILD_DIR] [SIZE_MB] [RECIPIENTS]
# One sendemail of a SIZE_MB random attachment to RECIPIENTS recipients (one
# connection, a transaction each) against the same messages sent by msmtp and
# by curl smtp:// (one run per recipient), in clear and with STARTTLS, on
# aiosmtpd and on the bench's fast sink, with the floor client (one
# connection, large writes). Medians of 5, ratios, peak RSS.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
size_mb=${2:-10}
count=${3:-10}
library=$(cd "$build" && pwd)/libkorvan.so
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvan-mailbench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/lib" "$work/ca"
cp "$library" "$work/lib/libkorvan.so"
sh "$here/../tests/rexx/lib/make_test_ca.sh" "$work/ca"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/data.bin"
recipients=$(for i in $(seq 1 "$count"); do printf 'r%d@x.org, ' "$i"; done)
recipients=${recipients%, }

# Servers: "PORT" of each, started and stopped by PID.
start_sink() {  # dir [tls]
  mkdir -p "$1"
  if [ "${2:-}" = tls ]; then
    $py "$here/mail_tools.py" sink "$1" "$work/ca/server.pem" "$work/ca/server.key" &
  else
    $py "$here/mail_tools.py" sink "$1" &
  fi
  pids+=($!)
  while [ ! -f "$1/ready" ]; do sleep 0.05; done
  cut -d' ' -f1 "$1/ready"
}
start_aiosmtpd() {
  local port
  port=$($py "$here/mail_tools.py" port)
  $py -m aiosmtpd -n -c aiosmtpd.handlers.Sink -l "127.0.0.1:$port" &
  pids+=($!)
  while ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; do sleep 0.05; done
  echo "$port"
}

cat > "$work/send.rex" <<'EOF'
parse arg server, options, recipients, file
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call setupsmtp 'bench.example', server, , , options
files.0 = 1; files.1 = file
if sendemail(recipients, '', 'Me <me@z.org>', '', 'me@z.org', 'Bench', 'The data.', 'files.') <> 0 then
  say 'FAILED' result.rejected.0 result.rejected.1
EOF

# Seconds and peak RSS (KB) of a command: "SECONDS KB".
timed() {
  local out
  out=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null 2> /dev/null; } 2>&1 | tail -1)
  echo "$out"
}
# Ten runs of a client, one message each: "SECONDS MAX_KB".
each_recipient() {
  local start end kb=0 one
  start=$(date +%s.%N)
  for i in $(seq 1 "$count"); do
    one=$( { /usr/bin/time -f '%M' "$@" "r$i@x.org" > /dev/null 2> /dev/null; } 2>&1 | tail -1)
    [ "$one" -gt "$kb" ] && kb=$one
  done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v k="$kb" 'BEGIN{printf "%.3f %d", e - s, k}'
}
median5() {  # command...: the median of five "SECONDS KB" runs
  for _ in 1 2 3 4 5; do "$@"; echo; done | sort -n | sed -n 3p
}

korvan() {  # port options
  LD_LIBRARY_PATH="$work/lib" timed regina "$work/send.rex" "127.0.0.1:$1" "$2" "$recipients" "$work/data.bin"
}
curl_one() {  # port tls rcpt
  local tls=()
  [ "$2" = tls ] && tls=(--ssl-reqd --cacert "$work/ca/ca.pem")
  curl -s "${tls[@]}" "smtp://127.0.0.1:$1" --mail-from me@z.org --mail-rcpt "$3" -T "$work/message.eml"
}
msmtp_one() {  # port tls rcpt
  local tls=(--tls=off)
  [ "$2" = tls ] && tls=(--tls=on --tls-starttls=on "--tls-trust-file=$work/ca/ca.pem")
  msmtp --file=/dev/null --host=127.0.0.1 "--port=$1" --from=me@z.org "${tls[@]}" "$3" < "$work/message.eml"
}
floor() { timed $py "$here/mail_tools.py" floor "$1" "$work/message.eml" "$count"; }

# The message the package writes, as the other clients send it.
capture=$(start_sink "$work/capture")
korvan "$capture" NOTLS > /dev/null
cp "$work/capture/first.eml" "$work/message.eml"
echo "message: $(stat -c %s "$work/message.eml") bytes, $count recipients"

report() {  # label korvan curl msmtp floor
  awk -v l="$1" -v k="$2" -v kk="$3" -v c="$4" -v ck="$5" -v m="$6" -v mk="$7" -v f="$8" 'BEGIN{
    printf "%-16s korvan %6.2f s %7d KB | curl %6.2f s (%.2fx) %6d KB | msmtp %6.2f s (%.2fx) %6d KB",
      l, k, kk, c, k / c, ck, m, k / m, mk
    if (f != "") printf " | floor %5.2f s (%.2fx)", f, k / f
    printf "\n" }'
}
run_server() {  # label port tls-word tls
  local k c m f=""
  k=$(median5 korvan "$2" "$3")
  c=$(median5 each_recipient curl_one "$2" "$4")
  m=$(median5 each_recipient msmtp_one "$2" "$4")
  [ "$4" = tls ] || f=$(median5 floor "$2" | cut -d' ' -f1)
  report "$1" $k $c $m "$f"
}

aio=$(start_aiosmtpd)
run_server aiosmtpd "$aio" NOTLS plain
sink=$(start_sink "$work/sink")
run_server sink "$sink" NOTLS plain
tls=$(start_sink "$work/tls" tls)
run_server "sink, STARTTLS" "$tls" "STARTTLS CAFILE=$work/ca/ca.pem" tls
