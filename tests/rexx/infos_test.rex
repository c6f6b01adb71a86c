/* Match infos taken apart, the file's current bytes, and replacements
   with the offset carried from one changestring to the next. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dir = getcurrentdir()

/* The three fields and the current text, not the shown one. */
call put 'a.txt', 'the cat sat on the mat'
info = '"'dir'/a.txt" 0000000004: 0000000006: cat'
call expect 'filenamefrominfo', dir'/a.txt', filenamefrominfo(info)
call expect 'startposfrominfo', 4, startposfrominfo(info)
call expect 'endposfrominfo', 6, endposfrominfo(info)
call expect 'stringfrominfo reads the file', 'cat', stringfrominfo(info)
call put 'a.txt', 'the dog sat on the mat'
call expect 'stringfrominfo reads it as it is now', 'dog', stringfrominfo(info)
call expect 'an end beyond the file is cut', 'dog sat on the mat',,
  stringfrominfo('"a.txt" 0000000004: 0000000999: x')
call expect 'a start beyond the file gives ""', '', stringfrominfo('"a.txt" 0000000099: 0000000999: x')
long = copies('x', 300)
call put 'long.txt', long
call expect 'not cut at 100 bytes', long, stringfrominfo('"long.txt" 0000000000: 0000000299: ')

/* A name that is no file is a variable's name. */
somevar = 'abcdef'
call expect 'the variable fallback', 'bcd', stringfrominfo('"SOMEVAR" 0000000001: 0000000003: ')
call expect 'neither file nor variable', -1, stringfrominfo('"NOSUCH" 0000000001: 0000000003: ')

/* Broken infos. */
bad.1 = '"no closing quote 0000000001: 0000000002: '
bad.2 = ''
do i = 1 to 2
  call expect 'broken' i 'filename', -1, filenamefrominfo(bad.i)
  call expect 'broken' i 'start', -1, startposfrominfo(bad.i)
  call expect 'broken' i 'end', -1, endposfrominfo(bad.i)
  call expect 'broken' i 'string', -1, stringfrominfo(bad.i)
end
call expect 'no separator: the name only', 'x', filenamefrominfo('"x" 12 13')
call expect 'no separator: no start', -1, startposfrominfo('"x" 12 13')

/* Names may hold quotes. */
qname = 'say "hi" 0000000001: x.txt'
call put qname, 'hello'
qinfo = '"'dir'/'qname'" 0000000001: 0000000003: ell'
call expect 'a quoted name', dir'/'qname, filenamefrominfo(qinfo)
call expect 'its text', 'ell', stringfrominfo(qinfo)

/* changestring replaces exactly the info's bytes; the search only moves the
   range to its first match inside it. */
call put 'c.txt', 'one two three'
call expect 'changestring answers 0', 0, changestring('"c.txt" 0000000004: 0000000006: two', 'two', 'TWO')
call expect 'replaced', 'one TWO three', contents('c.txt')
call expect 'RESULT.OFFSET', 0, result.offset
call expect 'the range moves to the match', 0, changestring('"c.txt" 0000000000: 0000000006: x', 'TWO', '2')
call expect 'moved', 'one 2 three', contents('c.txt')
call expect 'a search not found keeps the range', 0, changestring('"c.txt" 0000000000: 0000000002: x', 'zzz', 'ONE')
call expect 'kept', 'ONE 2 three', contents('c.txt')
call expect 'escapes and tokens in the replacement', 0,,
  changestring('"c.txt" 0000000003: 0000000003: x', '', '\t{ENTER}{TAB}')
call expect 'expanded', 'ONE' || '09'x || '0d0a'x || '09'x || '2 three', contents('c.txt')

/* The offset variable: 3 + 5 - 3. */
call put 'd.txt', 'abc abc abc'
shift = 3
call expect 'with an offset', 0, changestring('"d.txt" 0000000001: 0000000003: abc', 'abc', 'ABCDE', 'shift')
call expect 'offset added to the info', 'abc ABCDE abc', contents('d.txt')
call expect 'offset updated', 5, shift

/* Two infos of one search, replaced in order with one offset variable. */
call put 'e.txt', 'red green red blue red'
call findstringtostem 'red', dir'/e.txt', 'hits'
call expect 'three hits', 3, hits.0
off = 0
do i = 1 to hits.0
  call expect 'replace hit' i, 0, changestring(hits.i, 'red', 'orange', 'off')
end
call expect 'all replaced', 'orange green orange blue orange', contents('e.txt')
call expect 'final offset', 9, off

/* Infos that name no range of the file leave it alone and answer 1. */
call put 'f.txt', 'keep me'
call expect 'reversed range', 1, changestring('"f.txt" 0000000005: 0000000002: ', '', 'X')
call expect 'beyond the end', 1, changestring('"f.txt" 0000000005: 0000000099: ', '', 'X')
back = -10
call expect 'shifted before the start', 1, changestring('"f.txt" 0000000001: 0000000002: ', '', 'X', 'back')
call expect 'offset kept on failure', -10, back
call expect 'untouched', 'keep me', contents('f.txt')
call expect 'malformed info', 1, changestring('"f.txt 0000000001: 0000000002: ', '', 'X')
call expect 'missing file', 1, changestring('"nosuch.txt" 0000000001: 0000000002: ', '', 'X')
call put 'empty.txt', ''
call expect 'empty file', 1, changestring('"empty.txt" 0000000000: 0000000000: ', '', 'X')
call expect 'still empty', '', contents('empty.txt')

call argcounts 'changestring 3 4|filenamefrominfo 1 1|startposfrominfo 1 1|endposfrominfo 1 1|stringfrominfo 1 1',,
  "'x'"
exit testdone()
