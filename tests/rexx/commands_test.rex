/* Commands, programs, pauses and beeps: arguments reach a program as
   written and never through a shell; the working directory; exit codes and
   signals; the command processor; no-wait starts leave no zombie; children
   get descriptors 0-2 only; a SIGINT while package threads run; pause. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
lf = '0a'x
call md 'sub'
call put 'sub/rec.py', '#!/usr/bin/python3' || lf ||,
  'import os, sys' || lf ||,
  'fds = []' || lf ||,
  'for fd in range(3, 256):' || lf ||,
  '    try:' || lf ||,
  '        os.fstat(fd)' || lf ||,
  '        fds.append(fd)' || lf ||,
  '    except OSError:' || lf ||,
  '        pass' || lf ||,
  'out = os.environ["RECORD_TO"]' || lf ||,
  'with open(out + ".part", "w") as f:' || lf ||,
  '    f.write("".join("[" + a + "]" for a in sys.argv[1:]) + "\t" + os.getcwd() + "\t" + " ".join(map(str, fds)))' || lf ||,
  'os.rename(out + ".part", out)' || lf
address system 'chmod +x sub/rec.py'
recorder = dir'/sub/rec.py'
call value 'RECORD_TO', dir'/record', 'ENVIRONMENT'

/* The argument string as the program receives it, through execute. */
home = value('HOME', , 'ENVIRONMENT')
case.1 = '"a b" c~[a b][c]'
case.2 = '''x "y"'' z\ w~[x "y"][z w]'
case.3 = '"back\\slash" "q\"q"~[back\slash][q"q]'
case.4 = '$HOME ; | * `id`~[$HOME][;][|][*][`id`]'
case.5 = '"" x ''''~[][x][]'
case.6 = '~'
do i = 1 to 6
  parse var case.i arguments '~' expected
  call expect 'execute' arguments, 0, execute(recorder, arguments)
  call expect 'arguments' arguments, expected, field(record(), 1)
end
call expect 'an unbalanced quote', 0, execute(recorder, 'a "b')
call expect 'an unbalanced quote starts nothing', '<missing>', record()

/* The working directory: the program's own, or the one given. */
call execute recorder
call expect 'default directory', dir'/sub', field(record(), 2)
call execute recorder, '', dir
call expect 'given directory', dir, field(record(), 2)
call execute recorder, '', dir'/nosuch'
call expect 'a missing directory starts nothing', '<missing>', record()
call execute recorder, 'x', , 'SHOWMINIMIZED'
call expect 'a show word changes nothing', '[x]', field(record(), 1)

/* A program not found starts nothing, not its arguments' first word. */
call expect 'missing program', 0, execute('nosuchprogram', recorder 'ran')
call expect 'missing program runs nothing', '<missing>', record()
call execute recorder, 'a' || '00'x || 'b'
call expect 'a NUL in the arguments starts nothing', '<missing>', record()
call expect 'a NUL in the command starts nothing', 127, syscommand('exit 0' || '00'x)

/* Exit codes and signals, through /bin/sh without COMSPEC. */
call value 'COMSPEC', '', 'ENVIRONMENT'
call expect 'exit 0', 0, syscommand('exit 0')
call expect 'exit 3', 3, syscommand('exit 3')
call expect 'exit 255', 255, syscommand('exit 255')
call expect 'ended by SIGTERM', 143, syscommand('kill -TERM $$')
call expect 'the shell sees its own syntax', 'a;b', syscommandout('printf %s a\;b')
call expect 'runs in the current directory', dir, syscommandout('pwd')

/* COMSPEC names the processor, a program path taken whole. */
call value 'COMSPEC', recorder, 'ENVIRONMENT'
call expect 'COMSPEC answers its exit code', 0, syscommand('echo "a b"; x')
call expect 'COMSPEC gets -c and the command whole', '[-c][echo "a b"; x]', field(record(), 1)
call value 'COMSPEC', dir'/nosuch', 'ENVIRONMENT'
call expect 'a processor that cannot start', 127, syscommand('exit 0')
call expect 'a processor that cannot start, no wait', 127, syscommand('exit 0', 1)
call value 'COMSPEC', '', 'ENVIRONMENT'

/* No wait: "0" at once, and the command still runs. */
call expect 'no wait', 0, syscommand('sleep 0.3; touch late', 'x')
call expect 'no wait returns first', '', existfile('late')
do 100 while existfile('late') = ''
  call pause 20
