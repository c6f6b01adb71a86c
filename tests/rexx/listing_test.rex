/* Directory listings: which entries a specification names (wildcards, the
   /S word, "..", bare patterns), "." and ".." in dirstemdir only, each
   directory once, links never followed, the item variables, output files
   with CR LF, "+" and names holding line ends, and argument counts. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
crlf = '0d0a'x
here = directory()

/* tree/ .h.c x.c y.txt  s/q.c  sub/z.c  sub/deep/w.c */
address system 'mkdir -p tree/s tree/sub/deep'
files = '.h.c x.c y.txt s/q.c sub/z.c sub/deep/w.c'
do while files <> ''
  parse var files f files
  call put 'tree/'f, 'data'
end

/* Specification, then the names listed (relative to tree/) in their order. */
cases = ,
  'tree|.h.c x.c y.txt;' ||,
  'tree/|.h.c x.c y.txt;' ||,
  'tree/*.c|.h.c x.c;' ||,
  'tree/?.c|x.c;' ||,
  'tree/*.c /S|.h.c x.c s/q.c sub/z.c sub/deep/w.c;' ||,
  'tree/*.c   /s  |.h.c x.c s/q.c sub/z.c sub/deep/w.c;' ||,
  'tree /S|.h.c x.c y.txt s/q.c sub/z.c sub/deep/w.c;' ||,
  'tree/s|s/q.c;' ||,
  'tree/s/*.c|s/q.c;' ||,
  'tree/sub/..|.h.c x.c y.txt;' ||,
  'tree/sub/.|sub/z.c;' ||,
  'tree/sub/deep/w.c|sub/deep/w.c;' ||,
  here'/tree/*.txt|y.txt;' ||,
  'tree/*.C|;' ||,
  'tree/missing|;' ||,
  'tree/missing/*.c|;' ||,
  'tree/x.c/y|;'
do while cases <> ''
  parse var cases spec '|' expected ';' cases
  drop s.
  call expect 'dirstem' spec, 0, dirstem(spec, 's')
  call expect 'dirstem' spec, strip(expected), listed('s')
end
call dirstem 'tree/*.c', 's'
call expect 'stem.DIR of a pattern', here'/tree/', s.dir
call dirstem 'tree/sub', 's'
call expect 'stem.DIR of a directory name ends in /', here'/tree/sub/', s.dir
call expect 'no directories counted by dirstem', 0, s.dir.0

/* A bare pattern lists the current directory, recursively when asked. */
call directory 'tree'
call dirstem '*.c', 's'
call expect 'bare pattern: stem.DIR', here'/tree/', s.dir
call expect 'bare pattern', '.h.c x.c', listed('s')
call dirstem '*.c /s', 's'
call expect 'bare pattern /s', '.h.c x.c s/q.c sub/z.c sub/deep/w.c', listed('s')
call directory here

/* Directories: "." and ".." from dirstemdir alone, at the listed level, and
   every directory once. */
call dirstemdir 'tree', 'd'
call expect 'dirstemdir', '. .. s/ sub/', listed('d.dir')
call expect 'dirstemdir counts in DIR.0, not in .0', '4 0', d.dir.0 d.0
call dirstemdir 'tree /s', 'd'
call expect 'dirstemdir /s', '. .. s/ sub/ sub/deep/', listed('d.dir')
call dirstemdir 'tree/su*', 'd'
call expect 'dirstemdir with a pattern', 'sub/', listed('d.dir')
call expect 'dirfiledir', 0, dirfiledir('tree /s', 'dirs.txt')
call expect 'dirfiledir: no dots, no trailing /, CR LF',,
  here'/tree/s' || crlf || here'/tree/sub' || crlf || here'/tree/sub/deep' || crlf,,
  contents('dirs.txt')

/* ".." taken by the text, as often as it comes: each listing and the search
   take the directory the name leads to, and the names come out without
   "..". Specification, the directory listed, its files, its subdirectories. */
address system 'mkdir -p t/a/b/c t/x t/up'
do f = 1 to 4
  call put word('t/a/fa.txt t/a/b/fb.txt t/a/b/c/fc.txt t/up/fu.txt', f), 'needle'
