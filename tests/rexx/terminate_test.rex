/* terminateprocess: a tree with a shell loop forking sleepers ends with no
   survivor; bad ids end nothing; a caller inside the tree ends last; and,
   as root, another user's process and a tree holding a member of another
   user are refused with everything left running (not stopped). */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
regina = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT')
tag = 'kt' || right(random(0, 99999), 5, 0)
address system 'for n in a b c d e f; do cp "$(command -v sleep)"' dir'/'tag'$n; done'

/* A loop forking long sleepers as fast as it can, beside a shell running a
   shell running one. */
call lineout dir'/tree.sh', ,
  'echo $$ > "$1/outer"' || '0a'x ||,
  'sh -c ''while :; do "$1" 100 & "$1" 0.002; done'' loop "$2" &' || '0a'x ||,
  'sh -c ''"$1" 300; :'' inner "$2" &' || '0a'x ||,
  'wait'
call lineout dir'/tree.sh'
address system 'sh' dir'/tree.sh' dir dir'/'tag'a >/dev/null 2>&1 &'
outer = waitfor(dir'/outer')
do 500 while findprocesses(tag'a', 'f') < 30
  call sleep 0.01
end
call expect 'the loop has forked', 1, f.0 >= 30
call expect 'tree ended', 1, terminateprocess(outer)
call expect 'no survivor', 0, survivors(tag'a') + alive(outer)

/* Bad ids: nothing is signalled, the target lives on unstopped. */
address system '/usr/bin/python3 -c "import threading, time' || '0a'x ||,
  'for _ in range(2): threading.Thread(target=time.sleep, args=(300,), daemon=True).start()' || '0a'x ||,
  'time.sleep(300)" >/dev/null 2>&1 & echo $!' with output stem l.
helper = l.1
do 500 while words(threadsof(helper)) < 3
  call sleep 0.01
end
tid = word(threadsof(helper), 2)
pidmax = firstline('/proc/sys/kernel/pid_max')
free = pidmax - 1
do while alive(free)
  free = free - 1
end
kthread = 2
if word(procstat(2), 2) <> '(kthreadd)' then
  say 'no kernel thread at 2 here: the row for it asks for a free id'
bad = '0|-1|1|-'helper'|'helper + 4294967296'|'pidmax + 1'|'tid'|'kthread'|'free'|abc|'
do while bad <> '' | right(bad, 1) = '|'
  parse var bad id '|' bad
  call expect 'terminateprocess('id')', 0, terminateprocess(id)
  if bad = '' then leave
end
call expect 'helper alive with its threads', 'S 3', state(helper) words(threadsof(helper))
call expect 'blanks and a sign before the id', 1, terminateprocess('  +'helper)
call expect 'helper ended', 0, alive(helper)

/* The caller is a member: the others end first, then the caller. */
call lineout dir'/self.rex', "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan" || '0a'x ||,
  "say 'before'; r = terminateprocess(arg(1)); say 'after' r"
call lineout dir'/self.rex'
trace off  /* the shell's kill is no fault to report */
address system 'sh -c ''"$1" 300 >/dev/null & echo $! > "$2/leaf"; "$3" "$2/self.rex" $$; echo survived''',
  'outer' dir'/'tag'c' dir regina with output stem out.
trace normal
call expect 'the caller ended last', 'before', out.1 || copies(' 'out.2, out.0 > 1)
call expect 'its tree ended before it', 0, alive(waitfor(dir'/leaf')) + survivors(tag'c')

if userid() <> 'root' then do
  /* Another user's process can be made only by root: as another user the
     checks below cannot be set up, and they are left out. */
  say 'not root: the cases of another user are left out'
  exit testdone()
end
/* As root: the caller runs as nobody. */
other = dir'/other'
address system 'mkdir -m 755' other other'/lib && chown nobody' other'/lib &&',
  'cp "$KORVAN_TEST_LIB"' other'/lib/ && cp' dir'/'tag'd' dir'/'tag'e' dir'/'tag'f' dir'/self.rex' other '&&',
  'cp /usr/bin/setpriv' other'/setuid && chmod 4755' other'/setuid && chmod 755' dir dir'/..'
