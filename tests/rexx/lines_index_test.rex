/* Line loops after edits: within one process the lines are found through
   an index of the file, which must follow the package's own edits and
   other programs' alike, even when they keep the file's size. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
crlf = '0d0a'x

/* Lines of a few sizes, enough for several 64 KiB blocks. */
text = ''
do i = 1 to 3000
  text = text || 'line' i copies('x', i // 70) || crlf
end
call put 'f.txt', text
call settle
call expect 'count', 3000, getnolines('f.txt')
wrong = 0
do i = 1 to 3000
  if getline('f.txt', i) <> 'line' i copies('x', i // 70) then wrong = wrong + 1
end
call expect 'every line in a loop', 0, wrong

/* Each edit, then lines before, at and after it. */
call insertline 'f.txt', 1500, 'new line'
call expect 'after insertline', 'new line', getline('f.txt', 1500)
call expect 'after insertline, the line after', 'line 1500' copies('x', 1500 // 70),,
  getline('f.txt', 1501)
call expect 'after insertline, the count', 3001, getnolines('f.txt')
call deleteline 'f.txt', 10
call expect 'after deleteline', 'line 11' copies('x', 11), getline('f.txt', 10)
call expect 'after deleteline, the count', 3000, getnolines('f.txt')
pos = getlinepos('f.txt', 2000)
call insertstring 'f.txt', pos, 'ab' || crlf || 'cd'
call expect 'after insertstring', 'ab', getline('f.txt', 2000)
call expect 'after insertstring, the next line', 'cdline 2000' copies('x', 2000 // 70),,
  getline('f.txt', 2001)
call deletestring 'f.txt', pos, 4
call expect 'after deletestring', 'cdline 2000' copies('x', 2000 // 70), getline('f.txt', 2000)
call expect 'after reversefile, the count', 0, reversefile('f.txt')
call expect 'after reversefile, line 1', 'line 3000' copies('x', 3000 // 70), getline('f.txt', 1)

/* A handle writing over the first lines in place, keeping the size: the
   line ends move. */
call put 'h.txt', 'aaaa' || crlf || 'bbbb' || crlf || 'cccc' || crlf
call settle
call expect 'before the handle write', 'cccc', getline('h.txt', 3)
h = openfile('h.txt', 'READWRITE', 'SHAREREADWRITE', 'OPENEXISTING')
call writefile h, 'a' || crlf || 'aa' || crlf || 'b'
call expect 'after the handle write', 'bbb', getline('h.txt', 3)
call expect 'after the handle write, line 4', 'cccc', getline('h.txt', 4)
call closefile h

/* Another program does the same. */
call put 'o.txt', 'aaaa' || crlf || 'bbbb' || crlf || 'cccc' || crlf
call settle
call expect 'before the other program', 'cccc', getline('o.txt', 3)
/* "1<>" opens for writing without truncating, as dd conv=notrunc would. */
address system "printf 'a\r\naa\r\nb' 1<>o.txt"
call expect 'after the other program', 'bbb', getline('o.txt', 3)
call expect 'after the other program, the count', 4, getnolines('o.txt')

exit testdone()

/* Lets the clock leave the tick the file was stamped in, so that what the
   line functions learn of it is kept. */
settle:
  address system 'sleep 0.05'
  return
