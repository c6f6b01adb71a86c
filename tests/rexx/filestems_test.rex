/* Files, stems and variables: line ranges into a stem, stem items inserted
   as lines, a whole file into one variable. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf

/* readfiletostem: numbers as the line engine resolves them, empty items
   beyond the end, no items when first > last. */
call put 'three.txt', 'one' || crlf || 'two' || lf || 'three'
cases = '2 3|two,three#-1 -1|three#0 1|one,one#-4 -2|one,one,two#3 5|three,,#' ||,
  '-2 2|two,three,one,one,two#4 6|,,#5 4|#-1 2|three,one,one,two'
do while cases <> ''
  parse var cases first last '|' items '#' cases
  drop s.
  call expect 'readfiletostem' first last, 0, readfiletostem('three.txt', 's', first, last)
  call expect 'readfiletostem' first last 'items', items, joined('S')
end
call readfiletostem 'three.txt', 'Whole'
call expect 'readfiletostem, two arguments', 'one,two,three', joined('WHOLE')
result.linepos = 'kept'
call readfiletostem 'three.txt', 's', 1, 2
call expect 'RESULT.LINEPOS after lines 1 to 2', 5, result.linepos
call readfiletostem 'three.txt', 's', 2, 7
call expect 'RESULT.LINEPOS after lines beyond the end', 9, result.linepos
result.linepos = 'kept'
call readfiletostem 'three.txt', 's', 4, 5
call expect 'RESULT.LINEPOS when no line is found', 'kept', result.linepos

s.1 = 'old'
call readfiletostem put('empty.txt', ''), 's'
call expect 'readfiletostem of an empty file', 0, s.0
call expect 'readfiletostem of an empty file keeps other items', 'old', s.1
call readfiletostem 'nosuchfile.txt', 's'
call expect 'readfiletostem of a missing file', 0, s.0
call readfiletostem 'nosuchfile.txt', 's', 1, 2
call expect 'readfiletostem of a missing file, 4 arguments', 2 '' '', s.0 s.1 s.2
call readfiletostem 'Three.TXT', 's'
call expect 'file names keep their case', 0, s.0
long = copies('x', 3000)
call put 'long.txt', long || crlf || 'end'
call readfiletostem 'long.txt', 's'
call expect 'a long line is read whole', 3000 'end', length(s.1) s.2

/* insertfilefromstem: before the given line, in order; beyond the end at
   the end, joined with a last line that has no line end. */
drop s.; s.0 = 2; s.1 = 'a'; s.2 = 'b' || crlf
call put 'ins.txt', 'old' || crlf
call expect 'insertfilefromstem', 0, insertfilefromstem('ins.txt', 's')
call expect 'two arguments insert before line 1', 'a/b/old/', shown('ins.txt')
/* Each item at the next line number, resolved anew: -1 then 0 put the second
   item first, as inserting them one by one does. */
cases = '2|one/a/b/two#9|one/twoa/b/#-1|b/one/a/two#0|b/a/one/two#1|a/b/one/two'
do while cases <> ''
  parse var cases line '|' after '#' cases
  call put 'ins.txt', 'one' || crlf || 'two'
  call insertfilefromstem 'ins.txt', 's', line, 1, 2
  call expect 'insertfilefromstem at line' line, after, shown('ins.txt')
end
call put 'ins.txt', 'one' || crlf
call insertfilefromstem 'ins.txt', 's', 5, 2, 2
call expect 'beyond the end appends', 'one/b/', shown('ins.txt')
call insertfilefromstem 'ins.txt', 's', 1, 2, 1
call expect 'first > last inserts nothing', 'one/b/', shown('ins.txt')
drop s.; s.1 = long; s.3 = 'c'
call put 'ins.txt', ''
call insertfilefromstem 'ins.txt', 's', 1, 1, 3
call expect 'a long item whole, an unset one as an empty line', long || crlf || crlf || 'c' || crlf,,
  contents('ins.txt')
call insertfilefromstem 'nosuchfile.txt', 's', 1, 1, 3
call expect 'insertfilefromstem into a missing file', '<missing>', contents('nosuchfile.txt')

