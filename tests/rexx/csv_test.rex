/* CSV columns and quoting: counting, reading and replacing columns with
   either separator and either closing-quote rule, unbalanced quotes, column
   numbers out of range, lines longer than the argument buffer, the quoting
   functions and their round trips, the key of a file's column, and the
   argument counts. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
dq = '"'; sq = "'"; tab = '09'x; crlf = '0d0a'x

/* Counting columns: a trailing separator adds none, an empty line has none. */
cases = 'a,,b=3|a,=1|a=1|,a=2|,=1|=0|"a",b,"c"=3|"a,b"=1|"abc,def=1'
do while cases <> ''
  parse var cases line '=' expected '|' cases
  call expect 'getnocsvcolumns of' line, expected, getnocsvcolumns(line)
end

/* Columns: quoted ones with their quotes, NULL fields as text. */
line = '"a","b,c"'
call expect 'getcsvcolumn: a quoted column holding the separator', '"b,c"', getcsvcolumn(line, 2)
call expect 'getcsvcolumn 1', '"a"', getcsvcolumn(line, 1)
call expect 'getcsvcolumn one past the last', '', getcsvcolumn(line, 3)
call expect 'getcsvcolumn far beyond', '', getcsvcolumn(line, 9)
call expect 'getcsvcolumn -1 lies beyond every column', '', getcsvcolumn(line, -1)
call expect 'getcsvcolumn of a huge number', '', getcsvcolumn(line, 99999999999)
call expect 'getcsvcolumn 4294967297 is not column 1', '', getcsvcolumn(line, 4294967297)
call expect 'getcsvcolumn of an empty line', '', getcsvcolumn('', 1)
call expect 'NULL fields', "NULL|'b'|NULL", getcsvcolumn("NULL,'b',NULL", 1) ||,
  '|' || getcsvcolumn("NULL,'b',NULL", 2) || '|' || getcsvcolumn("NULL,'b',NULL", 3)
call expect 'an empty column', '', getcsvcolumn('a,,b', 2)
call expect 'the column after an empty one', 'b', getcsvcolumn('a,,b', 3)
call expect 'doubled quotes stay inside', '"x ""y"", z"', getcsvcolumn('1,"x ""y"", z",2', 2)
call expect 'after doubled quotes', '2', getcsvcolumn('1,"x ""y"", z",2', 3)

/* A well-formed row splits the common way, whatever the package's rule says. */
call expect 'well-formed "a",b,"c": column 2', 'b', getcsvcolumn('"a",b,"c"', 2)
call expect 'well-formed "a",b,"c": column 3', '"c"', getcsvcolumn('"a",b,"c"', 3)
/* Any other row by the package's rule: quotes inside are not doubled. */
row = addquotestoline('He said "hi", then left') || ',"ok"'
call expect 'a row of addquotestoline: columns', 2, getnocsvcolumns(row)
call expect 'a row of addquotestoline: column 1', "'He said " || dq || 'hi' || dq || ", then left'",,
  getcsvcolumn(row, 1)
row = '"He said "hi", then left","ok"'
call expect 'package rule: column 1', '"He said "hi", then left"', getcsvcolumn(row, 1)
call expect 'package rule: column 2', '"ok"', getcsvcolumn(row, 2)
call expect 'closed before the other quote', "'it's'", getcsvcolumn("'it's'," || '"x"', 1)
call expect 'closed before an unquoted column', "'say" dq'hi'dq", it's'",,
  getcsvcolumn("a,'say" dq'hi'dq", it's',c", 2)

/* Unbalanced quotes: the column runs to the end of the line. */
call expect 'an unclosed quote: column 1', '"abc,def', getcsvcolumn('"abc,def', 1)
call expect 'an unclosed quote: nothing after it', '', getcsvcolumn('"abc,def', 2)
call expect 'an unclosed last column', "'b", getcsvcolumn("a,'b", 2)
call expect 'a lone quote', dq, getcsvcolumn(dq, 1)

