#!/usr/bin/python3
"""File and directory watchers, their actions, one script at a time, and
the end of the process, on one path: `inotify`, or `poll` (every watcher
polls: KORVAN_WATCH_POLL set). Each row arms a watcher in a REXX program
that then idles, acts, and checks what the script wrote: once, or not at
all.

usage: watchers_test.py REGINA LIBRARY DIALOG_STANDIN_DIR inotify|poll"""
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REGINA, LIBRARY, STANDIN, MODE = sys.argv[1:5]
STANDIN = os.path.abspath(STANDIN)
failures = []
ROOT = tempfile.mkdtemp(prefix='korvan-watch-')
LIBDIR = os.path.join(ROOT, 'lib')
os.mkdir(LIBDIR)
shutil.copy(LIBRARY, os.path.join(LIBDIR, 'libkorvan.so'))
# How long a watcher gets to take its first look before the row acts.
ARMED = 0.5

# The script every row runs: its argument count and arguments, one line a run.
WRITER = ("parse arg out; text = arg()\n"
          "do i = 2 to arg(); text = text '['arg(i)']'; end\n"
          "call lineout out, text; call lineout out\n")


def check(label, expected, actual):
    if expected != actual:
        failures.append(label)
        print(f'FAIL {MODE} {label}: expected {expected!r}, got {actual!r}', flush=True)


def environment(work, instance):
    env = dict(os.environ, LD_LIBRARY_PATH=LIBDIR, KORVAN_MESSAGEBOX='none',
               KORVAN_INSTANCE=instance, TMPDIR=os.path.join(work, 'tmp'),
               REGINA_MACROS=STANDIN, DIALOG_RECORD=os.path.join(work, 'record'))
    env.pop('DISPLAY', None)
    env.pop('KORVAN_WATCH_POLL', None)
    if MODE == 'poll':
        env['KORVAN_WATCH_POLL'] = '1'
    return env


def instance(name):
    return f'w{os.getpid()}-{name}'


def rexx_program(arm_lines, tail=None):
    """Arms, says so, then idles until the file quit appears."""
    head = "call rxfuncadd 'korvan', 'korvan', 'korvan'\ncall korvan\nparse arg w\n"
    idle = tail if tail is not None else ("call lineout w'/armed', 'x'; call lineout w'/armed'\n"
                    "do while stream(w'/quit', 'c', 'query exists') = ''; call pause 20; end\n")
    return head + ''.join(line + '\n' for line in arm_lines) + idle


def start(work, instance, arm_lines, tail=None):
    path = os.path.join(work, 'main.rex')
    with open(path, 'w') as f:
        f.write(rexx_program(arm_lines, tail))
    return subprocess.Popen([REGINA, path, work], cwd=work, env=environment(work, instance),
                            stdout=subprocess.DEVNULL)


def wait_for(predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def new_work(name):
    work = os.path.join(ROOT, name)
    os.makedirs(os.path.join(work, 'tmp'))
    with open(os.path.join(work, 'w.rex'), 'w') as f:
        f.write(WRITER)
    return work


def write(path, text='x\n', mode='w'):
    with open(path, mode) as f:
        f.write(text)


def run_row(row):
    """One row: setup, arm, act, and the lines the script wrote."""
    name, setup, arm, act, runs = row
    work = new_work(name)
    setup(work)
    program = start(work, instance(name), [arm])
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED)
    act(work)
    out = os.path.join(work, 'out')
    wait_for(lambda: os.path.exists(out), 5 if runs else 2)
    time.sleep(0.5)
    write(os.path.join(work, 'quit'))
    program.wait(20)
    text = read(out)
    return name, runs, text.splitlines() if text else []


def nothing(work):
    pass


