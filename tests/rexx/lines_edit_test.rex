/* Editing in place: strings and files inserted at positions, byte ranges
   and lines deleted, lines inserted, and new files from byte ranges. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf

/* insertstring: at a position, beyond the end at the end, negative never. */
cases = '0 XYabcdef|3 abcXYdef|6 abcdefXY|99 abcdefXY|-1 abcdef'
do while cases <> ''
  parse var cases at after '|' cases
  call put 'ins.txt', 'abcdef'
  call expect 'insertstring at' at, 0, insertstring('ins.txt', at, 'XY')
  call expect 'insertstring at' at 'content', after, contents('ins.txt')
end
long = copies('0123456789', 150)
call put 'ins.txt', 'ab'
call insertstring 'ins.txt', 1, long
call expect 'insertstring keeps a long string whole', 'a' || long || 'b', contents('ins.txt')
call put 'ins.txt', 'ab'
call insertstring 'ins.txt', 1, '00'x || crlf
call expect 'insertstring of a zero byte and CR LF', 'a' || '00'x || crlf || 'b', contents('ins.txt')

/* insertstringcrlf: CR LF unless the string already ends with it. */
cases = 'x|ab|' || 'ab' || crlf || '|' || cr || '|' || lf
expected = 'x' || crlf || '|ab' || crlf || '|ab' || crlf || '|' || cr || crlf || '|' || lf || crlf
do while cases <> ''
  parse var cases string '|' cases
  parse var expected inserted '|' expected
  call put 'crlf.txt', '<>'
  call insertstringcrlf 'crlf.txt', 1, string
  call expect 'insertstringcrlf of' c2x(string), '<' || inserted || '>', contents('crlf.txt')
end

/* deletestring: a range, clamped at the end; nothing beyond it. */
cases = '0 2 cdef|2 2 abef|4 99 abcd|6 1 abcdef|2 0 abcdef|-1 2 abcdef|2 -1 abcdef'
do while cases <> ''
  parse var cases at length after '|' cases
  call put 'del.txt', 'abcdef'
  call expect 'deletestring' at length, 0, deletestring('del.txt', at, length)
  call expect 'deletestring' at length 'content', after, contents('del.txt')
end

/* insertline: the new text becomes line n; beyond the end it is joined to
   a last line without line end. */
base = 'a' || crlf || 'b'
cases = '1|new' || crlf || base || '#2|a' || crlf || 'new' || crlf || 'b' || ,
  '#0|new' || crlf || base || '#-1|a' || crlf || 'new' || crlf || 'b' || ,
  '#9|' || base || 'new' || crlf
do while cases <> ''
  parse var cases n '|' after '#' cases
  call put 'il.txt', base
  call expect 'insertline' n, 0, insertline('il.txt', n, 'new')
  call expect 'insertline' n 'content', after, contents('il.txt')
end
call put 'il.txt', 'a' || lf
call insertline 'il.txt', 2, 'b' || crlf
call expect 'insertline keeps a CR LF the text has', 'a' || lf || 'b' || crlf, contents('il.txt')
call put 'il.txt', ''
call insertline 'il.txt', 1, 'only'
call expect 'insertline into an empty file', 'only' || crlf, contents('il.txt')
call put 'il.csv', '"a","x' || lf || 'y"' || crlf || '"b"' || crlf
call insertline 'il.csv', 2, '"new"', 'CSVFILE'
call expect 'insertline by record', '"a","x' || lf || 'y"' || crlf || '"new"' || crlf || '"b"' || crlf,,
  contents('il.csv')

/* deleteline: the line with its line end; the last line leaves the line
   end before it. */
three = 'one' || crlf || 'two' || crlf || 'three'
cases = '1|two' || crlf || 'three#2|one' || crlf || 'three#-1|one' || crlf || 'two' || crlf || ,
  '#3|one' || crlf || 'two' || crlf || '#4|' || three || '#0|two' || crlf || 'three'
do while cases <> ''
  parse var cases n '|' after '#' cases
  call put 'dl.txt', three
  call expect 'deleteline' n, 0, deleteline('dl.txt', n)
  call expect 'deleteline' n 'content', after, contents('dl.txt')
end
call put 'dl.csv', '"a","x' || lf || 'y"' || crlf || '"b"' || crlf
call deleteline 'dl.csv', 1, 'CSVFILE'
call expect 'deleteline by record', '"b"' || crlf, contents('dl.csv')

/* insertfile: the whole source, from the current directory or $PATH. */
call put 'target.txt', 'head|tail'
call put 'source.txt', '<' || '00'x || '>'
call expect 'insertfile', 0, insertfile('target.txt', 5, 'source.txt')
call expect 'insertfile content', 'head|<' || '00'x || '>tail', contents('target.txt')
call insertfile 'target.txt', 0, 'nosuchsource.txt'
call expect 'insertfile of a missing source', 'head|<' || '00'x || '>tail', contents('target.txt')
call put 'target.txt', 'ab'
call insertfile 'target.txt', 1, 'target.txt'
call expect 'insertfile of a file into itself', 'aabb', contents('target.txt')

/* newfilefromposition: start to end, both included; end must be a byte. */
call put 'src.txt', '0123456789'
call put 'new.txt', 'an older and longer content'
call expect 'newfilefromposition 2 5', 0, newfilefromposition('src.txt', 2, 5, 'new.txt')
call expect 'newfilefromposition replaces the content', '2345', contents('new.txt')
call expect 'newfilefromposition to the last byte', 0, newfilefromposition('src.txt', 7, 9, 'made.txt')
call expect 'newfilefromposition makes the new file', '789', contents('made.txt')
cases = '0 10|5 4|-1 3|10 10'
do while cases <> ''
  parse var cases start end '|' cases
  call expect 'newfilefromposition' start end, 1, newfilefromposition('src.txt', start, end, 'bad.txt')
end
call expect 'a failed newfilefromposition makes no file', '<missing>', contents('bad.txt')
call expect 'newfilefromposition into a missing directory', 1,,
  newfilefromposition('src.txt', 0, 1, 'nodir/x.txt')

/* A read-only file is never edited, whoever runs the test. */
call put 'ro.txt', 'keep' || crlf
address system 'chmod 444 ro.txt'
call insertstring 'ro.txt', 0, 'x'
call insertline 'ro.txt', 1, 'x'
call deleteline 'ro.txt', 1
call deletestring 'ro.txt', 0, 1
call expect 'a read-only file stays as it was', 'keep' || crlf, contents('ro.txt')

exit testdone()
