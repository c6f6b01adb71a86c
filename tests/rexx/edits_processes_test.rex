/* Edits of one file by several processes lose nothing; a file another
   program writes keeps its identity; names planted where copies would go
   stop no edit. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf
regina = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT')
load = "options noext_commands_as_funcs; call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;"

/* Writers appending lines at once: every line is kept, each writer's in
   its own order. */
call lineout 'writer.rex', load "parse arg id n;",
  "do i = 1 to n; call insertline 'shared.txt', 99999, 'w'id 'line' i; end"
call lineout 'writer.rex'
runs = '8 50|8 50|8 50|2 100'
do while runs <> ''
  parse var runs writers each '|' runs
  call put 'shared.txt', ''
  command = 'for id in $(seq' writers'); do' regina './writer.rex $id' each '& done; wait'
  address system command
  call expect writers 'writers of' each 'lines keep them all', writers * each, keptinorder(writers)
end

/* Another program appending to the file keeps appending to it after an
   edit or a copy onto it. */
call put 'new.txt', 'copied' || crlf
edits = "call deleteline 'live.log', 1|call copyfile 'new.txt', './live.log'"
results = 'b' || crlf || 'first' || lf || 'after' || lf || '|copied' || crlf || 'after' || lf
do while edits <> ''
  parse var edits edit '|' edits
  parse var results wanted '|' results
  call put 'live.log', 'a' || crlf || 'b' || crlf
  call removefile 'go'
  call removefile 'done'
  address system "sh -c 'exec 3>>live.log; echo first >&3;",
    "while [ ! -e go ]; do sleep 0.01; done; echo after >&3; : > done' &"
  call waitfor 'live.log', 'first'
  interpret edit
  call put 'go', ''
  call waitfor 'done'
  call expect 'the writer''s later lines land after:' edit, wanted, contents('live.log')
end

/* Symbolic links planted at names a predictable scheme would give the
   copies of r.txt and s.txt. */
call md 'shared'
address system 'chmod 1777 shared'
do n = 0 to 7
  address system 'ln -s /nowhere shared/.r.txt.korvan~'n '&& ln -s /nowhere shared/.s.txt.korvan~'n
end
call put 'shared/r.txt', 'one' || crlf || 'two' || crlf
call expect 'insertline among planted names', 0, insertline('shared/r.txt', 1, 'new')
call expect 'inserted', 'new' || crlf || 'one' || crlf || 'two' || crlf, contents('shared/r.txt')
call expect 'reversefile among planted names', 0, reversefile('shared/r.txt')
call expect 'reversed', 'two' || crlf || 'one' || crlf || 'new' || crlf, contents('shared/r.txt')
call put 'shared/s.txt', 'old'
st.0 = 1; st.1 = 'item'
call expect 'stemvartofile among planted names', 0, stemvartofile('shared/s.txt', 'st')
call expect 'the stem replaced the old content', 0, pos('old', contents('shared/s.txt'))
call expect 'the planted names stay, nothing else is left', 18, filesin('shared')
exit testdone()

/* How many lines of shared.txt there are when each writer's come in order. */
keptinorder: procedure
  parse arg writers
  do id = 1 to writers; next.id = 1; end
  n = 0
  do while lines('shared.txt') > 0
    parse value linein('shared.txt') with w . i
    id = substr(w, 2); i = strip(i, 'T', '0d'x)
    if next.id <> i then return 'writer' id 'line' i 'after' next.id - 1
    next.id = i + 1
    n = n + 1
  end
  call stream 'shared.txt', 'c', 'close'
  return n

waitfor: procedure
  parse arg file, text
  do 500
    if stream(file, 'c', 'query exists') <> '' then
      if text = '' | pos(text, contents(file)) > 0 then return
    address system 'sleep 0.01'
  end
  return

filesin: procedure
  parse arg dir
  address system 'ls -A' dir with output stem names.
  return names.0
