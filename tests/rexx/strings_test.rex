/* String validation: character sets with their two modes, UTF-8 characters
   and the 1023-character cut, the format checks of each type as a table,
   the suspension of the lower limits carried from call to call, messages
   replaced by SETMESSAGE and put back by the load, the beep, and the
   argument counts. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
e = 'c3a9'x; a = 'c3a0'x

/* Sets: text/set/mode/validatestringchars/removestringchars */
cases = 'abc/abcdef/1/1/;abc/abcdef/0/0/abc;a1b2/0123456789/1/0/ab;a1b2/0123456789/0/0/12' ||,
  ';/abc/1/1/;/abc/0/1/;xyz//0/1/;xyz//1/0/xyz;abc/abcdef/x/0/abc;abc/abcdef/ 1/0/abc' ||,
  ';caf'e'/acf'e'/1/1/;caf'e||a'/'e'/1/0/caf'a';caf'e||a'/'e'/0/0/'e';'a'/'e'/0/1/'
do while cases <> ''
  parse var cases text '/' set '/' mode '/' valid '/' removed ';' cases
  call expect 'validatestringchars('text','set','mode')', valid, validatestringchars(text, set, mode)
  call expect 'removestringchars('text','set','mode')', removed, removestringchars(text, set, mode)
end
/* Arguments are cut at 1023 characters, never inside one. */
call expect 'a long UTF-8 string is cut between characters', 1,,
  validatestringchars(copies(e, 1100), e, 1)
call expect 'removestringchars keeps 1023 characters', copies(e, 1023),,
  removestringchars(copies(e, 1100), 'x', 1)
call expect 'removestringchars of a long ASCII string', 1023,,
  length(removestringchars(copies('a', 1500), 'b', 1))
call expect 'a set is cut at 1023 characters', 0,,
  validatestringchars('z', copies('a', 1023) || 'z', 1)

/* Format checks: settings | string | IGNOREUNTILVALID before | result |
   ERRMESSAGE | NEWSTRING | IGNOREUNTILVALID after ("-" unset). */
call format 'INTEGER|12a3|-|0|invalid integer number|123|-'
call format 'integer|42|-|1||42|-'
call format 'INTEGER MIN=3|12|-|0|string shorter than minimum length|12|-'
call format 'INTEGER MIN=3|12|YES|1||12|YES'
call format 'INTEGER MIN=3|12|yes|1||12|yes'
call format 'INTEGER MIN=3|123|YES|1||123|'
call format 'INTEGER MIN=3|123|NO|1||123|NO'
call format 'INTEGER MIN=1||-|1|||YES'
call format 'INTEGER MAX=3|1234|YES|0|string longer than maximum length|1234|YES'
call format 'INTEGER MINNUMBER=10|9|-|0|number below minimum specified|9|-'
call format 'INTEGER MINNUMBER=10|9|YES|1||9|YES'
call format 'INTEGER MINNUMBER=10|10|YES|1||10|'
call format 'INTEGER MAXNUMBER=1e10|99999999999|-|0|number above maximum specified|99999999999|-'
call format 'DECIMAL DECPLACEAFTER=2|1.5|-|0|wrong number of decimal places after decimal point|1.5|-'
call format 'DECIMAL DECPLACEAFTER=2|1.50|-|1||1.50|-'
call format 'DECIMAL DECPLACEBEFORE=3|-12.50|-|1||-12.50|-'
call format 'DECIMAL DECPLACEBEFORE=2|-12.50|-|0|wrong number of decimal places before decimal point|-12.50|-'
call format 'DECIMAL MAXNUMBER=100|100.5|-|0|number above maximum specified|100.5|-'
call format 'DECIMAL MAXNUMBER=100|100|-|1||100|-'
call format 'DECIMAL|1,5|-|0|invalid decimal number|15|-'
call format 'DECIMAL DECPLACEAFTER=2|1.5|YES|1||1.5|YES'
call format 'DECIMAL DECPLACEAFTER=2|1.25|YES|1||1.25|'
call format 'ALPHA|abc1|-|0|invalid alpha string|abc|-'
call format 'ALPHA MIN=2 MAX=4|abc|-|1||abc|-'
call format 'ALPHANUMERIC|a-1|-|0|invalid alphanumeric string|a1|-'
call format 'ALPHANUMERIC MIN=4|a1|-|0|string shorter than minimum length|a1|-'
call format 'ANYCHARS MAX=3|'e||e||e'|-|1||'e||e||e'|-'
call format 'ANYCHARS MAX=2|'e||e||e'|-|0|string longer than maximum length|'e||e||e'|-'
call format 'ANYCHARS MIN=2|a b|YES|1||a b|'
call format 'UNKNOWN MIN=5|x|-|1|||-'
call format 'MIN=5|x|-|1|||-'
/* An empty limit is no limit. */
call format 'INTEGER MIN=|1|-|1||1|-'

