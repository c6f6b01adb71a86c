/* Reading lines and bytes: the line model with CR LF and LF, numbers from
   either end, lines by position, quoted-record mode, escaped line ends,
   single bytes and words, and files holding zero bytes. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf

/* A CR LF B CR LF ... : three lines, the second empty, no end after B. */
call put 'crlf.txt', 'A' || crlf || crlf || 'B'
call expect 'CR LF file: getnolines', 3, getnolines('crlf.txt')
call expect 'CR LF file: getline 2 is empty', '', getline('crlf.txt', 2)
call expect 'CR LF file: RESULT.LINEPOS of line 2', 3, result.linepos
call expect 'CR LF file: getlinepos 3', 5, getlinepos('crlf.txt', 3)
call expect 'CR LF file: getlinepos 4 is the file size', 6, getlinepos('crlf.txt', 4)
call expect 'CR LF file: getline 3', 'B', getline('crlf.txt', 3)
call expect 'CR LF file: RESULT.LINEPOS of line 3', 5, result.linepos

call put 'lf.txt', 'A' || lf || lf || 'B'
call expect 'LF file: getnolines', 3, getnolines('lf.txt')
call expect 'LF file: getline 2 is empty', '', getline('lf.txt', 2)
call expect 'LF file: RESULT.LINEPOS of line 2', 2, result.linepos
call expect 'LF file: getlinepos 3', 3, getlinepos('lf.txt', 3)
call expect 'LF file: getlinepos 4', 4, getlinepos('lf.txt', 4)

/* Line numbers: 0 is 1, negative ones count from the end, and beyond the
   end there is no line and RESULT.LINEPOS stays as it was. */
call put 'three.txt', 'one' || crlf || 'two' || crlf || 'three' || crlf
numbers = '1 one  0 one  -1 three  -2 two  -3 one  -9 one  3 three'
do while numbers <> ''
  parse var numbers n text numbers
  call expect 'getline' n, text, getline('three.txt', n)
end
result.linepos = 'kept'
call expect 'getline beyond the end', '', getline('three.txt', 4)
call expect 'RESULT.LINEPOS after a line beyond the end', 'kept', result.linepos
call expect 'getlinepos beyond the end', 17, getlinepos('three.txt', 99)
call expect 'getlinepos -1', 10, getlinepos('three.txt', -1)
call expect 'getnolines of an empty file', 0, getnolines(put('empty.txt', ''))
call expect 'getlinepos in an empty file', 0, getlinepos('empty.txt', 1)

/* By position: on the CR and on the LF of a line end, the line that ends
   there; beyond the end only RESULT.NEXTLINEPOS, the file size. */
call put 'pos.txt', 'A' || crlf || 'BC' || crlf
cases = '0 A 0 3 1|1 A 0 3 1|2 A 0 3 1|3 BC 3 7 2|6 BC 3 7 2'
do while cases <> ''
  parse var cases at text linepos nextlinepos lineno '|' cases
  call expect 'getlineatpos' at, text, getlineatpos('pos.txt', at)
  call expect 'getlineatpos' at 'variables', linepos nextlinepos lineno,,
    result.linepos result.nextlinepos result.lineno
end
result.linepos = 'kept'; result.nextlinepos = 'kept'; result.lineno = 'kept'
call expect 'getlineatpos at the file size', '', getlineatpos('pos.txt', 7)
call expect 'getlineatpos at the file size: variables', 'kept 7 kept',,
  result.linepos result.nextlinepos result.lineno
result.nextlinepos = 'kept'
call expect 'getlineatpos at -1', '', getlineatpos('pos.txt', -1)
call expect 'RESULT.NEXTLINEPOS at -1', 7, result.nextlinepos
call expect 'getlineatpos ignores CSVFILE', 'BC', getlineatpos('pos.txt', 4, 'CSVFILE')

