/* Stem lists: writing, reading, peeking and walking items, ids and
   targets, RESULT variables, list files, the table's limit. */
options noext_commands_as_funcs
store = ownstore()
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
crlf = '0d0a'x

/* A NUL ends a value or target: what follows it never becomes another
   variable, in a list or in saved stems. */
drop n. m. y
n.1 = 'x' || '00'x || 'y'; n.2 = 'z'
call writestemlist 'nul', 'n', , 'n' || '00'x || 'y'
drop n.
call readstemlistitem 'nul', '', 0
call expect 'a value cut at its NUL', 'x', n.1
call expect 'the next variable intact', 'z', n.2
call expect 'no variable made of the rest', 'Y', y
m.1 = 'p' || '00'x || 'Y'; m.2 = 'q'
call savelocalstems 'M'
drop m. y
call restorelocalstems
call expect 'a saved value cut at its NUL', 'p', m.1
call expect 'saved stems make no other variable', 'Y', y

/* writeallstemlist gives every stem its item, even one whose variables all
   hold their own names. */
call writeallstemlist 'every'
before = sizeofstemlist('every')
drop zz.
zz.x = 'ZZ.X'
call writeallstemlist 'every'
call expect 'a stem of own-name variables has its item', before + 1, sizeofstemlist('every')
call freestemlist 'every'

/* Names in any case and with backslashes are one list. */
a.1 = 'ten'; a.name = 'a "b" c'; a.x = 'A.X'
call expect 'writestemlist', 0, writestemlist('Orders\Open', 'a', 7, 'shop')
call expect 'upper case and "_" name the same list', 1, sizeofstemlist('ORDERS_OPEN')
call expect 'an empty list name', 1, writestemlist('', 'a')
call expect 'sizeofstemlist of an unknown list', 0, sizeofstemlist('nosuch')

/* A variable whose name equals its value is not stored. */
call expect 'peek at position 0', 1, peekstemlistitem('orders\open', 'n', 0)
call expect 'RESULT variables of a peek', '2 1 NAME 7 shop A N 0',,
  result.0 result.1 result.2 result.id result.target result.oldstemname result.newstemname result.itemno
call expect 'the values under the new stem', 'ten|a "b" c|N.X', n.1'|'n.name'|'n.x

/* Writing a stem again replaces its item and moves it to the end. */
call freestemlist 'orders_open'
a.1 = 'one'; b.1 = 'bee'
call writestemlist 'L', 'a'
call writestemlist 'L', 'b'
a.1 = 'two'
call writestemlist 'L', 'a'
call expect 'one item per stem', 2, sizeofstemlist('L')
call expect 'the replaced item is last', 'B A', walk('L')
call expect 'walking leaves the list', 2, sizeofstemlist('L')
call expect 'peek beyond the end', -1, peekstemlistitem('L', 'n', 2)
call expect 'a position that is not a number is 0', 1, peekstemlistitem('L', 'n', 'x')

/* readstemlist takes the first item of the stem out; the last read removes
   the list. */
drop a.
call expect 'readstemlist', 0, readstemlist('L', 'a')
call expect 'the values and RESULT names', 'two A A', a.1 result.oldstemname result.newstemname
call expect 'readstemlist with a new stem', 0, readstemlist('L', 'b', 'c')
call expect 'RESULT.OLDSTEMNAME/NEWSTEMNAME', 'bee B C', c.1 result.oldstemname result.newstemname
call expect 'the emptied list is gone', '0 1', sizeofstemlist('L') freestemlist('L')
call expect 'peek at an emptied list', -1, peekstemlistitem('L', 'n', 0)
call expect 'read from an unknown list', '1 0', readstemlist('L', 'a') result.0

/* A stem with no variables is an item with no variables. */
drop none.
call expect 'writestemlist of a stem with no variables', 0, writestemlist('E', 'none')
none.1 = 'kept'
call expect 'reading it sets nothing', '0 0 kept', readstemlist('E', 'none') result.0 none.1

/* Id or target: all digits are an id, anything else a target; a fourth
   argument is the target. */
s.1 = 1
call writestemlist 'T', 's', 12
call writestemlist 'T', 't', 'x1'
call writestemlist 'T', 'u', 'x1', 'y'
call writestemlist 'T', 's', 13
call expect 'a second id for one stem adds an item', 4, sizeofstemlist('T')
call getstemidlist 'T', 's', 'ids'
call expect 'getstemidlist', '2 12 13', ids.0 ids.1 ids.2
call getstemtargetlist 'T', 'u', 'tg'
call expect 'getstemtargetlist', '1 y', tg.0 tg.1
call getstemtargetlist 'T', 's', 'tg'
call expect 'getstemtargetlist skips empty targets', 0, tg.0
call expect 'peekstemlist by stem from 0', 1, peekstemlist('T', 's', 0)
call expect 'passing the result back finds the next', 4, peekstemlist('T', 's', 1)
call expect 'and then none', -1, peekstemlist('T', 's', 4)
call expect 'peekstemlist by id', '4 13', peekstemlist('T', 's', 0, 'n', 13) result.id
call expect 'peekstemlist by target', '2 x1', peekstemlist('T', '', 0, 'n', 'x1') result.target
call expect 'readstemlist by id', '0 12', readstemlist('T', 's', '', 12) result.id
call expect 'readstemlistitem', '0 U y', readstemlistitem('T', 'n', 1) result.oldstemname result.target
call expect 'readstemlistitem beyond the end', 1, readstemlistitem('T', 'n', 5)

