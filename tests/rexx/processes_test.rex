/* getprocessinfo and findprocesses over a tree this test starts: a shell
   running a shell running `nice -n 10` of a sleeper, a forking loop, a
   stopped process of known times and a three-thread helper; each checked
   against the test's own read of /proc. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
tag = 'ks' || right(random(0, 99999), 5, 0)
sleeper = dir'/'tag
looper = dir'/'tag'l'
address system 'cp "$(command -v sleep)"' sleeper '&& cp' sleeper looper
call lineout dir'/tree.sh', ,
  'echo $$ > "$1/outer"' || '0a'x ||,
  'sh -c ''echo $$ > "$1/inner"; nice -n 10 "$2" 300 & echo $! > "$1/leaf"; wait'' inner "$1" "$2" &' || '0a'x ||,
  'sh -c ''while :; do "$1" 0.01; done'' loop "$3" &' || '0a'x ||,
  'echo $! > "$1/loop"' || '0a'x ||,
  'sh -c ''i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done; kill -STOP $$'' &' || '0a'x ||,
  'echo $! > "$1/burner"' || '0a'x ||,
  '/usr/bin/python3 -c "import threading, time' || '0a'x ||,
  'for _ in range(2): threading.Thread(target=time.sleep, args=(300,), daemon=True).start()' || '0a'x ||,
  'time.sleep(300)" &' || '0a'x ||,
  'echo $! > "$1/threads"' || '0a'x ||,
  'wait'
call lineout dir'/tree.sh'
address system 'sh' dir'/tree.sh' dir sleeper looper '>/dev/null 2>&1 &'
outer = waitfor(dir'/outer'); inner = waitfor(dir'/inner')
burner = waitfor(dir'/burner'); helper = waitfor(dir'/threads')
leaf = waitfor(dir'/leaf')
/* The sleeper runs once nice has set its priority and run it. */
do 1000 while linkof(leaf) <> sleeper | state(burner) <> 'T' | words(threadsof(helper)) < 3
  call sleep 0.01
end
call expect 'the tree is up', 1, linkof(leaf) = sleeper & state(burner) = 'T'

call expect 'getprocessinfo answers', 0, getprocessinfo('s')
call expect 'counts agree', s.0, s.!procs.0
at. = 0
do p = 1 to s.0
  id = strip(s.!procid.p)
  at.id = p
end
po = at.outer; pi = at.inner; pl = at.leaf
call expect 'inner one level below outer', s.!proclevel.po + 1, s.!proclevel.pi
call expect 'leaf right after its parent', pi + 1, pl
call expect 'leaf two levels below outer', s.!proclevel.po + 2, s.!proclevel.pl
call expect 'outer before its children', 1, po < pi
call expect 'parent of inner', right(outer, 5), s.!procparentid.pi
call expect 'id written %5d', right(leaf, 5), s.!procid.pl
parse value procstat(leaf) with . ') ' . . . session .
call expect 'session in hex, two digits at least', right(d2x(session), max(2, length(d2x(session))), 0),,
  s.!procsessionid.pl
call expect 'leaf program', linkof(leaf), s.!procprogram.pl
call expect 'leaf program is the sleeper', sleeper, s.!procprogram.pl
call expect 'leaf priority nice 10', '000A', s.!procpriority.pl
call expect 'leaf thread count', '   1', s.!procthreadno.pl
call expect 'leaf threads listed', 1, s.!procnothreads.pl
call expect 'leaf thread id', right(leaf, 5), s.!threadid.pl.1
call expect 'leaf thread slot', '    1', s.!threadslotid.pl.1
call expect 'leaf thread priority', '000A', s.!threadpriority.pl.1
call expect 'leaf thread status', 'Blocked', s.!threadstatus.pl.1
call expect 'leaf block id', '00000000', s.!threadblockid.pl.1

/* The stopped burner's times no longer change. */
pb = at.burner
parse value procstat(burner) with . ') ' fields
user = word(fields, 12); system = word(fields, 13)
hz = clocktick()
call expect 'burner status', 'Unknown', s.!threadstatus.pb.1
call expect 'burner user time', timeof(user * 32 % hz), s.!threadusertime.pb.1
call expect 'burner system time', timeof(system * 32 % hz), s.!threadsystemtime.pb.1
call expect 'burner process time', timeof((user + system) * 32 % hz), s.!proctime.pb
call expect 'burner burned time', 1, s.!proctime.pb <> '   0:00.00'