/* Round trip: the lines read go back as the same lines. */
call put 'mixed.txt', 'a' || lf || crlf || 'b' || cr || 'c' || crlf || long || lf || 'last'
call readfiletostem 'mixed.txt', 'Trip'
call insertfilefromstem put('copy.txt', ''), 'trip'
drop trip.
call readfiletostem 'copy.txt', 'trip'
call expect 'round trip', 'a,,b' || cr || 'c,'long',last', joined('TRIP')
call expect 'round trip writes CR LF', 'a' || crlf || crlf || 'b' || cr || 'c' || crlf ||,
  long || crlf || 'last' || crlf, contents('copy.txt')

/* readfiletovariable: every byte, line ends and zero bytes included. */
content = 'a' || crlf || '00'x || 'b' || lf
call readfiletovariable put('whole.txt', content), 'v'
call expect 'readfiletovariable', c2x(content), c2x(v)
v = 'old'
call readfiletovariable 'nosuchfile.txt', 'v'
call expect 'readfiletovariable of a missing file', '', v
call readfiletovariable '.', 'v'
call expect 'readfiletovariable of a directory', '', v

/* Ranges beyond the 16777216 items the interpreter can hold end the call
   as incorrect (error 40) before anything is set, allocated or written,
   with one line on standard error. */
call put 'keep.txt', 'kept' || crlf
childruns = 0
child = 'call rxfuncadd "korvan", "korvan", "korvan"; call korvan;' ||,
  'signal on syntax; s.0 = "old"; r.0 = 99999999; r.1 = ""; r.2 = "x";' ||,
  'parse arg statement; interpret statement; say "answered" s.0; exit;' ||,
  'syntax: say "error" rc s.0 symbol("S.1") r.2'
ranges = "call readfiletostem 'missing', 's', '-2147483649', '0'" ||,
  "|call readfiletostem 'missing', 's', 1, 16777217" ||,
  "|call readfiletostem 'keep.txt', 's', -99999999999, 99999999999" ||,
  "|call insertfilefromstem 'keep.txt', 's', 1, 1, 16777217" ||,
  "|call reducestemvariable 'r'"
do while ranges <> ''
  parse var ranges statement '|' ranges
  call expect statement, 'error 40 old LIT x|' || translate(word(statement, 2)) ||,
    ': more than 16777216 stem items', childrun(child, statement)
end
call expect 'the file is left as it was', 'kept' || crlf, contents('keep.txt')
call expect 'a range of 16777216 numbers and fewer is read', 'answered 2|',,
  childrun(child, "call readfiletostem 'keep.txt', 's', 16777215, 16777216")

/* Wrong argument counts. */
calls = "readfiletostem('three.txt','s',1)|readfiletostem('three.txt')|" ||,
  "insertfilefromstem('ins.txt','s',1)|insertfilefromstem('ins.txt','s',1,1)|" ||,
  "readfiletovariable('whole.txt')|readfiletovariable('whole.txt','v',1)"
do while calls <> ''
  parse var calls statement '|' calls
  call expect statement, 40, errorin('x =' statement)
end
exit testdone()

/* What the program printed, run in a new process with the statement as
   its argument: standard output, then after "|" standard error. */
childrun: procedure expose childruns
  parse arg text, statement
  childruns = childruns + 1
  file = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')'/bounds'childruns'.rex'
  call lineout file, text
  call lineout file
  command = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') file '"'statement'"'
  address system command with output stem out. error stem err.
  said = ''
  do i = 1 to out.0; said = strip(said out.i); end
  said = said'|'
  do i = 1 to err.0; said = said || err.i; end
  return said

/* The items of the stem, joined by commas. */
joined:
  parse arg joined_stem
  joined_text = ''
  do joined_i = 1 to value(joined_stem'.0')
    joined_text = joined_text','value(joined_stem'.'joined_i)
  end
  return substr(joined_text, 2)

/* The file's content with each CR LF shown as "/". */
shown: procedure expose crlf
  parse arg file
  return changestr(crlf, contents(file), '/')
