/* The caller's variables as the package sees them, through the stem
   utilities: enumeration, compound tails, long values, gaps in a stem. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

call expect 'tails of an empty pool', '0', tailsofnothing()

/* Tails in the interpreter's order, each once, upper case; a tail that is
   a variable's value; a value far longer than any buffer. */
s.1 = 'one'; s.2 = 'two'; t = 'name'; s.t = 'by variable'; s.long = copies('v', 5000)
call getstemtails 's', 'out'
call expect 'tail count', 4, out.0
list = ''
do i = 1 to out.0
  list = list out.i
end
call expect 'every tail once', '1 2 LONG NAME', sortwords(list)
call expect 'the stem itself untouched', 5000, length(s.long)
call getstemtails 's', 's'
call expect 'same stem and out stem', 0, s.0

/* An out stem inside the stem being listed still ends. */
drop q.; q.a = 1
call getstemtails 'q', 'q.x'
call expect 'out stem inside the stem', 1, q.x.0
call expect 'its one tail', 'A', q.x.1

/* The default value of the stem gives an empty tail. */
drop d.; d. = 'default'; d.7 = 'seven'
call getstemtails 'd', 'dt'
call expect 'default value as an empty tail', 2, dt.0
call expect 'empty tail listed', 1, (dt.1 == '' & dt.2 == 7) | (dt.1 == 7 & dt.2 == '')

/* Closing gaps: the items above the new count keep what moved down. */
cases = 'a,,b,c:3:a,b,c,c  ,,x:1:x,x,x  a,,b,:2:a,b,,  ,:0:,  a,b:2:a,b  :0:'
do c = 1 to words(cases)
  parse value word(cases, c) with items ':' count ':' expected
  drop r.
  n = setitems(items)
  call reducestemvariable 'r'
  call expect 'reduce' word(cases, c) 'count', count, r.0
  call expect 'reduce' word(cases, c) 'items', expected, items(n)
end
drop r.; r.0 = 3; r.1 = 'a'; r.3 = 'c'
call reducestemvariable 'r'
call expect 'a missing item ends the walk', 1, r.0
drop r.; r.0 = 3; r.1 = ''; r.3 = 'c'
call reducestemvariable 'r'
call expect 'a missing item after a gap moves down empty', '1 c c', r.0 r.1 r.2
drop r.; r.0 = 2; r.1 = ''; r.2 = copies('w', 3000)
call reducestemvariable 'r'
call expect 'a long item moves down whole', '1 3000', r.0 length(r.1)
drop r.
call reducestemvariable 'r'
call expect 'no count at all', 0, r.0
call expect 'one argument only', 40, errorin("call reducestemvariable 'r', 'x'")
exit testdone()

tailsofnothing: procedure
  call getstemtails 'nothing', 'out'
  return out.0

/* Sets r.1 .. r.n from a comma-separated list and answers n. */
setitems:
  parse arg list
  n = 0
  if list == '' then do; r.0 = 0; return 0; end
  do while list <> ''
    parse var list item ',' +0 sep +1 list
    n = n + 1; r.n = item
    if sep == ',' & list == '' then do; n = n + 1; r.n = ''; end
  end
  r.0 = n
  return n

/* r.1 .. r.n joined by commas. */
items:
  parse arg n
  out = ''
  do i = 1 to n
    out = out || r.i || left(',', i < n)
  end
  return out

sortwords: procedure
  parse arg list
  n = words(list)
  do i = 1 to n; w.i = word(list, i); end
  do i = 1 to n; do j = i + 1 to n
    if w.j << w.i then do; x = w.i; w.i = w.j; w.j = x; end
  end; end
  out = ''
  do i = 1 to n; out = out w.i; end
  return strip(out)
