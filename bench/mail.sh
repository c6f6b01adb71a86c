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

# Servers, started and stopped by PID; each sets $port. They are started
# in this shell, never inside $(...), which would wait for their output.
start_sink() {  # dir [tls]
  mkdir -p "$1"
  if [ "${2:-}" = tls ]; then
    $py "$here/mail_tools.py" sink "$1" "$work/ca/server.pem" "$work/ca/server.key" > /dev/null 2>&1 &
  else
    $py "$here/mail_tools.py" sink "$1" > /dev/null 2>&1 &
  fi
  pids+=($!)
  while [ ! -f "$1/ready" ]; do sleep 0.05; done
  port=$(cut -d' ' -f1 "$1/ready")
}
start_aiosmtpd() {
  port=$($py "$here/mail_tools.py" port)
  $py -m aiosmtpd -n -c aiosmtpd.handlers.Sink -l "127.0.0.1:$port" > /dev/null 2>&1 &
  pids+=($!)
  while ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; do sleep 0.05; done
}

cat > "$work/send.rex" <<'EOF'
env = 'ENVIRONMENT'
server = value('BENCH_SERVER', , env); options = value('BENCH_OPTIONS', , env)
recipients = value('BENCH_RECIPIENTS', , env); file = value('BENCH_FILE', , env)
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
call setupsmtp 'bench.example', server, , , options
files.0 = 1; files.1 = file
if sendemail(recipients, '', 'Me <me@z.org>', '', 'me@z.org', 'Bench', 'The data.', 'files.') <> 0 then
  do
    say 'FAILED' result.rejected.0 result.rejected.1
    exit 1
  end
EOF

# Seconds and peak RSS (KB) of a command: "SECONDS KB".
timed() {
  if ! /usr/bin/time -o "$work/time" -f '%e %M' "$@" > "$work/stdout" 2> "$work/stderr"; then
    cat "$work/stdout" "$work/stderr" >&2
    exit 1
  fi
  tail -1 "$work/time"
}
# One run of a client per recipient, one message each: "SECONDS MAX_KB".
each_recipient() {
  local start end kb=0 one
  start=$(date +%s.%N)
  for i in $(seq 1 "$count"); do
    "$@" "r$i@x.org"
    /usr/bin/time -o "$work/time" -f '%M' "${cmd[@]}" < "$work/message.eml" > /dev/null 2> "$work/stderr"
    one=$(cat "$work/time")
    [ "$one" -gt "$kb" ] && kb=$one
  done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v k="$kb" 'BEGIN{printf "%.3f %d\n", e - s, k}'
}
median5() {  # command...: the median of five "SECONDS KB" runs
  for _ in 1 2 3 4 5; do "$@"; done | sort -n | sed -n 3p
}

korvan() {  # port options
  LD_LIBRARY_PATH="$work/lib" BENCH_SERVER="127.0.0.1:$1" BENCH_OPTIONS="$2" \
    BENCH_RECIPIENTS="$recipients" BENCH_FILE="$work/data.bin" timed regina "$work/send.rex"
}
# The command line of one client run, in cmd: port tls rcpt.
curl_one() {
  local tls=()
  [ "$2" = tls ] && tls=(--ssl-reqd --cacert "$work/ca/ca.pem")
  cmd=(curl -s "${tls[@]}" "smtp://127.0.0.1:$1" --mail-from me@z.org --mail-rcpt "$3" -T "$work/message.eml")
}
msmtp_one() {
  local tls=(--tls=off)
  [ "$2" = tls ] && tls=(--tls=on --tls-starttls=on "--tls-trust-file=$work/ca/ca.pem")
  cmd=(msmtp --file=/dev/null --host=127.0.0.1 "--port=$1" --from=me@z.org "${tls[@]}" "$3")
}
floor() { timed $py "$here/mail_tools.py" floor "$1" "$work/message.eml" "$count"; }

# The message the package writes, as the other clients send it.
start_sink "$work/capture"
korvan "$port" NOTLS > /dev/null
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

start_aiosmtpd
run_server aiosmtpd "$port" NOTLS plain
start_sink "$work/sink"
run_server sink "$port" NOTLS plain
start_sink "$work/tls" tls
run_server "sink, STARTTLS" "$port" "STARTTLS CAFILE=$work/ca/ca.pem" tls
