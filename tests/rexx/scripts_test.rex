/* Scripts on threads of this process: arguments in order, package functions
   without a load, functions added from a list file, a script's exit or
   syntax error ending only that script, many at once, no memory kept per
   run, and several scripts at once sharing line functions, a stem list and
   the search case switch. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
base = threads()

call put 'args.rex', "parse arg out; n = arg(); text = n",
  || "; do i = 2 to n; text = text '['arg(i)']'arg(i, 'E'); end",
  || "; call lineout out, text; call lineout out"
call put 'calls.rex', "parse arg out, file; call lineout out, getnolines(file)",
  || " getfilepart(file) myversion(); call lineout out"
call put 'ends.rex', "parse arg out, how; if how = 'exit' then exit 5",
  || "; if how = 'a' then x = 1 + 'a'; call lineout out, 'not reached'; call lineout out"
call put 'three.txt', 'a' || '0a'x || 'b' || '0a'x || 'c'
call put 'funcs.txt', 'MYVERSION,' || value('KORVAN_TEST_LIB', , 'ENVIRONMENT'),
  || ',getkorvanversion' || '0a'x || 'NOMODULE,,getkorvanversion' || '0a'x || 'short,x'
call expect 'addfuncfromfile', 0, addfuncfromfile('funcs.txt')
call expect 'addfuncfromfile of a missing file', 1, addfuncfromfile('nosuch.txt')
call expect 'an added function in the caller', getkorvanversion(), myversion()
call expect 'a line with an empty module registers nothing', 1, rxfuncquery('NOMODULE')

/* Each case: label, the script, what its file holds afterwards. */
case.1 = 'args|args.rex|6 [a b]1 ["q" ''s'']1 []1 []0 [last]1'
case.2 = 'calls|calls.rex|3 three.txt' getkorvanversion()
case.3 = 'exit 5|ends.rex|<missing>'
case.4 = 'a syntax error|ends.rex|<missing>'
do i = 1 to 4
  parse var case.i label '|' script '|' expected
  out = dir'/out'i
  select
    when i = 1 then answer = runrexxscript(script, out, 'a b', '"q" ''s''', '', , 'last')
    when i = 2 then answer = runrexxscript(script, out, dir'/three.txt')
    otherwise answer = runrexxscript(script, out, word(label, 1))
  end
  call expect label 'answers', 0, answer
  call settle
  call expect label 'writes', expected, strip(contents(out), 'T', '0a'x)
end
call expect 'the caller goes on after exit and a syntax error', 1, 1

/* The interpreter starts no program given more than 32 arguments: the
   script still runs, with the first 32. */
many = "answer = runrexxscript('args.rex', dir'/out40'" || copies(", 'x'", 39) || ")"
interpret many
call settle
call expect '40 arguments run the script with 32', 32, word(contents(dir'/out40'), 1)

call expect 'a missing script', 0, runrexxscript('nosuch.rex', dir'/never')
call settle
call expect 'a missing script runs nothing', 0, existfile('never') <> ''

/* 200 at once all finish. */
call put 'touch.rex', "parse arg out; call lineout out, 'x'; call lineout out"
call md 'many'
do i = 1 to 200
  call runrexxscript 'touch.rex', dir'/many/'i
end
call settle
done = 0
do i = 1 to 200
  if existfile('many/'i) <> '' then done = done + 1
end
call expect '200 scripts at once all finish', 200, done

/* The same memory after 10,000 more runs: nothing is kept per script. In
   a child, where a sanitizer's quarantine of freed blocks (when it is
   preloaded) is turned off, so that only memory kept counts. */
call put 'memory.rex', "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan",
  || "; base = threads(); call runbatches 1000; before = rss()",
  || "; call runbatches 10000; say rss() - before; exit 0",
  || '0a'x || helpers()
call put 'empty.rex', 'return 1'
sanitizer = value('ASAN_OPTIONS', , 'ENVIRONMENT')
call value 'ASAN_OPTIONS', sanitizer':quarantine_size_mb=0:thread_local_quarantine_size_kb=0',,
  'ENVIRONMENT'
/* glibc gives threads that meet contention arenas of their own, up to
   eight per core, and keeps the stacks of ended threads, up to 40 MB: how
   much depends on how the batches overlap, not on what is kept. */
tunables = value('GLIBC_TUNABLES', 'glibc.malloc.arena_max=2:glibc.pthread.stack_cache_size=0',,
  'ENVIRONMENT')
growth = runchild(charin('memory.rex', 1, chars('memory.rex')))
call value 'GLIBC_TUNABLES', tunables, 'ENVIRONMENT'
call value 'ASAN_OPTIONS', sanitizer, 'ENVIRONMENT'
/* The sanitizer's allocator keeps more per thread when a loaded machine
   lets batches overlap (15 MB seen on 2 cores); a leaked program per run
   still shows, at 35 MB and more. */
limit = 8000
if sanitizer <> '' then limit = 32000
if \datatype(growth, 'W') | growth >= limit then say 'memory grew by' growth 'kB'
call expect 'memory flat over 10,000 runs', 1, datatype(growth, 'W') & growth < limit

/* Eight at once on their own files, one stem list and the case switch. */
call put 'share.rex',,
  "parse arg n, list; file = 'own'n'.txt'",
  || "; do i = 1 to 40; call insertline file, i, 'line' i;",
  || "if getline(file, i) <> 'line' i then call lineout 'bad'n'.txt', i;",
  || "if i // 2 then call searchcaseon; else call searchcaseoff;",
  || "item.1 = n'-'i; item.0 = 1; call writestemlist list, 'item', n * 1000 + i; end",
  || "; call lineout 'done'n'.txt', getnolines(file); call lineout 'done'n'.txt'"
do n = 1 to 8
  call newfile 'own'n'.txt'
  call runrexxscript 'share.rex', n, 'SHARED'
end
call settle
bad = 0
do n = 1 to 8
  if contents('done'n'.txt') <> 40 || '0a'x then bad = bad + 1
  if existfile('bad'n'.txt') <> '' then bad = bad + 1
end
call expect 'eight scripts, their own files', 0, bad
seen. = 0
count = 0
do while readstemlist('SHARED', 'item', 'got') = 0
  count = count + 1
  key = got.1
  seen.key = seen.key + 1
end
twice = 0
do n = 1 to 8
  do i = 1 to 40
    key = n'-'i
    if seen.key <> 1 then twice = twice + 1
  end
end
call expect 'every item of the shared list once', 320 0, count twice
exit testdone()

/* The source of the routines below, for a child program to use. */
helpers: procedure
  parse source . . me
  text = charin(me, 1, chars(me))
  call stream me, 'c', 'close'
  return substr(text, pos('0a'x || 'settle:', text) + 1)

/* Waits until only this program's own threads are left. */
settle:
  do 2000 while threads() > base
    call pause 10
  end
  return

runbatches: procedure expose base
  parse arg total
  do batch = 1 to total % 200
    do 200
      call runrexxscript 'empty.rex'
    end
    call settle
  end
  return

threads: procedure
  return status('Threads:')

rss: procedure
  return status('VmRSS:')

status: procedure
  parse arg key
  file = '/proc/self/status'
  value = ''
  do while lines(file, 'C') > 0
    parse value linein(file) with name rest
    if name = key then value = word(rest, 1)
  end
  call stream file, 'c', 'close'
  return value