/* Tab or comma: tabs separate only when a quote follows one. */
line = '"a"' || tab || '"b,c"' || tab || "'d'"
call expect 'tab separated: columns', 3, getnocsvcolumns(line)
call expect 'tab separated: column 2', '"b,c"', getcsvcolumn(line, 2)
line = 'a' || tab || 'b' || tab || 'c,d'
call expect 'unquoted tabs: the comma separates', 2, getnocsvcolumns(line)
call expect 'unquoted tabs: column 1', 'a' || tab || 'b' || tab || 'c', getcsvcolumn(line, 1)

/* Replacing. */
call expect 'replace a middle column', 'a,X,c', replacecsvcolumn('a,b,c', 2, 'X')
call expect 'a value with a comma goes in double quotes', 'a,"x,y"',,
  replacecsvcolumn('a,b', 2, 'x,y')
call expect 'with a double quote and a comma in single quotes', "a,'say" dq'x'dq", y'",,
  replacecsvcolumn('a,b', 2, 'say "x", y')
call expect 'a quoted value is used as given', "'q',b", replacecsvcolumn('a,b', 1, "'q'")
call expect 'quotes inside are not doubled', '"it' || "'" || 's",b', replacecsvcolumn('a,b', 1, "it's")
call expect 'replace a quoted column', '"a",c', replacecsvcolumn('"a","b"', 2, 'c')
call expect 'column 3 of two columns is appended', 'a,b,X', replacecsvcolumn('a,b', 3, 'X')
call expect 'column 5 of two columns', '', replacecsvcolumn('a,b', 5, 'X')
call expect 'column -1', '', replacecsvcolumn('a,b', -1, 'X')
call expect 'replace in an empty line', 'X', replacecsvcolumn('', 1, 'X')
call expect 'column 2 of an empty line', ',X', replacecsvcolumn('', 2, 'X')
call expect 'the empty column after a trailing separator', 'a,X', replacecsvcolumn('a,', 2, 'X')
call expect 'the column after an unclosed one', '"abc,def,X', replacecsvcolumn('"abc,def', 2, 'X')
call expect 'a tab row keeps its tabs', '"a"' || tab || '"c' || tab || 'd"',,
  replacecsvcolumn('"a"' || tab || '"b"', 2, 'c' || tab || 'd')
row = replacecsvcolumn('a,b,c', 2, "say" dq'hi'dq", it's")
call expect 'a replaced column keeps the row''s columns', 3, getnocsvcolumns(row)
call expect 'and can be read back', "'say" dq'hi'dq", it's'", getcsvcolumn(row, 2)
call expect 'the column after it', 'c', getcsvcolumn(row, 3)

/* Lines and values longer than the 1023-character argument buffer. */
long = copies('x', 3000)
line = long || ',' || long || ',"' || long || ',y"'
call expect 'a long line: columns', 3, getnocsvcolumns(line)
call expect 'a long line: column 3', '"' || long || ',y"', getcsvcolumn(line, 3)
call expect 'a long line: replaced', long || ',' || long || ',z', replacecsvcolumn(line, 3, 'z')
call expect 'a long value', 'a,' || long, replacecsvcolumn('a,b', 2, long)
call expect 'addquotestoline of a long line', 3002, length(addquotestoline(long))
call expect 'stripquotesfromline of a long line', long, stripquotesfromline('"' || long || '"')

/* Quoting whole lines. */
call expect 'addquotestoline', '"abc"', addquotestoline('abc')
call expect 'addquotestoline with a double quote', "'say" dq'x'dq"'", addquotestoline('say "x"')
call expect 'addquotestoline does not double', '"it''s"', addquotestoline("it's")
call expect 'addsinglequotestoline doubles', "'it''s'", addsinglequotestoline("it's")
call expect 'adddoublequotestoline doubles', '"say ""x"""', adddoublequotestoline('say "x"')
call expect 'addquotestoline of an empty line', '""', addquotestoline('')
call expect 'stripquotesfromline', 'abc', stripquotesfromline('"abc"')
call expect 'stripquotesfromline of single quotes', 'abc', stripquotesfromline("'abc'")
call expect 'mixed enclosing quotes stay', '"abc' || "'", stripquotesfromline('"abc' || "'")
call expect 'a lone quote stays', dq, stripquotesfromline(dq)
call expect 'without REMEXTRAQUOTES pairs stay', 'a""b', stripquotesfromline('"a""b"')
call expect 'REMEXTRAQUOTES undoubles', 'a"b', stripquotesfromline('"a""b"', 'REMEXTRAQUOTES')
call expect 'another second argument leaves the line', '"a""b"',,
  stripquotesfromline('"a""b"', 'remextraquotes')