def file_rows():
    def f(work):
        return os.path.join(work, 'f')

    def existing(work):
        write(f(work))

    def aged(work):
        write(f(work))
        subprocess.run(['touch', '-a', '-d', '-1 min', f(work)], check=True)

    def replace(work):
        write(os.path.join(work, 'g'), 'other\n')
        os.rename(os.path.join(work, 'g'), f(work))

    def recreate(work):
        os.remove(f(work))
        time.sleep(0.3)
        write(f(work))

    arm = "call whenfilerunscript w'/{path}', '{word}', w'/w.rex', w'/out', 'a b', '{tag}'"

    def one(tag):
        return [f'3 [a b] [{tag}]']
    return [
        ('file-append', existing, arm.format(path='f', word='CHANGED', tag='t1'),
         lambda w: write(f(w), 'more\n', 'a'), one('t1')),
        ('file-chmod', existing, arm.format(path='f', word='changed', tag='t2'),
         lambda w: os.chmod(f(w), 0o444), one('t2')),
        ('file-touch-a', existing, arm.format(path='f', word='CHANGED', tag='t3'),
         lambda w: subprocess.run(['touch', '-a', f(w)], check=True), one('t3')),
        ('file-renamed-away', existing, arm.format(path='f', word='CHANGED', tag='t4'),
         lambda w: os.rename(f(w), os.path.join(w, 'g')), one('t4')),
        ('file-replaced', existing, arm.format(path='f', word='CHANGED', tag='t5'), replace, one('t5')),
        ('file-read-aged', aged, arm.format(path='f', word='CHANGED', tag='t6'),
         lambda w: read(f(w)), one('t6')),
        ('file-changed-missing', nothing, arm.format(path='f', word='CHANGED', tag='t7'),
         existing, one('t7')),
        ('file-created-existing', existing, arm.format(path='f', word='CREATED', tag='t8'),
         recreate, one('t8')),
        ('file-created-only-changed', existing, arm.format(path='f', word='CREATED', tag='t9'),
         lambda w: write(f(w), 'more\n', 'a'), []),
        ('file-destroyed', existing, arm.format(path='f', word='DESTROYED', tag='t10'),
         lambda w: os.remove(f(w)), one('t10')),
        ('file-destroyed-not-by-replacing', existing,
         arm.format(path='f', word='DESTROYED', tag='t14'), replace, []),
        ('file-other-word-missing', nothing, arm.format(path='f', word='SOON', tag='t11'),
         nothing, one('t11')),
        ('file-parent-later', nothing, arm.format(path='p/q/f', word='CHANGED', tag='t12'),
         lambda w: (os.makedirs(os.path.join(w, 'p', 'q')), write(os.path.join(w, 'p/q/f'))),
         one('t12')),
        ('file-empty-path', nothing,
         "call whenfilerunscript '', 'ANY', w'/w.rex', w'/out', 'a b', 't13'", nothing,
         ['3 [a b] [t13]']),
    ]


def dir_rows():
    def d(work, *parts):
        return os.path.join(work, 'd', *parts)

    def filled(work):
        os.mkdir(d(work))
        write(d(work, 'one'))

    def hostile(work):
        os.mkdir(os.path.join(work, "a b'c\";d"))

    arm = "call whendirrunscript w'/d', 'CHANGED', w'/w.rex', w'/out', '{tag}'"
    return [
        ('dir-added', filled, arm.format(tag='d1'), lambda w: write(d(w, 'two')), ['2 [d1]']),
        ('dir-removed', filled, arm.format(tag='d2'), lambda w: os.remove(d(w, 'one')),
         ['2 [d2]']),
        ('dir-renamed', filled, arm.format(tag='d3'),
         lambda w: os.rename(d(w, 'one'), d(w, 'uno')), ['2 [d3]']),
        ('dir-grown', filled, arm.format(tag='d4'), lambda w: write(d(w, 'one'), 'more\n', 'a'),
         ['2 [d4]']),
        ('dir-idle', filled, arm.format(tag='d5'), lambda w: time.sleep(2), []),
        ('dir-beside', filled, arm.format(tag='d6'), lambda w: write(os.path.join(w, 'beside')),
         []),
        ('dir-hostile-name', hostile,
         "call whendirrunscript w'/a b''c\";d', 'CHANGED', w'/w.rex', w'/out', 'd7'",
         lambda w: write(os.path.join(w, "a b'c\";d", 'new')), ['2 [d7]']),
        ('dir-destroyed', filled,
         "call whendirrunscript w'/d', 'DESTROYED', w'/w.rex', w'/out', 'd8'",
         lambda w: shutil.rmtree(d(w)), ['2 [d8]']),
    ]


def action_rows():
    def trigger(work):
        write(os.path.join(work, 'f'))

    def dialog(work):
        write(os.path.join(work, 'dlg.rex'), 'DlgBox=ZoltDlgFrame("Watched", 1, 1)\n')

    many = ', '.join(f"'a{i}'" for i in range(2, 101))
    return [
        ('action-rexx-text', nothing,
         "call whenfilerunscript w'/f', 'CREATED', \"call lineout '\"w\"/out', 'text' arg()\"",
         trigger, ['text 0']),
        # Regina starts a program with 32 arguments at most.
        ('action-arguments-cut', nothing,
         f"call whenfilerunscript w'/f', 'CREATED', w'/w.rex', w'/out', {many}",
         trigger, ['32 ' + ' '.join(f'[a{i}]' for i in range(2, 33))]),
        ('action-dialog', dialog,
         "call whenfilerunscript w'/f', 'CREATED', w'/dlg.rex', 'dropped', 'too'",
         trigger, None),
    ]


