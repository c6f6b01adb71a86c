/* Dialog scripts with a stand-in ZoltStartDialog (without a display): the
   title and RESULT.TITLE, the dialog's arguments and their list, libraries
   in order, the event-type lines, no title, a hostile temporary name, no
   stand-in at all, another script ending while the starter runs, and the
   archive form. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
parse source . . me
standin = left(me, lastpos('/', me))'dialog'
macros = value('REGINA_MACROS', , 'ENVIRONMENT')
call value 'REGINA_MACROS', standin':'macros, 'ENVIRONMENT'
call value 'DISPLAY', '', 'ENVIRONMENT'
record = dir'/record'
call value 'DIALOG_RECORD', record, 'ENVIRONMENT'
lf = '0a'x
script = 'DlgBox=ZoltDlgFrame("My Dialog", 10, 10)' || lf
call put 'dlg.rex', script
call put 'lib1.rex', 'lib1: return 1' || lf
call put 'lib2.rex', 'lib2: return 2' || lf
call put 'events.rex', 'DlgBox=ZoltDlgFrameWC("Events")' || lf || '/* WRITEEVENTS */' || lf
call put 'notitle.rex', 'say "no dialog here"' || lf

/* Title, RESULT.TITLE, the file the runtime gets; emptied after it. */
call expect 'the temporary file', dir'/T1', runtempzoltscript('dlg.rex', dir, 'T1')
call expect 'RESULT.TITLE', 'MY DIALOG', result.title
call expect 'the runtime gets the file', dir'/T1' || '00'x || script, standinsaw()
call expect 'emptied after the starter', '', settled(dir'/T1', '')

/* Arguments, their list named after the file, libraries in order. */
drop zoltargs!.
t = runtempzoltscript('dlg.rex', dir'/', 'T2', '-ARGLIST-', 'a 1', '', 'c', '-LIBLIST-',,
  'lib1.rex', 'lib2.rex', 'nosuchlib.rex')
call expect 'with arguments', dir'/T2', t
call expect 'ZOLTArgs!', '3|a 1||c', zoltargs!.0'|'zoltargs!.1'|'zoltargs!.2'|'zoltargs!.3
call expect 'libraries after the script in order', dir'/T2' || '00'x || script,
  || 'lib1: return 1' || lf || 'lib2: return 2' || lf, standinsaw()
call expect 'the argument list', 1, sizeofstemlist('T2')
call expect 'the list holds the arguments', '1 3 a 1 c',,
  peekstemlist('T2', 'ZOLTARGS!', 0, 'got') got.0 got.1 got.3
t = runtempzoltscript('dlg.rex', dir, 'T3', 'lib2.rex', 'lib1.rex')
call expect 'without -ARGLIST- all are libraries', dir'/T3' || '00'x || script,
  || 'lib2: return 2' || lf || 'lib1: return 1' || lf, standinsaw()
call expect 'no list without arguments', 0, sizeofstemlist('T3')
drop zoltargs!.
call runtempzoltscript 'dlg.rex', dir, 'T3b', '-ARGLIST-', 'only'
call expect '-ARGLIST- without -LIBLIST-', '1 only', zoltargs!.0 zoltargs!.1
call standinsaw

/* Only the event-type lines stay, with CR LF. */
crlf = '0d0a'x
call expect '-LISTEVENTTYPES-', dir'/T4', runtempzoltscript('events.rex-listeventtypes-', dir, 'T4')
call expect 'the title of the WC frame', 'EVENTS', result.title
call standinsaw
call expect 'event-type lines kept', 'ZOLT_PUSH: BUTTON1' || crlf || 'ZOLT_CLOSE: WINDOW' || crlf,,
  settled(dir'/T4', 'ZOLT_PUSH: BUTTON1' || crlf || 'ZOLT_CLOSE: WINDOW' || crlf)

