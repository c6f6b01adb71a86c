/* The file archive: the entry format, round trips of any bytes, stored
   names, directories made on export, damaged archives, deleting what an
   archive names, and argument counts. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
cr = '0d'x; lf = '0a'x; crlf = cr || lf

/* One file stored under another name; a missing file is left out. */
call put 'a.txt', 'hello'
f.0 = 2; f.1 = 'a.txt'; f.export.1 = 'B.TXT'; f.2 = 'missing.txt'
call expect 'importfilestofile answers 0', 0, importfilestofile('one.arc', 'f')
call expect 'the entry format', '5 B.TXT' || crlf || 'hello' || crlf, contents('one.arc')
call expect 'exportfilesfromfile answers 0', 0, exportfilesfromfile('one.arc')
call expect 'exported under its stored name', 'hello', contents('B.TXT')
call expect 'delexpfilesfromfile answers 0', 0, delexpfilesfromfile('one.arc')
call expect 'deleted again', '<missing>', contents('B.TXT')
call expect 'the source stays', 'hello', contents('a.txt')

/* Any bytes come back unchanged; names keep their case; a stored name
   that is empty or reads as its own variable name is the file's own name;
   directories are made on export. */
bin = 'x' || crlf || '00'x || 'y' || lf || cr || crlf || crlf
call put 'Bin.dat', bin
call put 'empty.txt', ''
drop g.
g.0 = 3
g.1 = 'Bin.dat'; g.export.1 = 'new/Sub/deep/Bin.dat'
g.2 = 'empty.txt'; g.export.2 = ''
g.3 = 'a.txt'
call importfilestofile 'round.arc', 'G'
call expect 'three entries', '11 new/Sub/deep/Bin.dat' || crlf || bin || crlf ||,
  '0 empty.txt' || crlf || crlf || '5 a.txt' || crlf || 'hello' || crlf, contents('round.arc')
call put 'empty.txt', 'changed'
call put 'a.txt', 'changed'
call exportfilesfromfile 'round.arc'
call expect 'CR LF and NUL bytes unchanged', c2x(bin), c2x(contents('new/Sub/deep/Bin.dat'))
call expect 'an empty file comes back empty', '', contents('empty.txt')
call expect 'an existing file is overwritten', 'hello', contents('a.txt')

/* Importing into an existing archive replaces its whole content. */
call put 'old.arc', copies('old', 100)
h.0 = 1; h.1 = 'a.txt'
call importfilestofile 'old.arc', 'h'
call expect 'old archive replaced', '5 a.txt' || crlf || 'hello' || crlf, contents('old.arc')
h.0 = 0
call importfilestofile 'old.arc', 'h'
call expect 'a count of 0 empties it', '', contents('old.arc')

/* Stored names holding CR or LF are never stored; directories are skipped. */
address system 'mkdir -p adir'
drop k.
k.0 = 4
k.1 = 'a.txt'; k.export.1 = 'bad' || lf || 'name'
k.2 = 'a.txt'; k.export.2 = 'bad' || cr
k.3 = 'adir'
k.4 = 'a.txt'; k.export.4 = 'good'
call importfilestofile 'names.arc', 'k'
call expect 'only the storable name', '5 good' || crlf || 'hello' || crlf, contents('names.arc')

/* An empty and a missing archive export nothing; the missing one is not
   made. */
call put 'zero.arc', ''
call expect 'empty archive', 0, exportfilesfromfile('zero.arc')
call expect 'missing archive', 0, exportfilesfromfile('nothere.arc')
call expect 'missing archive not made', '<missing>', contents('nothere.arc')
call expect 'delete with a missing archive', 0, delexpfilesfromfile('nothere.arc')

/* Damaged archives: entries before the damage are exported, the damaged
   one and everything after it are not, and no file is ever cut. */
ok = '2 ok1' || crlf || 'ok' || crlf
cases = 'size too large|' || ok || '99 bad' || crlf || 'abc' || crlf || '1 after' || crlf || 'x' || crlf,
  || '|size not a number|' || ok || 'x bad' || crlf || crlf,
  || '|size with letters|' || ok || '1x bad' || crlf || 'x' || crlf,
  || '|no CR LF after the name|' || ok || '1 bad' || lf || 'x' || lf,
  || '|content longer than its size|' || ok || '1 bad' || crlf || 'xy' || crlf || '1 after' || crlf || 'x' || crlf,
  || '|no blank|' || ok || '12345'
