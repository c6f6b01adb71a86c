/* Stem files and stem utilities: one stem to and from a file, the tails
   of a stem, closing gaps, saving and restoring stems. */
options noext_commands_as_funcs
store = ownstore()
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
crlf = '0d0a'x

/* stemvartofile and stemvarfromfile. */
st.1 = 'one'; st.name = 'a "q" b'; st.x = 'ST.X'
call expect 'stemvartofile, two arguments', 0, stemvartofile('s.txt', 'st')
call expect 'the header has id 0 and no target',,
  '*ST;0;;' || crlf || 'ST.1="one"' || crlf || 'ST.NAME="a "q" b"' || crlf, contents('s.txt')
call stemvartofile 's.txt', 'st', 9, 'tg'
drop st.
call expect 'stemvarfromfile', 0, stemvarfromfile('s.txt', 'St')
call expect 'the variables and RESULTs', 'one|a "q" b|2 1 NAME ST 9 tg',,
  st.1'|'st.name'|'result.0 result.1 result.2 result.stemname result.id result.target
call stemvartofile 's.txt', 'other'
call stemvartofile 's.txt+', 'st', 'x1'
text = contents('s.txt')
call expect '"+" appends an item', '1 13', pos('*OTHER;0;;' || crlf, text) pos('*ST;0;x1;' || crlf, text)
call expect 'stemvartofile into a directory', 1, stemvartofile('.', 'st')
drop st.
st. = 'default'; st.1 = 'one'
call stemvartofile 'd.txt', 'st'
drop st.
call stemvarfromfile 'd.txt', 'st'
call expect "the stem's own value does not reset its items", 'one default', st.1 st.zz

/* Two items of the stem in one file: the tails are numbered on. */
call put 'two.txt', '*M;1;;' || crlf || 'M.A="1"' || crlf || '*M;2;;' || crlf || 'M.B="2"' || crlf ||,
  '*N;3;;' || crlf || 'N.C="3"' || crlf
drop m. result.
call stemvarfromfile 'two.txt', 'm'
call expect 'tails numbered across items', '2 A B 2 1 2 M.C', result.0 result.1 result.2 result.id m.a m.b m.c

/* getstemtails and reducestemvariable. */
drop t.
t.1 = 'a'; t.2 = 'b'; t.name = 'c'
call getstemtails 't', 'out'
call expect 'getstemtails', 3, out.0
drop r.
r.0 = 4; r.1 = 'a'; r.2 = ''; r.3 = 'b'; r.4 = 'c'
call reducestemvariable 'r'
call expect 'reducestemvariable', '3 a b c c', r.0 r.1 r.2 r.3 r.4

/* savelocalstems and restorelocalstems. */
drop a. b. c. ab.
a.1 = 'a1'; b.x = 'bx'; c.1 = 'c1'
call expect 'restorelocalstems with nothing saved', 1, restorelocalstems()
call expect 'savelocalstems with a list', 0, savelocalstems('a b')
drop a. b. c.
call expect 'restorelocalstems with a list', 0, restorelocalstems('b')
call expect 'only B.X comes back', 'A.1 bx C.1', a.1 b.x c.1
call restorelocalstems
call expect 'the saved block can be restored again', 'a1 bx C.1', a.1 b.x c.1

ab.1 = 'prefix'
call expect 'savelocalstems to a file', 0, savelocalstems('a', 'saved.bin')
call expect 'the file is the block image', 1024, length(contents('saved.bin'))
image = contents('saved.bin')
call expect 'the image holds the pairs', '1 1 0', (pos('00'x || 'A.1' || '00'x || 'a1' || '00'x, '00'x || image) > 0),
  (pos('AB.1' || '00'x || 'prefix' || '00'x, image) > 0) (pos('C.1', image) > 0)
drop a. b. ab.
call restorelocalstems
call expect 'a save to a file leaves the saved block', 'a1 bx AB.1', a.1 b.x ab.1
drop a.
call expect 'restorelocalstems from a file', 0, restorelocalstems('', 'saved.bin')
call expect 'a plain prefix takes AB.1 too', 'a1 prefix', a.1 ab.1
call expect 'restorelocalstems from a missing file', 1, restorelocalstems('', 'nosuch.bin')
big.1 = copies('z', 5000)
call savelocalstems 'big', 'big.bin'
call expect 'the block grows by the rule', 5000 + 5 + 1027, length(contents('big.bin'))
drop big.
call restorelocalstems 'big', 'big.bin'
call expect 'a long value comes back whole', 5000, length(big.1)
call put 'cut.bin', 'CUT.1' || '00'x || 'no end'
call restorelocalstems '', 'cut.bin'
call expect 'a block without its end', 'no end', cut.1

call expect 'savelocalstems with 3 arguments', 40, errorin("x = savelocalstems('a', 'f', 'x')")
call expect 'restorelocalstems with 3 arguments', 40, errorin("x = restorelocalstems('a', 'f', 'x')")
counts = 'stemvartofile 2 4|stemvarfromfile 2 2|getstemtails 2 2|reducestemvariable 1 1'
call argcounts counts, "'zz.txt' 's' 0"
call dropstore store
exit testdone()