/* No title: "", RESULT.TITLE empty, no file left. */
result.title = 'x'
call expect 'no title', '', runtempzoltscript('notitle.rex', dir, 'T5', '-ARGLIST-', 'a')
call expect 'no title: RESULT.TITLE', '', result.title
call expect 'no title: no file left', '', existfile('T5')
call expect 'no title: no list left', 0, sizeofstemlist('T5')
call expect 'a missing script', '', runtempzoltscript('nosuch.rex', dir, 'T6')
call expect 'a missing script: no file', '', existfile('T6')
call expect 'a temp name too long', '', runtempzoltscript('dlg.rex', dir, copies('n', 1024))
call expect 'a temp directory too long', '', runtempzoltscript('dlg.rex', copies('d', 1024), 'T6')
call expect 'too long: no file', '', existfile('T6') || existfile(copies('n', 1023))

/* A temporary name that quoting would break: it reaches the runtime as it is. */
call md 'q'
hostile = 'a"b''c$(touch pwned)' || lf || 'd'
t = runtempzoltscript('dlg.rex', dir'/q', hostile)
call expect 'a hostile name', dir'/q/'hostile, t
call expect 'a hostile name reaches the runtime whole', t || '00'x || script, standinsaw()
call expect 'and runs nothing', '', existfile('pwned') || existfile('q/pwned')

/* No ZoltStartDialog: no shell runs a program of that name; the files go
   at once. */
call value 'REGINA_MACROS', macros, 'ENVIRONMENT'
call md 'bin'
names = 'ZoltStartDialog ZOLTSTARTDIALOG zoltstartdialog'
do i = 1 to words(names)
  call put 'bin/'word(names, i), '#!/bin/sh' || lf || 'touch "'dir'/shellran"' || lf
end
address system 'chmod +x bin/*'
path = value('PATH', , 'ENVIRONMENT')
call value 'PATH', dir'/bin:'path, 'ENVIRONMENT'
t = runtempzoltscript('dlg.rex', dir, 'T7', '-ARGLIST-', 'x')
call expect 'without a runtime, the file', dir'/T7', t
call expect 'without a runtime, the files go at once', '<missing>', settled(t, '<missing>')
call expect 'without a runtime, the list goes', 0, sizeofstemlist('T7')
call expect 'without a runtime, no shell ran', '', existfile('shellran')
call value 'PATH', path, 'ENVIRONMENT'
call value 'REGINA_MACROS', standin':'macros, 'ENVIRONMENT'

/* Another script that ends while the starter runs leaves the dialog alone. */
call put 'hold', ''
call value 'DIALOG_HOLD', dir'/hold', 'ENVIRONMENT'
call expect 'a held dialog', dir'/T8', runtempzoltscript('dlg.rex', dir, 'T8')
call put 'short.rex', 'return 0'
call runrexxscript 'short.rex'
call pause 1500
call expect 'another script ended: the file stays as it was', script, contents('T8')
call removefile 'hold'
call standinsaw
call expect 'emptied once its own starter ended', '', settled(dir'/T8', '')
call value 'DIALOG_HOLD', '', 'ENVIRONMENT'

/* From an archive: its files are unpacked, then the script runs. */
call md 'a'
call put 'a/packed.rex', 'DlgBox=ZoltDlgFrame("Packed")' || lf
files.0 = 1
files.1 = 'a/packed.rex'
call importfilestofile 'arch.dat', 'files'
call removefile 'a/packed.rex'
t = runtempzoltmultiscript('arch.dat', 'a/packed.rex', dir, 'T9')
call expect 'runtempzoltmultiscript', dir'/T9 PACKED', t result.title
call expect 'the unpacked script runs', dir'/T9' || '00'x || 'DlgBox=ZoltDlgFrame("Packed")' || lf,,
  standinsaw()
call expect 'a missing archive', '', runtempzoltmultiscript('nosuch.dat', 'a/packed.rex', dir, 'T10')
call expect 'runtempzoltscript with no arguments', 40, errorin('x = runtempzoltscript()')
call expect 'runtempzoltmultiscript with one', 40, errorin('x = runtempzoltmultiscript(1)')
exit testdone()

/* What the stand-in recorded (its argument, a NUL, the dialog file), waited
   for up to 30 s: a record taken late by the next case would shift every
   later one. */
standinsaw: procedure expose record
  do 1500 while stream(record, 'c', 'query exists') = ''
    call pause 20
  end
  text = contents(record)
  call removefile record
  return text

/* The file's content once it reads as expected, or as it is after 5 s. */
settled: procedure
  parse arg file, expected
  do 250
    text = contents(file)
    if text == expected then leave
    call pause 20
  end
  return text