call expect 'an empty second argument leaves the line', '"abc"', stripquotesfromline('"abc"', '')
texts = "abc|it's|say" dq'x'dq"|''|" || dq || dq || "|a,'b'," || dq || 'c' || dq || '|'
do while texts <> ''
  parse var texts text '|' texts
  call expect 'single-quote round trip of' text, text,,
    stripquotesfromline(addsinglequotestoline(text), 'REMEXTRAQUOTES')
  call expect 'double-quote round trip of' text, text,,
    stripquotesfromline(adddoublequotestoline(text), 'REMEXTRAQUOTES')
  call expect 'addquotestoline round trip of' text, text, stripquotesfromline(addquotestoline(text))
end
call expect 'round trip of the empty line', '',,
  stripquotesfromline(adddoublequotestoline(''), 'REMEXTRAQUOTES')

/* Keys: the smallest positive number not in the column. */
keys = 'id,name' || crlf || '1,a' || crlf || '2,b' || crlf || '4,c' || crlf
call put 'keys.csv', keys
drop result.
call expect 'a column holding 1, 2 and 4', 3, getkeyfromcsvfilecol('keys.csv', 1)
call expect 'RESULT.LINEPOS is the last line''s start', 19, result.linepos
call expect 'column 0 is column 1', 3, getkeyfromcsvfilecol('keys.csv', 0)
call expect 'a column of names', 1, getkeyfromcsvfilecol('keys.csv', 2)
call expect 'a column beyond every line', 1, getkeyfromcsvfilecol('keys.csv', 3)
call expect 'a negative column', 1, getkeyfromcsvfilecol('keys.csv', -1)
call expect 'the file is only read', keys, charin('keys.csv', 1, 100)
call stream 'keys.csv', 'c', 'close'
call put 'marked.csv', '"1",x' || crlf || "'2',y" || crlf || 'K3,z' || crlf || '-5,w' || crlf ||,
  ',empty' || crlf || '"4"'
call expect 'quoted and marked keys', 6, getkeyfromcsvfilecol('marked.csv', 1)
drop result.
call expect 'a missing file', 1, getkeyfromcsvfilecol('missing.csv', 1)
call expect 'sets no RESULT.LINEPOS', 'RESULT.LINEPOS', result.linepos
call expect 'and is not made', '', stream('missing.csv', 'c', 'query exists')
call expect 'an empty file', 1, getkeyfromcsvfilecol(put('empty.csv', ''), 1)
address system 'mkdir adir'
call expect 'a directory', 1, getkeyfromcsvfilecol('adir', 1)
call expect 'a wildcard name', 1, getkeyfromcsvfilecol('*.csv', 1)
call expect 'an empty name', 1, getkeyfromcsvfilecol('', 1)

/* Argument counts: one below the least and one above the most are 40, and
   so is column 0 for the functions that take one. */
counts = 'getnocsvcolumns 1 1|getcsvcolumn 2 2|replacecsvcolumn 3 3|addquotestoline 1 1' ||,
  '|addsinglequotestoline 1 1|adddoublequotestoline 1 1|stripquotesfromline 1 2' ||,
  '|getkeyfromcsvfilecol 2 2'
call argcounts counts, "'a,b' 1 'x'"
call expect 'getcsvcolumn of column 0', 40, errorin("x = getcsvcolumn('a,b', 0)")
call expect 'getcsvcolumn of a column that reads as 0', 40, errorin("x = getcsvcolumn('a,b', 'x')")
call expect 'replacecsvcolumn of column 0', 40, errorin("x = replacecsvcolumn('a,b', 0, 'x')")

exit testdone()
