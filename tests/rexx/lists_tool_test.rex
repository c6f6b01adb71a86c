/* korvan-lists beside REXX programs in other processes: it shows what they
   wrote, exports it byte for byte as stemlisttofile does, imports what they
   read back, and a list it frees is gone for the program that had it open. */
options noext_commands_as_funcs
store = ownstore()
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
tool = value('KORVAN_LISTS_TOOL', , 'ENVIRONMENT')
load = "options noext_commands_as_funcs; call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;"

out = runchild(load "o.1 = 'first'; o.note = 'say ""hi""' || '09'x; call writestemlist 'handoff', 'o', 5, 'dest';",
  "p.1 = 'second'; call writestemlist 'handoff', 'p'; say stemlisttofile('handoff', 'by_rexx.txt')")
call expect 'the child wrote and exported', 0, out
address system tool 'list' with output stem listed.
call expect 'list: name, items, bytes', '1 HANDOFF' || '09'x || '2' || '09'x || '74', listed.0 listed.1
address system tool 'show handoff' with output stem shown.
call expect 'show: items with escaped values', '5 item 1  id 5  target "dest"  stem O|  O.1 = "first"|',
  || '  O.NOTE = "say \"hi\"\t"|item 2  id 0  target ""  stem P|  P.1 = "second"',,
  shown.0 shown.1'|'shown.2'|'shown.3'|'shown.4'|'shown.5
address system tool 'export handoff by_tool.txt'
call expect 'export', 0, rc
call expect 'byte for byte as stemlisttofile', contents('by_rexx.txt'), contents('by_tool.txt')

address system tool 'import back by_tool.txt'
call expect 'import', 0, rc
out = runchild(load "call readstemlist 'back', 'o'; say o.1 '|' o.note '|' result.id result.target;",
  "call readstemlistitem 'back', 'q', 0; say q.1 sizeofstemlist('back')")
call expect 'a program reads what the tool imported', 'first | say "hi"' || '09'x || ' | 5 dest second 0', out

/* Freed from the shell while this program has it open. */
m.1 = 'mine'
call writestemlist 'mine', 'm'
call writestemlist 'mine', 'm', 2
address system tool 'free mine'
call expect 'free', 0, rc
call expect 'the list is gone for its opener', 0, sizeofstemlist('mine')
call expect 'nothing left to free', 1, freestemlist('mine')
call writestemlist 'mine', 'm', 3
call expect 'a new list of the name starts empty', '1 0 3', sizeofstemlist('mine') readstemlist('mine', 'm') result.id
trace off  /* a failing command is expected here */
address system tool 'free mine 2>/dev/null'
trace normal
call expect 'a missing list', 1, rc
address system tool 'check' with output stem checked.
call expect 'check', '0 1 lists, consistent', rc checked.1
call dropstore store
exit testdone()