end
dotcases = ,
  't/a/b/c/..|t/a/b|fb.txt|c;' ||,
  't/a/b/c/../..|t/a|fa.txt|b;' ||,
  't/a/b/c/../../|t/a|fa.txt|b;' ||,
  't/a/b/c/../../..|t||a up x;' ||,
  here'/t/a/b/c/../..|t/a|fa.txt|b;' ||,
  't/a/./b/../..|t||a up x;' ||,
  't/x/../up|t/up|fu.txt|;' ||,
  't/x/../up/|t/up|fu.txt|;' ||,
  't/x/../up/*.txt|t/up|fu.txt|;' ||,
  't/a/b/c/../../*.txt /s|t/a|fa.txt b/fb.txt b/c/fc.txt|;'
do while dotcases <> ''
  parse var dotcases spec '|' at '|' fs '|' ds ';' dotcases
  wantfiles = under(at, fs)
  wantdirs = under(at, ds)
  drop s. d. st.
  call dirstem spec, 's'
  call expect 'dirstem' spec, strip(at'/' wantfiles), strip(rel(s.dir) names('s'))
  call dirstemdir spec, 'd'
  call expect 'dirstemdir' spec, strip(at'/' wantdirs), strip(rel(d.dir) names('d.dir'))
  call dirfile spec, 'dots.txt'
  call expect 'dirfile' spec, wantfiles, filelines('dots.txt')
  call dirfiledir spec, 'dots.txt'
  call expect 'dirfiledir' spec, wantdirs, filelines('dots.txt')
  call findstringtostem 'needle', spec, 'st'
  call expect 'findstringtostem' spec, wantfiles, infonames()
end

/* A listing into the same stem starts counting afresh. */
call dirstem 'tree /s', 's'
call dirstem 'tree/y*', 's'
call expect 'counts reset for a new listing', '1 0', s.0 s.dir.0

/* Links are listed, never followed: loop -> . would never end. */
address system 'mkdir -p ring/in && ln -s .. ring/in/loop && ln -s ../in ring/in/self'
call put 'ring/in/f', 'x'
call dirstemdir 'ring /s', 'd'
call expect 'link loop: dirstemdir', '. .. in/ in/loop/ in/self/', listed('d.dir', 'ring')
call dirstem 'ring /s', 's'
call expect 'link loop: dirstem', 'in/f', listed('s', 'ring')

/* Item variables. */
address system 'mkdir -p var/.hid && truncate -s 5G var/five && truncate -s 7G var/seven',
  '&& touch -d "2001-02-03 04:05:59" var/old && chmod a-w var/old'
call put 'var/.dot', ''
call dirstem 'var', 's'
call expect 'var: names', '.dot five old seven', listed('s', 'var')
call expect '5 GB: SIZE SIZEHIGH', '1073741824 1', s.size.2 s.sizehigh.2
call expect '7 GB: the low half prints signed', '-1073741824 1', s.size.4 s.sizehigh.4
call expect 'empty file: SIZE SIZEHIGH', '0 0', s.size.1 s.sizehigh.1
call expect 'ATTRIBUTES of a plain file', 'NORMAL', s.attributes.2
call expect 'ATTRIBUTES of a dot file', 'HIDDEN', s.attributes.1
call expect 'ATTRIBUTES of a read-only file', 'READONLY', s.attributes.3
call expect 'LASTWRITETIME: local, no seconds', '02/03/01 04:05', s.lastwritetime.3
call expect 'LASTACCESSTIME shape', 1, istime(s.lastaccesstime.2)
call expect 'CREATIONTIME shape', 1, istime(s.creationtime.2)
call expect 'SHORTNAME is empty', '', s.shortname.2
call dirstemdir 'var', 'd'
call expect 'var dirs', '. .. .hid/', listed('d.dir', 'var')
call expect 'directory ATTRIBUTES', 'DIRECTORY|DIRECTORY|DIRECTORY HIDDEN',,
  d.dir.attributes.1'|'d.dir.attributes.2'|'d.dir.attributes.3
call expect 'directory sizes', '0 0', d.dir.size.3 d.dir.sizehigh.3
call expect 'directory SHORTNAME is empty', '', d.dir.shortname.3
address system 'chmod u+w var/old; rm -f var/five var/seven'