def check_rows(rows):
    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        results = list(pool.map(run_row, rows))
    for (name, runs, lines), row in zip(results, rows):
        if runs is None:
            continue
        check(f'{name}: runs', runs, lines)


def check_dialog_and_scratch():
    """The dialog's starter hands the runtime the script itself and drops
    the extra arguments; no scratch program stays behind."""
    work = os.path.join(ROOT, 'action-dialog')
    record = read(os.path.join(work, 'record'))
    check('dialog: the runtime gets the script', os.path.join(work, 'dlg.rex'),
          record.split('\0')[0] if record else None)
    for name in ('action-dialog', 'action-rexx-text'):
        tmp = os.path.join(ROOT, name, 'tmp')
        wait_for(lambda: not os.listdir(tmp), 3)
        check(f'{name}: scratch files removed', [], os.listdir(tmp))


SLOW = ("parse arg log, tag\n"
        "call lineout log, 'start' tag; call lineout log\n"
        "call pause 400\n"
        "call lineout log, 'end' tag; call lineout log\n")


def never_overlap(log_text):
    depth = 0
    for line in log_text.splitlines():
        depth += 1 if line.startswith('start') else -1
        if depth not in (0, 1):
            return False
    return depth == 0


def check_one_at_a_time():
    """Two watchers firing together, while plain script threads end
    meanwhile; then the same across two processes."""
    work = new_work('serial')
    write(os.path.join(work, 'slow.rex'), SLOW)
    write(os.path.join(work, 'quick.rex'), 'nop\n')
    arm = "call whenfilerunscript w'/f', 'CREATED', w'/slow.rex', w'/log', '{}'"
    quick = ("do 60; call runrexxscript w'/quick.rex'; call pause 20; end\n")
    program = start(work, instance('serial'), [arm.format('a'), arm.format('b')])
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED)
    write(os.path.join(work, 'f'))
    starter = start(work, instance('serial'), [quick], tail='')
    log = os.path.join(work, 'log')
    wait_for(lambda: (read(log) or '').count('end') == 2, 10)
    starter.wait(30)
    write(os.path.join(work, 'quit'))
    program.wait(20)
    text = read(log) or ''
    check('two watchers: both ran', 2, text.count('end'))
    check('two watchers never overlap', True, never_overlap(text))

    work = new_work('serial2')
    write(os.path.join(work, 'slow.rex'), SLOW)
    programs = [start(work, instance('serial2'), [arm.format(tag)]) for tag in 'ab']
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED + 0.5)
    write(os.path.join(work, 'f'))
    log = os.path.join(work, 'log')
    wait_for(lambda: (read(log) or '').count('end') == 2, 10)
    write(os.path.join(work, 'quit'))
    for p in programs:
        p.wait(20)
    text = read(log) or ''
    check('two processes: both ran', 2, text.count('end'))
    check('two processes never overlap', True, never_overlap(text))


def check_killed_holder():
    """A process killed while its watcher's script runs blocks no one."""
    work = new_work('killed')
    write(os.path.join(work, 'hang.rex'),
          "parse arg log; call lineout log, 'hang'; call lineout log; call pause 60000\n")
    holder = start(work, instance('killed'), ["call whenfilerunscript w'/f', 'CREATED', w'/hang.rex', w'/log'"])
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED)
    write(os.path.join(work, 'f'))
    wait_for(lambda: os.path.exists(os.path.join(work, 'log')), 10)
    os.remove(os.path.join(work, 'armed'))
    other = start(work, instance('killed'), ["call whenfilerunscript w'/g', 'CREATED', w'/w.rex', w'/out'"])
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED)
    write(os.path.join(work, 'g'))
    time.sleep(0.5)
    check('held mutex: the other waits', False, os.path.exists(os.path.join(work, 'out')))
    holder.send_signal(signal.SIGKILL)
    holder.wait(10)
    check('held mutex: runs once the holder is killed', True,
          wait_for(lambda: os.path.exists(os.path.join(work, 'out')), 10))
    write(os.path.join(work, 'quit'))
    other.wait(20)