do n = 1 while cases <> ''
  parse var cases label '|' archive '|' cases
  call put 'damaged' || n || '.arc', archive
  call exportfilesfromfile 'damaged' || n || '.arc'
  call expect label || ': entry before', 'ok', contents('ok1')
  call expect label || ': damaged entry', '<missing>', contents('bad')
  call expect label || ': entry after', '<missing>', contents('after')
  call delexpfilesfromfile 'damaged' || n || '.arc'
  call expect label || ': delete reaches the entry before', '<missing>', contents('ok1')
end
call put 'lf.arc', '1 bad' || lf || 'name' || crlf || 'x' || crlf || ok
call exportfilesfromfile 'lf.arc'
call expect 'stored name with LF skipped on export', '<missing>', contents('bad' || lf || 'name')
call expect 'entry after it exported', 'ok', contents('ok1')

/* The archive is read from a copy: an entry that overwrites the archive
   itself does not disturb the entries after it. */
call put 'self.arc', '3 self.arc' || crlf || 'new' || crlf || '4 later' || crlf || 'done' || crlf
call exportfilesfromfile 'self.arc'
call expect 'archive overwritten by its entry', 'new', contents('self.arc')
call expect 'entry after it still exported', 'done', contents('later')

/* delexpfilesfromfile deletes only what the archive names and leaves the
   rest, the archive included, byte for byte. */
call put 'p.txt', 'p'; call put 'q.txt', 'q'; call put 'r.txt', 'r' || crlf || '00'x
drop d.
d.0 = 2; d.1 = 'p.txt'; d.2 = 'q.txt'
call importfilestofile 'del.arc', 'd'
before = contents('del.arc')
call delexpfilesfromfile 'del.arc'
call expect 'named files deleted', '<missing> <missing>', contents('p.txt') contents('q.txt')
call expect 'other file untouched', c2x('r' || crlf || '00'x), c2x(contents('r.txt'))
call expect 'archive untouched', c2x(before), c2x(contents('del.arc'))
call expect 'deleting again is no error', 0, delexpfilesfromfile('del.arc')

/* A read-only file is never written by an export, nor deleted; a
   directory of a stored name is left alone. */
call put 'ro.txt', 'kept'
address system 'chmod a-w ro.txt'
call put 'ro.arc', '3 ro.txt' || crlf || 'new' || crlf || '1 adir' || crlf || 'x' || crlf || ok
call exportfilesfromfile 'ro.arc'
call expect 'read-only file not written', 'kept', contents('ro.txt')
call expect 'entries after it exported', 'ok', contents('ok1')
call delexpfilesfromfile 'ro.arc'
call expect 'read-only file not deleted', 'kept', contents('ro.txt')
address system 'test -d adir && echo dir' with output stem out.
call expect 'directory left alone', 'dir', out.1

/* The temporary copy is removed, even that of a read-only archive. */
address system 'mkdir -p tmp && chmod a-w ro.arc'
call value 'TMPDIR', value('KORVAN_TEST_DIR', , 'ENVIRONMENT') || '/tmp', 'ENVIRONMENT'
call exportfilesfromfile 'ro.arc'
call delexpfilesfromfile 'ro.arc'
address system 'ls -A tmp | wc -l' with output stem out.
call expect 'no temporary copy left', 0, strip(out.1)

/* Argument counts. */
call expect 'import with one argument', 40, errorin("call importfilestofile 'x.arc'")
call expect 'import with three', 40, errorin("call importfilestofile 'x.arc', 'f', 'y'")
call expect 'export with none', 40, errorin('call exportfilesfromfile')
call expect 'export with two', 40, errorin("call exportfilesfromfile 'x.arc', 'y'")
call expect 'delete with none', 40, errorin('call delexpfilesfromfile')
call expect 'delete with two', 40, errorin("call delexpfilesfromfile 'x.arc', 'y'")
call expect 'nothing made by wrong counts', '<missing>', contents('x.arc')
exit testdone()