/* A valid call clears the message of an earlier failure. */
drop f.
f.type = 'INTEGER'
call validatestringformat 'x', 'f'
call validatestringformat '1', 'f'
call expect 'ERRMESSAGE cleared', '', f.errmessage
/* The stem name in any case names the same stem. */
drop g.
g.type = 'ALPHA'
call expect 'a lower-case stem name', 0, validatestringformat('a1', 'g')
call expect 'reads and sets the stem', 'a', g.newstring

/* SETMESSAGE: non-empty texts replace messages until the next load. */
long = copies('m', 300)
drop f.
f.type = 'SETMESSAGE'; f.maxmessage = 'too long!'; f.minmessage = ''; f.alpha = long
call expect 'SETMESSAGE answers 1', 1, validatestringformat('abc', 'f')
call expect 'SETMESSAGE leaves NEWSTRING empty', '', f.newstring
drop f.
f.type = 'ANYCHARS'; f.max = 2; f.min = 1
call validatestringformat 'abc', 'f'
call expect 'the replaced maximum-length message', 'too long!', f.errmessage
f.min = 2
call validatestringformat 'x', 'f'
call expect 'an empty SETMESSAGE value kept the default', 'string shorter than minimum length',,
  f.errmessage
drop f.
f.type = 'ALPHA'
call validatestringformat '1', 'f'
call expect 'a message longer than 255 characters is kept whole', long, f.errmessage
/* A repeated load in the same process leaves the texts; a new process,
   loading afresh, has the defaults. */
call korvan
drop f.
f.type = 'ANYCHARS'; f.max = 2
call validatestringformat 'abc', 'f'
call expect 'a repeated load keeps the replaced text', 'too long!', f.errmessage
call expect 'a new load has the default', 'string longer than maximum length',,
  runchild("call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;" ||,
    "f.type = 'ANYCHARS'; f.max = 2; call validatestringformat 'abc', 'f'; say f.errmessage")

/* The beep of an invalid string lasts its duration; a valid string, a
   frequency out of range and a negative duration sound none. Run without a
   display and without a terminal, so that no real bell rings. */
child = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')'/beep.rex'
call lineout child, "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan"
call lineout child, "f.type = 'INTEGER'"
call lineout child, "call time 'R'; r = validatestringformat('x', 'f', 440, 300); t = time('E')"
call lineout child, "say 'invalid' r (t >= 0.25 & t < 5)"
call lineout child, "call time 'R'; r = validatestringformat('1', 'f', 440, 3000); t = time('E')"
call lineout child, "say 'valid' r (t < 1)"
call lineout child, "call time 'R'; r = validatestringformat('x', 'f', 20, 3000); t = time('E')"
call lineout child, "say 'low' r (t < 1)"
call lineout child, "call time 'R'; r = validatestringformat('x', 'f', 440, -3000); t = time('E')"
call lineout child, "say 'negative' r (t < 1)"
call lineout child
address system 'env -u DISPLAY setsid -w' value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') child,
  with output stem beeps.
call expect 'the beep lines', 4, beeps.0
call expect 'an invalid string beeps for the duration', 'invalid 0 1', beeps.1
call expect 'a valid string does not beep', 'valid 1 1', beeps.2
call expect 'a frequency below the range is silent for the duration', 'low 0 0', beeps.3
call expect 'a negative duration does not beep', 'negative 0 1', beeps.4

/* Argument counts: validatestringformat takes two or four. */
call argcounts 'validatestringchars 3 3|removestringchars 3 3', "'abc' 'abc' 1"
f.type = 'INTEGER'
call argcounts 'validatestringformat 2 4', "'1' 'f' 440 10"
call expect 'validatestringformat with 3 arguments', 40, errorin("x = validatestringformat('1', 'f', 440)")
call expect 'validatestringformat with 4 arguments', 0, errorin("x = validatestringformat('1', 'f', 440, 10)")

exit testdone()

/* One format case: sets the stem afresh, calls, and compares. */
format: procedure
  parse arg settings '|' text '|' before '|' valid '|' message '|' newstring '|' after
  drop f.
  do i = 1 to words(settings)
    parse value word(settings, i) with name '=' setting
    if pos('=', word(settings, i)) = 0 then f.type = name
    else f.name = setting
  end
  if before <> '-' then f.ignoreuntilvalid = before
  label = settings '"'text'"' before
  call expect label 'result', valid, validatestringformat(text, 'f')
  call expect label 'ERRMESSAGE', message, f.errmessage
  call expect label 'NEWSTRING', newstring, f.newstring
  if after = '-' then after = 'F.IGNOREUNTILVALID'
  call expect label 'IGNOREUNTILVALID', after, f.ignoreuntilvalid
  return