def check_access_time_mounts():
    """A read fires a change watch only where the mount updates access
    times: never on noatime, always on strictatime. Each in a mount
    namespace of its own (unshare), the watcher and the reader inside."""
    for option, runs in (('noatime', False), ('strictatime', True)):
        work = new_work(f'mount-{option}')
        mounted = os.path.join(work, 'm')
        os.mkdir(mounted)
        program = os.path.join(work, 'main.rex')
        with open(program, 'w') as f:
            f.write(rexx_program([f"call whenfilerunscript '{mounted}/f', 'CHANGED', w'/w.rex', "
                                  f"w'/out', '{option}'"]))
        env = environment(work, instance(f'mount-{option}'))
        shell = (f"mount -t tmpfs -o {option} tmpfs '{mounted}' && echo x > '{mounted}/f' && "
                 f"touch -a -d '-1 min' '{mounted}/f' && "
                 f"{{ '{REGINA}' '{program}' '{work}' & }} && "
                 f"while [ ! -e '{work}/armed' ]; do sleep 0.05; done; sleep {ARMED} && "
                 f"cat '{mounted}/f' > /dev/null && sleep 1.5 && touch '{work}/quit' && wait")
        subprocess.run(['unshare', '-rm', 'sh', '-c', shell], env=env, timeout=60,
                       stdout=subprocess.DEVNULL)
        check(f'a read on a {option} mount fires', runs, os.path.exists(os.path.join(work, 'out')))


def check_idle_directory():
    """An idle directory watcher runs no listing: its own reads of the
    directory never wake it, nor does a file made beside it. The command
    processor is a wrapper that counts its runs."""
    work = new_work('idle-dir')
    os.mkdir(os.path.join(work, 'd'))
    write(os.path.join(work, 'd', 'one'))
    runs = os.path.join(work, 'runs')
    wrapper = os.path.join(work, 'counting-sh')
    write(wrapper, f"#!/bin/sh\necho x >> '{runs}'\nexec /bin/sh \"$@\"\n")
    os.chmod(wrapper, 0o755)
    program = start(work, instance('idle-dir'),
                    [f"call value 'COMSPEC', '{wrapper}', 'ENVIRONMENT'",
                     "call whendirrunscript w'/d', 'CHANGED', w'/w.rex', w'/out'"])
    wait_for(lambda: os.path.exists(os.path.join(work, 'armed')), 20)
    time.sleep(ARMED)
    first = read(runs)
    write(os.path.join(work, 'beside'))
    time.sleep(2)
    check('an idle directory watcher lists once', 'x\n', read(runs))
    check('(its first listing came before)', 'x\n', first)
    write(os.path.join(work, 'd', 'two'))
    check('a change is listed and fires', True,
          wait_for(lambda: os.path.exists(os.path.join(work, 'out')), 5))
    write(os.path.join(work, 'quit'))
    program.wait(20)


def check_stopping():
    """20 watchers of every kind left waiting: the program ends at once
    with its own status, 20 times in a row."""
    work = new_work('stopping')
    os.mkdir(os.path.join(work, 'd'))
    write(os.path.join(work, 'f'))
    arms = []
    for i in range(20):
        arms += [f"call whenfilerunscript w'/f', 'DESTROYED', w'/w.rex', w'/out'",
                 f"call whenfilerunscript w'/nosuch{i}', 'CHANGED', w'/w.rex', w'/out'",
                 f"call whendirrunscript w'/d', 'CHANGED', w'/w.rex', w'/out'",
                 f"call whendirrunscript w'/nodir{i}', 'CREATED', w'/w.rex', w'/out'",
                 f"call whenwinchildrunscript 'NO SUCH WINDOW', '', 'VISIBLE', w'/w.rex'",
                 f"call whenwinchildsettitle 'NO SUCH WINDOW', 'X', 'DESTROYED', 'T'"]
    slowest = 0.0
    statuses = set()
    for _ in range(20):
        began = time.monotonic()
        program = start(work, instance('stopping'), arms, tail='call pause 300\nexit 7\n')
        statuses.add(program.wait(20))
        slowest = max(slowest, time.monotonic() - began - 0.3)
    check('stopping: the program\'s status', {7}, statuses)
    check('stopping: ends within 1 s', True, slowest < 1.0)
    check('stopping: nothing ran', False, os.path.exists(os.path.join(work, 'out')))


def main():
    try:
        check_rows(file_rows() + dir_rows() + action_rows())
        check_dialog_and_scratch()
        check_one_at_a_time()
        check_killed_holder()
        check_access_time_mounts()
        check_idle_directory()
        check_stopping()
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
        for name in os.listdir('/dev/shm'):
            # Inside the mount namespaces the user is 0.
            if any(name.startswith(f'korvan-{uid}-w{os.getpid()}-') for uid in (os.getuid(), 0)):
                try:
                    os.remove(os.path.join('/dev/shm', name))
                except OSError:
                    pass
    print(f'{MODE}: {len(failures)} failure(s)')
    sys.exit(1 if failures else 0)


main()
