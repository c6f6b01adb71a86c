/* Handle-based file I/O: the open keywords in their order, the creation
   modes on missing and existing files, the pointer, reads and writes of
   bytes, cutting, closing, handles that are not open, and share modes
   within and across processes. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

/* Access: READWRITE before READ before WRITE. Each open reads 3 bytes, then
   writes X at the pointer: what was read and the file afterwards show the
   access granted. */
cases = 'READWRITE abc abcX|writeread abc abc|READ abc abc|WRITE - Xbc|- abc abcX'
do while cases <> ''
  parse var cases access read after '|' cases
  if access = '-' then access = ''
  if read = '-' then read = ''
  call put 'access.txt', 'abc'
  h = openfile('access.txt', access, '', '')
  call expect 'access' access': a handle', 1, h > 0
  call expect 'access' access': read', read, readfile(h, 3)
  call expect 'access' access': writefile', 0, writefile(h, 'X')
  call expect 'access' access': closefile', 0, closefile(h)
  call expect 'access' access': file after', after, contents('access.txt')
end

/* Creation on a missing file ("-1" = refused, and is a file left?) and on
   an existing "abc" (the content after opening). */
cases = 'CREATENEW 1 1 0 abc|CREATEALWAYS 1 1 1 -|OPENEXISTING 0 0 1 abc|',
  'OPENALWAYS 1 1 1 abc|TRUNCATEEXISTING 0 0 1 -|openalways 1 1 1 abc|- 1 1 1 abc'
do while cases <> ''
  parse var cases creation opened left reopened content '|' cases
  if creation = '-' then creation = ''
  if content = '-' then content = ''
  call gone 'missing.txt'
  h = openfile('missing.txt', 'READWRITE', '', creation)
  call expect creation 'on a missing file: opened', opened, h <> -1
  call closefile h
  call expect creation 'on a missing file: a file left', left, exists('missing.txt')
  call put 'present.txt', 'abc'
  h = openfile('present.txt', 'READWRITE', '', creation)
  call expect creation 'on an existing file: opened', reopened, h <> -1
  call closefile h
  call expect creation 'on an existing file: content', content, contents('present.txt')
end
call expect 'openfile of a file in a missing directory', -1,,
  openfile('nodir/x.txt', '', '', '')

/* A relative name that is not here: a pure read finds it along $PATH, any
   open that may write creates it here and never touches the one on $PATH. */
h = openfile('sh', 'READ', '', 'OPENEXISTING')
call expect 'read-only open of sh finds it on $PATH', '7f'x'ELF', readfile(h, 4)
call closefile h
call expect 'a read-only open creates nothing here', 0, exists('sh')
h = openfile('sh', 'READWRITE', '', 'OPENALWAYS')
call expect 'writing open of sh: a file here', 1, exists('sh')
call expect 'writing open of sh: an empty one', '', readfile(h, 4)
call closefile h

/* The pointer: from the start by default, CURRENT backwards, END ("END"
   looked for before "CURRENT"), and a move before the start is refused. */
h = openfile('pointer.txt', '', '', 'CREATEALWAYS')
call writefile h, 'abcdefgh'
call expect 'readfile at the end', '', readfile(h, 5)
moves = '2 - cde|-3 current cde|-2 End gh|-1 currentend h|-1 CURRENT h|-3 CURRENT f|-99 - g'
do while moves <> ''
  parse var moves distance how read '|' moves
  if how = '-' then call setfilepointer h, distance
  else call expect 'setfilepointer' distance how, 0, setfilepointer(h, distance, how)
  call expect 'read after setfilepointer' distance how, read, readfile(h, length(read))
end
call setfilepointer h, 1
call expect 'readfile of 0 bytes', '', readfile(h, 0)
call expect 'readfile of -5 bytes', '', readfile(h, -5)
call expect 'readfile leaves the pointer after those', 'b', readfile(h, 1)
call expect 'readfile of a huge count reads to the end', 'cdefgh', readfile(h, 2147483647)
call setfilepointer h, 0
call expect 'readfile of a count beyond 32 bits', 'abcdefgh', readfile(h, 99999999999)

/* Cutting: setendoffile at the pointer, emptyfile, and closefile keeps the
   size. */