/* Files: the text form, a round trip with quotes inside values, "+". */
call freestemlist 'T'
drop a. b.
a.1 = 'ten'; a.name = 'say "hi" "there"'; b.1 = ''
call writestemlist 'F', 'a', 7, 'shop'
call writestemlist 'F', 'b', 'tgt'
call expect 'stemlisttofile', 0, stemlisttofile('F', 'f.txt')
call expect 'the file text', '*A;7;shop;' || crlf || 'A.1="ten"' || crlf ||,
  'A.NAME="say "hi" "there""' || crlf || '*B;0;tgt;' || crlf || 'B.1=""' || crlf, contents('f.txt')
call expect 'freestemlist', 0, freestemlist('F')
call expect 'stemlistfromfile', 0, stemlistfromfile('F', 'f.txt')
call expect 'the list is rebuilt', 2 'A B', sizeofstemlist('F') walk('F')
drop a.
call expect 'ids, targets and values come back', '0 7 shop ten|say "hi" "there"',,
  readstemlist('F', 'a') result.id result.target a.1'|'a.name
call expect 'RESULT.LINEPOS after a file read', 61, result.linepos
call stemlisttofile 'F', 'f.txt +'
call expect '"+" appends the list (now B alone)', 9, words(changestr(crlf, contents('f.txt'), ' '))
call stemlisttofile 'F', 'f.txt'
call expect 'without "+" the file is rewritten', '*B;0;tgt;' || crlf || 'B.1=""' || crlf, contents('f.txt')
call put 'odd.txt', 'X.1="before any header"' || crlf || '*C;5;;' || crlf || 'C.A=no quotes' ||,
  crlf || 'D.1="other stem"' || crlf || 'C.B="kept"' || crlf || '*E;1;;' || crlf
call stemlistfromfile 'G', 'odd.txt'
call expect 'lines of other stems and without quotes are skipped', '1 C', sizeofstemlist('G') walk('G')
call expect 'stemlisttofile to a directory', 1, stemlisttofile('G', '.')

/* All stems at once. */
call freestemlist 'G'
call expect 'writeallstemlist', 0, allstems()
call expect 'one item per stem', 'A B', walk('ALL')
drop a. b.
call expect 'readallstemlist', '0 x y', readallstemlist('ALL') a.1 b.k
call expect 'readallstemlist leaves the items', 2, sizeofstemlist('ALL')

/* Names over 1023 characters are set back whole: K.B, one character
   longer than K.A, never lands on K.A; nor, under the longer stem KK, does
   K.A land on KK.C (one character shorter). */
call freestemlist 'F'
call freestemlist 'ALL'
ways = 'restorelocalstems stemvarfromfile readstemlist peekstemlist readstemlistitem',
  'peekstemlistitem readallstemlist newstem'
do w = 1 to words(ways)
  call expect 'long names through' word(ways, w), 'keep me|long|other', longnames(word(ways, w))
end

/* 90 lists at most. */
do i = 1 to 90
  call writestemlist 'many'i, 'a'
end
call expect 'the 91st list cannot be made', 1, writestemlist('many91', 'a')
call expect 'the 90th list', 1, sizeofstemlist('many90')
call freestemlist 'many1'
call expect 'after a removal there is room', 0, writestemlist('many91', 'a')

counts = 'writestemlist 2 4|readstemlist 2 5|peekstemlist 3 6|readstemlistitem 3 3' ||,
  '|peekstemlistitem 3 3|writeallstemlist 1 1|readallstemlist 1 1|sizeofstemlist 1 1' ||,
  '|freestemlist 1 1|stemlisttofile 2 2|stemlistfromfile 2 2|getstemidlist 3 3' ||,
  '|getstemtargetlist 3 3'
call argcounts counts, "'zz' 's' 0"
call dropstore store
exit testdone()

/* K.A and K.B stored and set back one way; answers K.A|K.B, or for the way
   "newstem" KK.A|KK.B|KK.C. */
longnames: procedure
  parse arg way
  a = copies('T', 1021); b = a'X'; c = copies('T', 1020)
  k.a = 'keep me'; k.b = 'long'
  select
    when way = 'restorelocalstems' then call savelocalstems 'K'
    when way = 'stemvarfromfile' then call stemvartofile 'long.txt', 'k'
    otherwise call writestemlist 'LONG', 'k'
  end
  drop k.
  kk.c = 'other'
  select
    when way = 'restorelocalstems' then call restorelocalstems 'K'
    when way = 'stemvarfromfile' then call stemvarfromfile 'long.txt', 'k'
    when way = 'readstemlist' then call readstemlist 'LONG', 'k'
    when way = 'peekstemlist' then call peekstemlist 'LONG', 'k', 0
    when way = 'readstemlistitem' then call readstemlistitem 'LONG', '', 0
    when way = 'peekstemlistitem' then call peekstemlistitem 'LONG', '', 0
    when way = 'readallstemlist' then call readallstemlist 'LONG'
    when way = 'newstem' then do
      call readstemlistitem 'LONG', 'kk', 0
      return kk.a'|'kk.b'|'kk.c
    end
  end
  call freestemlist 'LONG'
  return k.a'|'k.b'|'kk.c

/* writeallstemlist of a program whose only stems are A and B. */
allstems: procedure
  a.1 = 'x'; b.k = 'y'; plain = 'no stem'
  return writeallstemlist('ALL')

/* The stems of a list's items, walked with peekstemlistitem. */
walk: procedure expose result.
  parse arg list
  stems = ''
  p = 0
  do forever
    p = peekstemlistitem(list, 'walked', p)
    if p = -1 then leave
    stems = stems result.oldstemname
  end
  return strip(stems)