/* Quoted records: an LF inside a quoted field does not end the record. */
record1 = '"a","x' || lf || 'y"'
call put 'q.csv', record1 || crlf || '"b","c"' || crlf
call expect 'CSV: getnolines', 2, getnolines('q.csv', 'CSVFILE')
call expect 'CSV: getnolines in plain mode', 3, getnolines('q.csv')
call expect 'CSV: the keyword is matched exactly', 3, getnolines('q.csv', 'csvfile')
call expect 'CSV: getline 1 holds the LF', record1, getline('q.csv', 1, 'CSVFILE')
call expect 'CSV: getline -1', '"b","c"', getline('q.csv', -1, 'CSVFILE')
call expect 'CSV: getlinepos 2', 11, getlinepos('q.csv', 2, 'CSVFILE')
call expect 'CSV: getlinepos 3 is the file size', 20, getlinepos('q.csv', 3, 'CSVFILE')
call put 'q2.csv', "'a','x" || lf || "y'" || lf || "NULL,'b'" || lf
call expect 'CSV with single quotes and NULL', "NULL,'b'", getline('q2.csv', 2, 'CSVFILE')
call put 'plain.csv', 'a,"x' || lf || 'y"' || crlf
call expect 'CSV: a first byte that is no quote means plain mode', 2,,
  getnolines('plain.csv', 'CSVFILE')
call expect 'CSV: plain mode lines', 'a,"x', getline('plain.csv', 1, 'CSVFILE')

/* getstring: escaped line ends, never beyond the end, zero bytes left out. */
call put 'bytes.txt', 'ab' || crlf || 'c' || '00'x || 'd'
call expect 'getstring over CR LF', 'b{CR}{LF}c', getstring('bytes.txt', 1, 4)
call expect 'getstring leaves out a zero byte', 'cd', getstring('bytes.txt', 4, 3)
call expect 'getstring up to the end', 'd', getstring('bytes.txt', 6, 100)
call expect 'getstring at the end', '', getstring('bytes.txt', 7, 1)
call expect 'getstring with a negative start', '', getstring('bytes.txt', -1, 3)
call expect 'getstring with length 0', '', getstring('bytes.txt', 0, 0)

/* Zero bytes are data: they stay in lines and words. */
call put 'zero.txt', 'a' || '00'x || 'b' || lf || 'c'
call expect 'zero bytes: getnolines', 2, getnolines('zero.txt')
call expect 'zero bytes: getline keeps them', 'a' || '00'x || 'b', getline('zero.txt', 1)
call expect 'zero bytes: getcharatpos gives the empty string', '', getcharatpos('zero.txt', 1)
call expect 'zero bytes: gethexchar', '0000', gethexchar('zero.txt', 1)
call expect 'zero bytes: getwordatpos', 'a' || '00'x || 'b', getwordatpos('zero.txt', 2)

/* Single bytes. */
call expect 'getcharatpos', 'b', getcharatpos('zero.txt', 2)
call expect 'getcharatpos at the end', '', getcharatpos('zero.txt', 5)
call expect 'getcharatpos at -1', '', getcharatpos('zero.txt', -1)
call expect 'gethexchar of "a"', '0061', gethexchar('zero.txt', 0)
call expect 'gethexchar of LF', '000a', gethexchar('zero.txt', 3)
call expect 'gethexchar of a high byte', '00ff', gethexchar(put('high.txt', 'ff'x), 0)
call expect 'gethexchar at the end', 1, gethexchar('zero.txt', 5)
call expect 'gethexchar at -1', 1, gethexchar('zero.txt', -1)

/* Words: separated by blank, tab, CR and LF. */
call put 'words.txt', 'hello big' || '09'x || 'world' || crlf || '  x'
cases = '0 hello|4 hello|5 |6 big|8 big|10 world|14 world|15 |18 |19 x|20 '
do while cases <> ''
  parse var cases at word '|' cases
  call expect 'getwordatpos' at, word, getwordatpos('words.txt', at)
end
call put 'long.txt', 'a ' || copies('w', 1100) || ' b'
call expect 'getwordatpos of a long word is its first 1023 bytes', copies('w', 1023),,
  getwordatpos('long.txt', 1000)

exit testdone()