ph = at.helper
tids = threadsof(helper)
call expect 'helper thread count', '   3', s.!procthreadno.ph
call expect 'helper threads listed', 3, s.!procnothreads.ph
listed = ''
do t = 1 to s.!procnothreads.ph
  listed = listed strip(s.!threadid.ph.t)
  call expect 'helper slot' t, right(t, 5), s.!threadslotid.ph.t
end
call expect 'helper threads, main first', helper, word(listed, 1)
call expect 'helper threads as /proc lists them', sortwords(tids), sortwords(listed)

/* Modules: the package itself with the C library resolved. */
lib = linkof('self', value('KORVAN_TEST_LIB', , 'ENVIRONMENT'))
pm = 0; libc = 0
do m = 1 to s.!modules.0
  if s.!modulepath.m = lib then pm = m
  if pos('/libc.so', s.!modulepath.m) > 0 then libc = m
  call check 'module handle' m, right(d2x(m), 4, 0), s.!modulehandle.m
end
call expect 'libkorvan.so among the modules', 1, pm > 0 & libc > 0
call expect 'package module 64-bit', 64, s.!moduletype.pm
call expect 'package module segments', 1, strip(s.!modulenosegments.pm) >= 2 & length(s.!modulenosegments.pm) = 7
found = 0
do i = 1 to s.!modulenoimports.pm
  if s.!moduleimportname.pm.i = s.!modulepath.libc then
    found = s.!moduleimporthandle.pm.i = s.!modulehandle.libc
end
call expect 'libc resolved among the package imports', 1, found

/* Shared objects: the package's own by their names, and others. */
address system 'head -c 70000 /dev/zero > /dev/shm/'tag'-mem; : > /dev/shm/sem.'tag
/* A caller's variable named like a tail names the same variables in the
   sets as in the caller's reads. */
!threadid = 'TID'
call expect 'second call', 0, getprocessinfo('t', 'allinfo')
tl = 0
do p = 1 to t.0 while tl = 0
  if strip(t.!procid.p) = leaf then tl = p
end
call expect 'tail word of a set variable', right(leaf, 5) right(leaf, 5), t.!threadid.tl.1 t.tid.tl.1
drop !threadid
names = ''
do k = 1 to t.!sharedmemory.0
  names = names t.!sharedmemoryname.k
  if t.!sharedmemoryname.k = '\SHAREMEM\KORVANP' then
    call expect 'KORVANP size', '0000082E', t.!sharedmemorysegsize.k
  if t.!sharedmemoryname.k = '\SHAREMEM\KORVANA' then do
    call expect 'KORVANA size', '00005A02', t.!sharedmemorysegsize.k
    call expect 'KORVANA mapped here', 1, t.!sharedmemoryref.k >= 1
  end
  if t.!sharedmemoryname.k = '\SHAREMEM\'tag'-mem' then do
    call expect 'own object size', '00011170', t.!sharedmemorysegsize.k
    call expect 'own object unmapped', '   0', t.!sharedmemoryref.k
    call expect 'own object selector', '0000', t.!sharedmemorysel.k
  end
