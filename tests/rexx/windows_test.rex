/* The window functions' argument counts, and their answers without a
   display: each call answers at once as for a handle that is not a window. */
options noext_commands_as_funcs
call value 'DISPLAY', '', 'ENVIRONMENT'
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

/* Each function with a count it takes, one too many and, where there is
   one, one too few: error 40. */
counts = "toplevelwindowlist('w' ) ; getwindow('a' ) ; getwindowwithchild('a', 'b' ) ;",
  "setwindowpos(1, 'p' ) ; getwindowpos(1, 'p' ) ; getforegroundwindow( ) ;",
  "setforegroundwindow(1 ) ; getwindowtitle(1 ) ; setwindowtitle(1, 't' ) ;",
  "getwindowvariable(1, 'v' ) ; getwindowfile(0, 'f.txt' ) ; sendwindowfile(0, 'f.txt' )"
too_many = "toplevelwindowlist('w', 1) ; getwindow('a', 'b', 'c') ; getwindowwithchild('a', 'b', 'c') ;",
  "setwindowpos(1, 'p', 3) ; getwindowpos(1, 'p', 3) ; getforegroundwindow(1) ;",
  "setforegroundwindow(1, 'a', 3) ; getwindowtitle(1, 2) ; setwindowtitle(1, 't', 3) ;",
  "getwindowvariable(1, 'v', 3) ; getwindowfile(0, 'f.txt', 3) ; sendwindowfile(0, 'f.txt', 3)"
too_few = "toplevelwindowlist() ; getwindow() ; getwindowwithchild('a') ;",
  "setwindowpos(1) ; getwindowpos(1) ; ;",
  "setforegroundwindow() ; getwindowtitle() ; setwindowtitle(1) ;",
  "getwindowvariable(1) ; getwindowfile(0) ; sendwindowfile(0)"
do i = 1 to 12
  good = piece(counts, i)
  call expect 'accepted:' good, 0, errorin('x =' good)
  call expect 'too many:' piece(too_many, i), 40, errorin('x =' piece(too_many, i))
  if piece(too_few, i) <> '' then
    call expect 'too few:' piece(too_few, i), 40, errorin('x =' piece(too_few, i))
end

call toplevelwindowlist 'w'
call expect 'no display: an empty listing', '0', w.0
call expect 'no display: nothing found', '0 0 0', getwindow('a') getwindow('') getwindowwithchild('a', 'b')
call expect 'no display: texts', '1 1 1', getwindowtitle(5) setwindowtitle(5, 'x') setwindowtitle(0, 'x')
call expect 'no display: foreground', '0 1 1 1', getforegroundwindow() setforegroundwindow(5),
  setforegroundwindow(0) setforegroundwindow('', 'a')
p.x = 'abc'
call expect 'no display: position', '0 0 0 0 0 NORMAL 0 1 1',,
  getwindowpos(5, 'p') p.x p.y p.cx p.cy p.show setwindowpos(5, 'p') getwindowpos(0, 'q'),
  setwindowpos('junk', 'p')
v = 'old'
call getwindowvariable 5, 'v'
call expect 'no display: the variable emptied', '', v
call getwindowfile 0, 'made.txt'
call expect 'getwindowfile of handle 0 makes the file', 0, stream('made.txt', 'c', 'query size')
call expect 'sendwindowfile of a missing file', '0', sendwindowfile(5, 'no-such-file')
exit testdone()

piece: procedure
  parse arg list, n
  do n - 1
    parse var list . ';' list
  end
  parse var list item ';'
  return strip(item)
