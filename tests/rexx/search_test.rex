/* findstringtostem, findstringtofile and the case switch: the matching
   rules, the shown text, ranges and limits, the trailing numbers, output
   files with and without "+", UTF-8 text, and what a search passes over. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf
here = directory()

/* The matching rules, one file each: "start-end text" of every match. */
call put 'gap.txt', 'a1b2b'
call expect 'shortest gap', '0-2 a1b', found('a{...}b', 'gap.txt')
call put 'set.txt', 'x123y'
call expect 'a set is greedy', '0-3 x123', found('x{...0-9}', 'set.txt')
call put 'nb.txt', 'aab'
call expect 'no backtracking', '', found('a{...a-z}b', 'nb.txt')
call put 'fail.txt', 'xaaz xay'
call expect 'a failed attempt goes on from its cursor', '5-7 xay', found('x{...a}y', 'fail.txt')
call put 'eof.txt', 'zz abc' || crlf || 'end'
call expect 'abc{...} runs to the last byte', '3-10 abc{CR}{LF}end', found('abc{...}', 'eof.txt')
call expect 'not within a range', '', found('abc{...}', 'eof.txt', 1, 9)
call put 'eof26.txt', 'abc de' || '1a'x || 'fg'
call expect 'a range holding a byte 26', '0-6 abc de' || '1a'x, found('abc{...}', 'eof26.txt', 0, 7)
call put 'rep.txt', 'xx xxx abcabc' || crlf
call expect '{3}x', '3-5 xxx', found('{3}x', 'rep.txt')
call expect '{2,3}abc', '7-12 abcabc', found('{2,3}abc', 'rep.txt')
call expect '{ENTER}', '13-14 {CR}{LF}', found('{ENTER}', 'rep.txt')
call put 'brace.txt', 'a{b}c {x'
call expect 'literal braces', '1-3 {b}', found('{{}b{}}', 'brace.txt')
call expect 'a brace that starts no token', '6-7 {x', found('{x', 'brace.txt')
call put 'aaaa.txt', 'aaaa'
call expect 'matches never overlap', '0-1 aa|2-3 aa', found('aa', 'aaaa.txt')
call put 'esc.txt', 'a b' || '09'x || 'c\d'
call expect 'escapes', '0-4 a b' || '09'x || 'c', found('a\sb\tc', 'esc.txt')
call expect 'a lone backslash', '5-5 \', found('\', 'esc.txt')
call put 'nul.txt', 'a' || '00'x || 'b'
call expect 'NUL bytes match as blanks, shown as blanks', '0-2 a b', found('a b', 'nul.txt')

/* The case switch: off folds both sides and shows the file's own case. */
call put 'case.txt', 'ABC aBc abc' || '00'x
call expect 'searchcaseoff', 0, searchcaseoff()
call expect 'case off', '0-2 ABC|4-6 aBc|8-10 abc', found('abc', 'case.txt')
call expect 'case off: NULs left out of the shown text', '1-3 BC |5-7 Bc |9-11 bc',,
  found('bc ', 'case.txt')
call expect 'case off: sets fold too', '0-1 AB|4-5 aB|8-9 ab', found('{...a-a}b', 'case.txt')
call expect 'searchcaseon', 0, searchcaseon()
call expect 'case on', '0-2 ABC', found('ABC', 'case.txt')

/* The shown text: 100 bytes at most, then {...}. */
long = copies('x', 99) || crlf || 'y'
call put 'long.txt', long
call expect 'the 100-byte cut', '0-101' copies('x', 99) || '{CR}{...}', found('x{...}y', 'long.txt')
call put 'exact.txt', copies('z', 100)
call expect '100 bytes: no {...}', '0-99' copies('z', 100), found('z{...}', 'exact.txt')

/* UTF-8: lead bytes that once marked pattern syntax match themselves. */
emoji = 'f09f9880'x; arabic = 'd8b3dbccdd80'x
call put 'utf8.txt', 'smile' emoji 'and' arabic
call expect 'an emoji', '6-9' emoji, found(emoji, 'utf8.txt')
call expect 'Arabic letters', '15-20' arabic, found(arabic, 'utf8.txt')
call expect 'UTF-8 in a set', '6-6' 'f0'x, found('{...' || 'f0'x || '}', 'utf8.txt')

/* Patterns that could match nothing again and again find nothing. */
call expect 'empty pattern', '', found('', 'gap.txt')
call expect 'only a wildcard', '', found('{...}', 'gap.txt')
call expect 'only wildcards', '', found('{...}{...}', 'gap.txt')
call expect 'a malformed repetition is text', '0-3 {0}x', found('{0}x', put('zero.txt', '{0}x'))

/* Ranges, limits and the trailing numbers. */
call put 'r1.txt', copies('ab', 15)
call put 'r2.txt', 'ab'
call expect 'range 10..20 and one per file', 0, findstringtostem('ab', 'r1.txt', 's', 10, 20, 1)
call expect 'range: file offsets, one match', '10-11 ab', infos('s')
call findstringtostem 'ab', 'r2.txt', 's', 10, 20, 1
call expect 'a range beyond a short file: the whole file', '0-1 ab', infos('s')
call findstringtostem 'ab', 'r1.txt', 's', 10, 20
call expect 'two numbers: only the range', '10-11 ab|12-13 ab|14-15 ab|16-17 ab|18-19 ab',,
  infos('s')