end
call expect 'package blocks listed', 1, wordpos('\SHAREMEM\KORVANP', names) > 0 & wordpos('\SHAREMEM\KORVANA', names) > 0
call expect 'plain object listed', 1, wordpos('\SHAREMEM\'tag'-mem', names) > 0
call expect 'store internals left out', 0, wordpos('\SHAREMEM\KORVANS', names) + wordpos('\SHAREMEM\KORVANH', names)
sems = ''
do n = 1 to t.!semaphores.0
  sems = sems t.!semaphorename.n
  if t.!semaphorename.n = '\SEM32\KORVANE' then do
    call expect 'semaphore fields', '  0 00    0', t.!semaphorereq.n t.!semaphoreflag.n t.!semaphoreowner.n
    call expect 'semaphore mapped here', 1, t.!semaphoreref.n >= 1
  end
end
call expect 'semaphores listed', 1, wordpos('\SEM32\KORVANE', sems) > 0 & wordpos('\SEM\'tag, sems) > 0
address system 'rm -f /dev/shm/'tag'-mem /dev/shm/sem.'tag
call expect 'second call numbers from 1', '0001 0001', t.!modulehandle.1 s.!modulehandle.1
call expect 'second call lists from 1', 1, datatype(strip(t.!procid.1), 'W') & t.0 > 0
call expect 'ALLINFO presets', '0 0 0', t.!memory.0 t.!threads.0 t.!heaps.0
call expect 'without ALLINFO unset', 'S.!MEMORY.0 S.!HEAPS.0', s.!memory.0 s.!heaps.0

/* findprocesses, as a table of name, count; a program path longer than
   the usual argument limit is still matched whole. */
deep = dir || copies('/' || copies('d', 200), 6)
address system 'mkdir -p' deep '&& cp' sleeper deep'/'tag'w && cd' deep '&& ./'tag'w 300 >/dev/null 2>&1 & echo $!',
  with output stem l.
deeppid = l.1
do 500 while linkof(deeppid) <> deep'/'tag'w'
  call sleep 0.01
end
call expect 'findprocesses of a path of' length(deep'/'tag'w') 'bytes', '1' deeppid,,
  findprocesses(deep'/'tag'w', 'f') f.1
call expect 'findprocesses of that path cut', 0, findprocesses(left(deep'/'tag'w', 1023), 'f')
address system 'kill -9' deeppid
/* findprocesses, as a table of name, count. */
cases = tag 1 '|' sleeper 1 '|' translate(tag) 0 '|' left(tag, 4) 0 '|' tag'*' 0 '|',
  'sub/'tag 0 '|' "''" 0
do while cases <> ''
  parse var cases name count '|' cases
  count = strip(count)
  if name = "''" then name = ''
  drop f.
  call expect 'findprocesses' name, count, findprocesses(name, 'f')
  call expect 'findprocesses' name 'stem', count, f.0
  if count = 1 then call expect 'findprocesses' name 'id', leaf, f.1
end
shell = linkof(outer)
n = findprocesses(substr(shell, lastpos('/', shell) + 1), 'f')
ascending = n >= 4
do i = 2 to n
  prev = i - 1
  ascending = ascending & f.i > f.prev
end
call expect 'shells in ascending order', 1, ascending

/* Repeated listings while the loop forks: each id once, counts agree. */
ok = 1
do round = 1 to 5
  drop u. seen.
  call getprocessinfo 'u'
  seen. = 0
  do p = 1 to u.0
    id = strip(u.!procid.p)
    ok = ok & \seen.id & u.!procnothreads.p >= 1
    seen.id = 1
  end
  ok = ok & u.0 = u.!procs.0 & u.0 > 0
end
call expect 'listings under churn', 1, ok

call argcounts 'getprocessinfo 1 2|findprocesses 2 2', 'z z'
address system 'kill -9' waitfor(dir'/loop') outer inner leaf burner helper '2>/dev/null'
exit testdone()

waitfor: procedure
  parse arg file
  do 500
    address system 'cat' file '2>/dev/null' with output stem l.
    if l.0 > 0 then if l.1 <> '' then return strip(l.1)
    call sleep 0.01
  end
  return ''

procstat: procedure
  parse arg pid
  address system 'cat /proc/'pid'/stat 2>/dev/null' with output stem l.
  if l.0 = 0 then return ''
  return l.1

state: procedure
  parse value procstat(arg(1)) with . ') ' s .
  return s

threadsof: procedure
  address system 'ls /proc/'arg(1)'/task 2>/dev/null' with output stem l.
  out = ''
  do i = 1 to l.0
    out = out l.i
  end
  return strip(out)

linkof: procedure
  parse arg pid, file
  if file = '' then file = '/proc/'pid'/exe'
  address system 'readlink -f' file with output stem l.
  return l.1

clocktick: procedure
  address system 'getconf CLK_TCK' with output stem l.
  return l.1

timeof: procedure
  parse arg t
  return right(t % 1920':'right(t % 32 // 60, 2, 0)'.'right(t // 32 * 100 % 32, 2, 0), 10)

sortwords: procedure
  parse arg list
  address system 'echo' list '| tr " " "\n" | sort -n | tr "\n" " "' with output stem l.
  return strip(l.1)

check: procedure
  /* Reports only a failure, so that long loops count once. */
  parse arg label, expected, actual
  if expected \== actual then call expect label, expected, actual
  return