/* Output files: CR LF lines, emptied without "+", appended to with it. */
call put 'list.txt', copies('old line', 100)
call expect 'dirfile', 0, dirfile('tree/*.c', 'list.txt')
first = here'/tree/.h.c' || crlf || here'/tree/x.c' || crlf
call expect 'dirfile replaces the file', first, contents('list.txt')
call expect 'dirfile +', 0, dirfile('tree/y*', 'list.txt + ')
call expect 'dirfile + appends', first || here'/tree/y.txt' || crlf, contents('list.txt')
call expect 'dirfile creates a missing file', 0, dirfile('tree/y*', 'new.txt')
call expect 'the new file', here'/tree/y.txt' || crlf, contents('new.txt')
call expect 'dirfile: output that cannot be opened', 1, dirfile('tree', 'nodir/x/list.txt')
/* Only a regular file takes a listing: a FIFO nobody reads would swallow a
   small one and block a large one for ever. */
address system 'mkfifo ff'
outs = 'ff ff+ /dev/null'
do i = 1 to words(outs)
  call expect 'dirfile into' word(outs, i), 1, dirfile('tree /s', word(outs, i))
  call expect 'dirfiledir into' word(outs, i), 1, dirfiledir('tree /s', word(outs, i))
end
call expect 'dirfile of nothing empties the file', 0, dirfile('tree/none*', 'list.txt')
call expect 'the emptied file', '', contents('list.txt')
/* A specification ending in "/", longer than a short string's buffer. */
call expect 'dirfile of a long name ending in /', '0',,
  dirfile('abcdefghijklmnopqrstuvwxyz/', 'list.txt') || contents('list.txt')

/* Names holding CR or LF are left out of files, kept in stems. */
address system 'mkdir -p odd'
call put 'odd/a' || '0a'x || 'b', ''
call put 'odd/c' || '0d'x, ''
call put 'odd/plain', ''
call dirfile 'odd', 'odd.txt'
call expect 'line ends left out of a file', here'/odd/plain' || crlf, contents('odd.txt')
call dirstem 'odd', 's'
call expect 'line ends kept in a stem', 3, s.0

/* Exactly two arguments. */
fns = 'dirfile dirstem dirfiledir dirstemdir'
do while fns <> ''
  parse var fns fn fns
  call expect fn 'with one argument', 40, errorin('call' fn "'tree'")
  call expect fn 'with three arguments', 40, errorin('call' fn "'tree', 'o', 'x'")
end

exit testdone()

/* The names of a stem's items, relative to dir/ (tree/ unless given). */
listed: procedure expose s. d. here
  parse arg stem, base
  if base = '' then base = 'tree'
  prefix = here'/'base'/'
  out = ''
  do i = 1 to value(stem'.0')
    entry = value(stem'.NAME.'i)
    if left(entry, length(prefix)) == prefix then entry = substr(entry, length(prefix) + 1)
    out = out entry
  end
  return strip(out)

/* 1 for a time text "MM/DD/YY hh:mm". */
istime: procedure
  parse arg t
  return translate(t, '9999999999', '0123456789') == '99/99/99 99:99'

/* The words of `list` each under `dir`. */
under: procedure
  parse arg dir, list
  out = ''
  do i = 1 to words(list)
    out = out dir'/'word(list, i)
  end
  return strip(out)

/* A full name relative to the test directory. */
rel: procedure expose here
  parse arg name
  if left(name, length(here) + 1) == here'/' then return substr(name, length(here) + 2)
  return name

/* The names of a stem's items relative to the test directory, without "."
   and ".." and without a trailing "/". */
names: procedure expose s. d. here
  parse arg stem
  out = ''
  do i = 1 to value(stem'.0')
    entry = rel(value(stem'.NAME.'i))
    if right(entry, 2) == '/.' | right(entry, 3) == '/..' then iterate
    if right(entry, 1) == '/' then entry = left(entry, length(entry) - 1)
    out = out entry
  end
  return strip(out)

/* A listing file's lines relative to the test directory. */
filelines: procedure expose here
  parse arg file
  text = contents(file)
  out = ''
  do while text <> ''
    parse var text line '0d0a'x text
    out = out rel(line)
  end
  return strip(out)

/* The file names of the match infos in st. */
infonames: procedure expose st. here
  out = ''
  do i = 1 to st.0
    parse var st.i '"' name '"' .
    out = out rel(name)
  end
  return strip(out)