call setfilepointer h, 5
call expect 'setendoffile', 0, setendoffile(h)
call closefile h
call expect 'setendoffile cuts at the pointer', 'abcde', contents('pointer.txt')
h = openfile('pointer.txt', '', '', '')
call setfilepointer h, 2
call expect 'closefile keeps the size', 0, closefile(h)
call expect 'closefile keeps the content', 'abcde', contents('pointer.txt')
h = openfile('pointer.txt', '', '', '')
call setfilepointer h, 3
call expect 'emptyfile', 0, emptyfile(h)
call writefile h, 'z'
call closefile h
call expect 'emptyfile empties and writes at 0', 'z', contents('pointer.txt')

/* Bytes: zero bytes both ways, and a text beyond the argument limit whole. */
h = openfile('bytes.bin', '', '', 'CREATEALWAYS')
data = 'a' || '00'x || 'b' || '00'x
long = copies('0123456789', 500)
call writefile h, data || long
call setfilepointer h, 0
call expect 'readfile keeps zero bytes', data, readfile(h, 4)
call expect 'writefile writes a long text whole', long, readfile(h, 6000)
call closefile h

/* Handles that are not open: -1, garbage, never handed out, closed. None
   touches the file that is open. */
call put 'held.txt', 'held'
h = openfile('held.txt', '', '', '')
bad = '-1 abc 999999 0 -7'
do i = 1 to words(bad)
  b = word(bad, i)
  call expect 'closefile' b, 0, closefile(b)
  call expect 'readfile' b, '', readfile(b, 4)
  call expect 'writefile' b, 0, writefile(b, 'x')
  call expect 'setfilepointer' b, 0, setfilepointer(b, 2)
  call expect 'setendoffile' b, 0, setendoffile(b)
  call expect 'emptyfile' b, 0, emptyfile(b)
end
call expect 'the open handle after those calls', 'held', readfile(h, 4)
call closefile h
call expect 'closefile of a closed handle', 0, closefile(h)
call expect 'readfile of a closed handle', '', readfile(h, 4)
call expect 'writefile of a closed handle', 0, writefile(h, 'x')
call emptyfile h
call setendoffile h
call expect 'a closed handle touches nothing', 'held', contents('held.txt')

/* Sharing: the first open's share mode against the second's access. */
cases = 'SHARENONE READ 0|SHAREREAD READ 1|SHAREREAD WRITE 0|',
  'SHAREREADWRITE WRITE 1|SHAREWRITE READ 0|SHAREWRITE WRITE 1|- READWRITE 1'
do while cases <> ''
  parse var cases sharing access opened '|' cases
  if sharing = '-' then sharing = ''
  first = openfile('held.txt', 'READWRITE', sharing, '')
  second = openfile('held.txt', access, 'SHAREREADWRITE', '')
  call expect 'second' access 'open while' sharing, opened, second <> -1
  call closefile second
  call closefile first
end
first = openfile('held.txt', '', 'SHARENONE', '')
child = "options noext_commands_as_funcs;",
  "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
  "h = openfile('"directory()"/held.txt', 'READ', '', ''); say (h <> -1); call closefile h"
call expect 'SHARENONE refuses another process', 0, runchild(child)
call closefile first
call expect 'after closefile another process may open it', 1, runchild(child)

/* A FIFO opens without waiting for a writer. */
address system 'mkfifo fifo'
h = openfile('fifo', 'READ', '', 'OPENEXISTING')
call expect 'openfile of a FIFO', 1, h <> -1
call closefile h

/* Wrong argument counts. */
calls = "openfile('a','','')|openfile('a','','','','')|closefile()|closefile(1,2)|",
  "setfilepointer(1)|setfilepointer(1,2,'END',4)|readfile(1)|readfile(1,2,3)|",
  "writefile(1)|writefile(1,'a','b')|setendoffile()|setendoffile(1,2)|",
  "emptyfile()|emptyfile(1,2)"
do while calls <> ''
  parse var calls statement '|' calls
  call expect strip(statement), 40, errorin('x =' statement)
end
exit testdone()

put: procedure
  parse arg name, text
  call gone name
  call charout name, text
  call stream name, 'c', 'close'
  return name

contents: procedure
  parse arg name
  text = charin(name, 1, chars(name))
  call stream name, 'c', 'close'
  return text

exists: procedure
  parse arg name
  return stream(name, 'c', 'query exists') <> ''

gone: procedure
  parse arg name
  if exists(name) then address system 'rm -f "'name'"'
  return
