/* Date reformatting as a table: field codes read and written, the longer
   code first, month abbreviations in any case, the YY cut holding for the
   rest of the output, fields left out, dates shorter than their layouts,
   UTF-8 characters as single positions, the 1023-character limits, and the
   argument count. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
e = 'c3a9'x

/* date | input layout | output layout | expected */
call reformat '2003-12-25|YYYY-MM-DD|DD/MM/YY|25/12/03'
call reformat '25 DEC 2003|DD MMM YYYY|YYYY-MM-DD|2003-12-25'
call reformat '25 dec 2003|DD MMM YYYY|YYYY-MM-DD|2003-12-25'
call reformat '25 Dec 2003|DD MMM YYYY|MMM DD, YYYY|Dec 25, 2003'
call reformat '03/12/25|YY/MM/DD|YYYY|0003'
call reformat '2003|YYYY|YY-YYYY|03-0003'
call reformat '2003|YYYY|YYYY-YY-YYYY|2003-03-0003'
call reformat '14:05:09|hh:mm:ss|hhmm|1405'
call reformat '2003-12-25 14:05:09|YYYY-MM-DD hh:mm:ss|HH:MM:SS|HH:12:SS'
call reformat '2003-12-25 14:05:09|YYYY-MM-DD hh:mm:ss|ss mm hh DD MM YYYY|09 05 14 25 12 2003'
call reformat '25 XYZ 2003|DD MMM YYYY|<MMM>|<>'
call reformat '14:05|hh:mm|YYYY-MM-DD ss|0000-00-00 00'
call reformat '2003-12-25|YYYY-MM-DD||'
call reformat '2003|YYYYY|YYYYY|2003Y'
call reformat 'DECX|MMMM|MMMM|DecM'
call reformat '12|MMDD|MMDD|1200'
call reformat '20|YYYY|YYYY|0020'
call reformat '2003x12y25|YYYY-MM-DD|MM|12'
call reformat ' 7-ab|DD-MM|DD MM|07 00'
call reformat '2003|yyyy|yyyy|yyyy'
call reformat e'25|'e'DD|DD'e'|25'e
call reformat '||YYYY|0000'

/* Limits: 1023 characters of each argument, not bytes; 1023 of the result. */
call expect 'a layout of 1004 UTF-8 characters is walked to its end', '2003',,
  reformatdatestring(copies(e, 1000) || '2003', copies(e, 1000) || 'YYYY', 'YYYY')
call expect 'a layout past 1023 characters is cut', '0000',,
  reformatdatestring(copies('x', 1100) || '2003', copies('x', 1100) || 'YYYY', 'YYYY')
call expect 'the result is cut at 1023 characters', copies('-999', 255) || '-99',,
  reformatdatestring('-999', 'YYYY', copies('YY', 511))

call argcounts 'reformatdatestring 3 3', "'2003' 'YYYY' 'YY'"

exit testdone()

reformat: procedure
  parse arg date '|' input '|' output '|' expected
  call expect 'reformatdatestring("'date'", "'input'", "'output'")', expected,,
    reformatdatestring(date, input, output)
  return