call findstringtostem 'ab', 'r1.txt', 's', 2
call expect 'one number: the per-file limit', '0-1 ab|2-3 ab', infos('s')
call findstringtostem 'ab', 'r1.txt', 's', 20, 10
call expect 'a reversed range searches the whole file', 15 '0-1', s.0 word(infos('s'), 1)
call findstringtostem 'ab', 'r1.txt', 's', '', 3
call expect 'an empty number is 0', '0-1 ab|2-3 ab', infos('s')
call findstringtofile 'ab', 'r1.txt', 'unused', '5 '
call expect 'a digit and a blank is the target', '15 <missing>', getnolines('5') contents('unused')
call findstringtostem 'ab', 'r1.txt', 't', '12'
call expect 'a target of digits is a number', 12, t.0
call findstringtofile 'ab', 'r1.txt', '7'
call expect 'the target is never the files argument', 15 copies('ab', 15),,
  getnolines('7') contents('r1.txt')

/* Limits above 65535 are kept whole. */
call put 'many.txt', copies('a', 70000)
call findstringtofile 'a', 'many.txt', 'many.out', 65537
call expect 'a limit above 65535', 65537, getnolines('many.out')

/* Output files: emptied without "+", appended to with it, skipped. */
address system 'mkdir -p outdir deep/sub'
call put 'outdir/a.txt', 'one'
call put 'outdir/b.txt', 'one one'
call expect 'findstringtofile', 0, findstringtofile('one', 'outdir/*.txt', 'outdir/c.txt')
info = '"'here'/outdir/a.txt" 0000000000: 0000000002: one' || crlf
call expect 'infos with CR LF', info ||,
  '"'here'/outdir/b.txt" 0000000000: 0000000002: one' || crlf ||,
  '"'here'/outdir/b.txt" 0000000004: 0000000006: one' || crlf, contents('outdir/c.txt')
call findstringtofile 'one', 'outdir/a.txt', 'outdir/c.txt + '
call expect '"+" appends', 4, getnolines('outdir/c.txt')
call findstringtofile 'one', 'outdir/*.txt', 'outdir/c.txt+', 1
call expect 'the output file is not searched', 6, getnolines('outdir/c.txt')
address system 'ln -s outdir/c.txt linked.out'
call findstringtofile 'one', 'outdir/*.txt', 'linked.out+', 1
call expect 'nor when reached through a link', 8, getnolines('outdir/c.txt')
call findstringtofile 'absent', 'outdir/a.txt', 'outdir/c.txt'
call expect 'emptied without a match', '', contents('outdir/c.txt')
call expect 'a missing output file is made', 0, findstringtofile('one', 'outdir/a.txt', 'new.out')
call expect 'the made file', info, contents('new.out')
call expect 'an output that cannot be opened', 1, findstringtofile('one', 'outdir', 'no/dir/x')
/* Names holding CR or LF are left out of output files, kept in stems. */
address system 'mkdir -p breaks'
call put 'breaks/a' || lf || 'b', 'one'
call put 'breaks/c' || cr, 'one'
call put 'breaks/plain', 'one'
call findstringtofile 'one', 'breaks', 'breaks.out'
call expect 'infos of names with line ends left out of a file',,
  '"'here'/breaks/plain" 0000000000: 0000000002: one' || crlf, contents('breaks.out')
call expect 'and kept in a stem', 3, stemcount('one', 'breaks')
address system 'mkfifo out.fifo'
call expect 'a FIFO as output', 1, findstringtofile('one', 'outdir', 'out.fifo')
call expect 'a directory searches its files', 3, stemcount('one', 'outdir')
call expect 'files that do not exist', 0, stemcount('one', 'nowhere/*.txt')
call expect 'a file that reports no size is read to its end', 1, stemcount('Name:', '/proc/self/status')

/* Recursion, and what a search passes over: FIFOs, directories. */
call put 'deep/x.txt', 'hit'
call put 'deep/sub/y.txt', 'hit'
address system 'mkfifo deep/sub/fifo.txt && mkdir deep/sub/dir.txt'
call expect 'without /s', 1, stemcount('hit', 'deep/*.txt')
call expect 'with /s, past a FIFO', 2, stemcount('hit', 'deep/*.txt /s')

/* A search string longer than 1023 bytes. */
big = copies('0123456789', 300)
call put 'big.txt', 'x' || big
call expect 'a 3000-byte search string', 1, stemcount(big, 'big.txt')

call expect 'searchcaseon with an argument', 40, errorin('x = searchcaseon(1)')
call expect 'searchcaseoff with an argument', 40, errorin('x = searchcaseoff(1)')
call argcounts 'findstringtostem 3 6|findstringtofile 3 6', "'x' 'gap.txt' 'argout'"
exit testdone()

/* found(pattern, file [, numbers]): "start-end text" of each match. */
found: procedure
  parse arg pattern, file, a, b
  if arg() = 2 then call findstringtostem pattern, file, 's'
  else call findstringtostem pattern, file, 's', a, b
  return infos('s')

infos: procedure expose s.
  out = ''
  do i = 1 to s.0
    parse var s.i '"' . '" ' start ': ' end ': ' text
    out = out || '|' || (start + 0) || '-' || (end + 0) text
  end
  return substr(out, 2)

stemcount: procedure
  parse arg pattern, files
  call findstringtostem pattern, files, 'c'
  return c.0