asnobody = 'setpriv --reuid=nobody --regid=nogroup --clear-groups'
address system other'/'tag'd 300 >/dev/null 2>&1 & echo $!' with output stem l.
rootproc = l.1
call lineout other'/lib/ask.rex', "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan" || '0a'x ||,
  "say terminateprocess(arg(1))"
call lineout other'/lib/ask.rex'
ask = asnobody 'env LD_LIBRARY_PATH='other'/lib' regina other'/lib/ask.rex'
address system ask rootproc with output stem r.
call expect "another user's process refused", 0, r.1
call expect "another user's process alive, running", 'S', state(rootproc)

/* A tree of nobody's holding a member of root's (a setuid program). */
address system asnobody 'sh -c ''echo $$ > "$1/lib/mixed"; "$1/$2" 300 & "$1/setuid" --reuid=0',
  '--regid=0 --clear-groups "$1/$2" 300 & wait'' mixed' other tag'e >/dev/null 2>&1 &'
mixed = waitfor(other'/lib/mixed')
do 500 while findprocesses(tag'e', 'f') < 2
  call sleep 0.01
end
members = mixed f.1 f.2
address system ask mixed with output stem r.
call expect 'mixed tree refused', 0, r.1
states = ''
do i = 1 to 3
  states = states state(word(members, i))
end
call expect 'mixed tree alive, nothing stopped', 'S S S', strip(states)
/* A loop of nobody's forking short-lived members, by turns its own and
   root's. A call finding a root member, before anything is stopped or only
   once the tree is frozen (a member found later), is refused and leaves the
   tree running; one finding none ends the whole tree, which is then
   started again. */
call lineout other'/lib/churn.sh', 'echo $$ > "$1/lib/churn"' || '0a'x ||,
  'while :; do "$1/$2" 0.005; "$1/setuid" --reuid=0 --regid=0 --clear-groups "$1/$2" 0.005; done'
call lineout other'/lib/churn.sh'
wrong = ''; answers = ''
do round = 1 to 10
  address system 'rm -f' other'/lib/churn;' asnobody 'sh' other'/lib/churn.sh' other tag'f',
    '>/dev/null 2>&1 &'
  churn = waitfor(other'/lib/churn')
  call sleep 0.02
  address system ask churn with output stem r.
  answers = answers r.1
  call sleep 0.02
  if r.1 = 0 then ok = alive(churn) & state(churn) <> 'T'
  else ok = r.1 = 1 & \alive(churn)
  if \ok then wrong = wrong round
  if r.1 = 0 then call terminateprocess churn
end
say 'answers of the churning tree:' answers
call expect 'churning mixed tree: refused and running, or ended', '', strip(wrong)
call expect 'churning mixed tree: no survivor', 0, survivors(tag'f')
call expect 'root ends the mixed tree', 1, terminateprocess(mixed)
call expect 'mixed tree: no survivor', 0, survivors(tag'e')
call expect 'root ends its own', 1, terminateprocess(rootproc)
address system 'rm -f /dev/shm/korvan-$(id -u nobody)-$KORVAN_INSTANCE-*'
exit testdone()

/* Members not yet ended (zombies have), waiting a little for reaping. */
survivors: procedure
  parse arg name
  do 200
    n = findprocesses(name, 'f')
    left = 0
    do i = 1 to n
      left = left + alive(f.i)
    end
    if left = 0 then return 0
    call sleep 0.01
  end
  return left

alive: procedure
  s = state(arg(1))
  return s <> '' & s <> 'Z' & s <> 'X'

waitfor: procedure
  parse arg file
  do 500
    line = firstline(file)
    if line <> '' then return line
    call sleep 0.01
  end
  return ''

firstline: procedure
  address system 'cat' arg(1) '2>/dev/null || :' with output stem l.
  if l.0 = 0 then return ''
  return strip(l.1)

procstat: procedure
  return firstline('/proc/'arg(1)'/stat')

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