end
call expect 'the command ran', 1, existfile('late') <> ''

/* No zombies after no-wait starts and programs. */
do 50
  call syscommand 'exit 0', 1
end
do 5
  call execute '/bin/true'
end
call pause 500
call expect 'no zombie', '', syscommandout('for c in $(cat /proc/$PPID/task/*/children); do',
  'grep -q "^State:.Z" /proc/$c/status && echo Z$c; done')

/* Descriptors 7 and 9 open in the caller reach no child. */
call put 'fds.rex', "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
  "call execute '"recorder"'; call pause 1000"
address system 'exec 7</dev/null 9</dev/null;' value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') dir'/fds.rex'
call expect 'a child gets descriptors 0-2 only', '', field(record(), 3)

/* SIGINT while package threads run (scripts, reapers) reaches the
   program, which goes on. */
call put 'sleeper.rex', 'call pause 1500'
call put 'halt.rex', "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan",
  || "; signal on halt; do 4; call runrexxscript 'sleeper.rex'",
  || "; call syscommand 'sleep 1', 1; end; call pause 200",
  || "; pid = word(linein('/proc/self/stat'), 1)",
  || "; address system '(sleep 0.2; kill -INT' pid') &'; call pause 1000",
  || "; say 'not halted'; exit 0",
  || "; halt: call pause 1800; say 'halted and alive'; exit 0"
call expect 'SIGINT with package threads', 'halted and alive', runchild(charin('halt.rex', 1, chars('halt.rex')))

/* The console: the emulator gets a title, the interpreter, the script and
   the argument string as one argument, in the script's directory. */
call value 'DISPLAY', ':99', 'ENVIRONMENT'
call value 'KORVAN_CONSOLE', recorder, 'ENVIRONMENT'
call put 'sub/con.rex', 'say hi'
regina = syscommandout('command -v regina')
call expect 'runrexxscriptwindow', 0, runrexxscriptwindow('sub/con.rex', ' a "b" $HOME ')
text = record()
call expect 'the console command', '[-T][REXX][-e]['regina']['dir'/sub/con.rex][ a "b" $HOME ]',,
  field(text, 1)
call expect 'the console directory', dir'/sub', field(text, 2)
call runrexxscriptmin 'sub/con.rex'
call expect 'the minimised console', '[-T][REXX][-iconic][-e]['regina']['dir'/sub/con.rex]',,
  field(record(), 1)
call runrexxscriptwindow 'sub/nosuch.rex'
call expect 'no console for a missing script', '<missing>', record()
call value 'DISPLAY', '', 'ENVIRONMENT'
call runrexxscriptwindow 'sub/con.rex'
call expect 'no console without a display', '<missing>', record()
call value 'DISPLAY', ':99', 'ENVIRONMENT'
call value 'KORVAN_CONSOLE', dir'/nosuch', 'ENVIRONMENT'
call expect 'no emulator', 0, runrexxscriptmin('sub/con.rex')
call value 'KORVAN_CONSOLE', '', 'ENVIRONMENT'
call value 'DISPLAY', '', 'ENVIRONMENT'

/* pause: negative and non-numeric waits are none. */
call time 'R'
call expect 'pause -5', 0, pause(-5)
call expect 'pause x', 0, pause('x')
call expect 'pause -5 and x do not wait', 1, time('E') < 0.2
call time 'R'
call expect 'pause 300', 0, pause(300)
call expect 'pause 300 waits', 1, time('E') >= 0.29
call expect 'beep out of range is silent for its duration', 0, beep(20, 100)
call argcounts 'pause 1 1|beep 2 2|execute 1 4|syscommand 1 2|runrexxscriptwindow 1 2|runrexxscriptmin 1 2', '1'
exit testdone()

/* What the recorder wrote, waited for; the record is then removed. */
record: procedure expose dir
  file = dir'/record'
  do 100 while stream(file, 'c', 'query exists') = ''
    call pause 20
  end
  text = contents(file)
  call removefile file
  return text

field: procedure
  parse arg text, n
  if text = '<missing>' then return text
  do n - 1
    parse var text . '09'x text
  end
  parse var text part '09'x
  return part

syscommandout: procedure expose dir
  parse arg command
  call syscommand command '>' dir'/out.txt'
  return strip(contents(dir'/out.txt'), 'T', '0a'x)
