/* Stem lists between REXX processes: a list outlives the process that
   wrote it, another process reads and writes it, and a process removes only
   lists it has touched. */
options noext_commands_as_funcs
store = ownstore()
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
load = "options noext_commands_as_funcs; call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;"

out = runchild(load "o.1 = 'from child'; o.name = 'x'; call writestemlist 'handoff', 'o', 5;",
  "call writestemlist 'other', 'o'; say sizeofstemlist('handoff')")
call expect 'the child wrote', 1, out
call expect 'the list outlives its writer', 1, sizeofstemlist('HANDOFF')
call expect 'freestemlist of a list this process never touched', 1, freestemlist('other')
call expect 'the list stays', 1, sizeofstemlist('other')
call expect 'once touched it can be removed', 0, freestemlist('other')
call expect 'readstemlist of the child''s stem', '0 from child x 5',,
  readstemlist('handoff', 'o') o.1 o.name result.id

/* Many stems one way, an answer the other way. */
do i = 1 to 50
  s.1 = 'item' i; s.2 = copies('v', i)
  call writestemlist 'work', 's', i
end
out = runchild(load "n = 0; sum = 0;",
  "do while readstemlist('work', 's') = 0; n = n + 1; sum = sum + result.id;",
  "if s.1 <> 'item' result.id then say 'wrong' result.id; end;",
  "r.1 = n sum; call writestemlist 'reply', 'r'; say n")
call expect 'the child read every item', 50, out
call expect 'and took them out', 0, sizeofstemlist('work')
call expect 'the reply', '0 50 1275', readstemlist('reply', 'r') r.1

/* A removal in another process moves the names down; this process's later
   list is still the same list. */
call writestemlist 'first', 's'
call writestemlist 'second', 's', 2
call expect 'the other process removes the earlier list', 0,,
  runchild(load "call peekstemlistitem 'first', 'x', 0; say freestemlist('first')")
call expect 'the later list is found as it was', '1 2', peekstemlistitem('second', 'x', 0) result.id
call expect 'and can be removed', 0, freestemlist('second')
call dropstore store
exit testdone()
