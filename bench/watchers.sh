#!/bin/bash
# The latency from a write to a watched file until the watcher's script has
# run its first statement (median of COUNT), for the package's watcher
# woken by inotify, for the same watcher forced to poll, and for
# `inotifywait -m ... | while read ...; do regina script; done`; then the CPU
# time and the processes started by one idle directory watcher over SECONDS,
# inotify against polling.
# usage: bench/watchers.sh [BUILD_DIR] [COUNT] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
count=${2:-30}
seconds=${3:-60}
library=$build/libkorvan.so
[ -f "$library" ] || { echo "no $library: build the package first" >&2; exit 1; }
for tool in regina inotifywait strace; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/packages.sh)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvan-bench.XXXXXX")
trap 'rm -rf "$scratch"; rm -f /dev/shm/korvan-$(id -u)-bench-$$-*' EXIT INT TERM
cp "$library" "$scratch/libkorvan.so"
export LD_LIBRARY_PATH=$scratch KORVAN_INSTANCE="bench-$$" BENCH_DIR=$scratch
exec /usr/bin/python3 - "$count" "$seconds" <<'PYTHON'
import os, statistics, subprocess, sys, time

count, seconds = int(sys.argv[1]), int(sys.argv[2])
work = os.environ['BENCH_DIR']
# The script's first statement writes the time of day it ran.
with open(f'{work}/stamp.rex', 'w') as f:
    f.write("parse arg out; call charout out, time('L'); call charout out\n")


def day_seconds(text):
    h, m, s = text.strip().split(':')
    return int(h) * 3600 + int(m) * 60 + float(s)


def now_of_day():
    t = time.time()
    lt = time.localtime(t)
    return lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + (t % 1)


def wait_file(path, limit=10):
    deadline = time.monotonic() + limit
    while not os.path.exists(path) or os.path.getsize(path) == 0:
        if time.monotonic() > deadline:
            raise SystemExit(f'{path} never came')
        time.sleep(0.001)
    time.sleep(0.005)
    with open(path) as f:
        return f.read()


def package_latencies(poll):
    """COUNT watchers, one file each, armed by one program; each write then
    timed on its own."""
    run = f'{work}/pkg{int(poll)}'
    os.makedirs(run)
    with open(f'{run}/main.rex', 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan\nparse arg d n\n"
                "do i = 1 to n; call whenfilerunscript d'/f'i, 'CHANGED', d'/../stamp.rex', d'/o'i; end\n"
                "call lineout d'/armed', 'x'; call lineout d'/armed'\n"
                "do while stream(d'/quit', 'c', 'query exists') = ''; call pause 50; end\n")
    for i in range(1, count + 1):
        open(f'{run}/f{i}', 'w').write('x\n')
    env = dict(os.environ)
    env.pop('KORVAN_WATCH_POLL', None)
    if poll:
        env['KORVAN_WATCH_POLL'] = '1'
    program = subprocess.Popen(['regina', f'{run}/main.rex', run, str(count)], env=env)
    wait_file(f'{run}/armed')
    time.sleep(1)
    out = []
    for i in range(1, count + 1):
        began = now_of_day()
        with open(f'{run}/f{i}', 'a') as f:
            f.write('more\n')
        out.append(day_seconds(wait_file(f'{run}/o{i}')) - began)
        time.sleep(0.25)
    open(f'{run}/quit', 'w').close()
    program.wait(30)
    return out


def inotifywait_latencies():
    run = f'{work}/iw'
    os.makedirs(run)
    open(f'{run}/f', 'w').write('x\n')
    shell = (f"n=0; inotifywait -q -m -e close_write {run}/f | while read l; do "
             f"n=$((n+1)); regina {work}/stamp.rex {run}/o$n; done")
    watcher = subprocess.Popen(['bash', '-c', shell], start_new_session=True)
    time.sleep(1)
    out = []
    for i in range(1, count + 1):
        began = now_of_day()
        with open(f'{run}/f', 'a') as f:
            f.write('more\n')
        out.append(day_seconds(wait_file(f'{run}/o{i}')) - began)
        time.sleep(0.25)
    os.killpg(watcher.pid, 15)
    watcher.wait()
    return out


def idle_cost(poll, watch=True):
    """CPU seconds of the process (its reaped children included) and the
    processes it started, with one directory watcher waiting (or none: the
    program's own idle loop)."""
    run = f'{work}/idle{int(poll)}{int(watch)}'
    os.makedirs(f'{run}/d')
    for i in range(20):
        open(f'{run}/d/e{i}', 'w').write('x\n')
    with open(f'{run}/main.rex', 'w') as f:
        f.write("call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan\nparse arg d\n"
                + ("call whendirrunscript d'/d', 'CHANGED', d'/../stamp.rex', d'/o'\n" if watch else "")
                + "do while stream(d'/quit', 'c', 'query exists') = ''; call pause 500; end\n")
    env = dict(os.environ)
    env.pop('KORVAN_WATCH_POLL', None)
    if poll:
        env['KORVAN_WATCH_POLL'] = '1'
    program = subprocess.Popen(['regina', f'{run}/main.rex', run], env=env)
    time.sleep(1)
    tracer = subprocess.Popen(['strace', '-f', '-qq', '-e', 'trace=clone,clone3,vfork,fork',
                               '-o', f'{run}/trace', '-p', str(program.pid)])
    def cpu():
        fields = open(f'/proc/{program.pid}/stat').read().rsplit(')', 1)[1].split()
        return sum(int(x) for x in fields[11:15]) / os.sysconf('SC_CLK_TCK')
    start = cpu()
    time.sleep(seconds)
    used = cpu() - start
    tracer.terminate()
    tracer.wait()
    spawned = sum('CLONE_VFORK' in line or 'vfork' in line for line in open(f'{run}/trace'))
    open(f'{run}/quit', 'w').close()
    program.wait(30)
    return used, spawned


inotify = statistics.median(package_latencies(False))
polling = statistics.median(package_latencies(True))
shell = statistics.median(inotifywait_latencies())
print(f'write to first statement, median of {count}:')
print(f'  package, inotify   {inotify * 1000:8.2f} ms  {inotify / shell:.3f} x inotifywait + regina')
print(f'  package, polling   {polling * 1000:8.2f} ms  {polling / shell:.3f} x inotifywait + regina')
print(f'  inotifywait+regina {shell * 1000:8.2f} ms')
used, spawned = idle_cost(False, watch=False)
print(f'no watcher, {seconds} s (the idle loop alone): {used:.2f} s CPU, {spawned} processes')
for poll in (False, True):
    used, spawned = idle_cost(poll)
    name = 'polling' if poll else 'inotify'
    print(f'idle directory watcher, {seconds} s, {name}: {used:.2f} s CPU, {spawned} processes')
PYTHON
