/* Whole-file functions: creating, copying, appending, moving, renaming and
   reversing files, sizes, temporary files and the parts of names. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
base = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
crlf = '0d0a'x
lf = '0a'x

calls = "newfile() newfile('a','b') removefile() copyfile('a') copyfile('a','b','c')",
  "appendfile('a') copycontentsfile('a') copytempfile() copytempfile('a','b','c')",
  "movefile('a') reversefile() getfilesize() setfilesize('a') getshortname()",
  "getfullpathname() getfilepart() getdirpart() findfile() newtempfile('x')",
  "existfile() renamefile('a') inusefile() inusefile('a','b')"
do i = 1 to words(calls)
  call expect word(calls, i) 'is an incorrect call', 40, errorin('x =' word(calls, i))
end

/* A read-only file is never changed, by any function. */
call put 'ro.txt', 'keep'lf
call put 'other.txt', 'other'
call chmod 444, 'ro.txt'
call newfile 'ro.txt'
call reversefile 'ro.txt'
call setfilesize 'ro.txt', 0
call appendfile 'other.txt', 'ro.txt'
call expect 'copycontentsfile onto a read-only file', 1, copycontentsfile('other.txt', 'ro.txt')
call expect 'copyfile onto a read-only file', 1, copyfile('other.txt', 'ro.txt')
call expect 'movefile onto a read-only file', 1, movefile('other.txt', 'ro.txt')
call expect 'renamefile onto a read-only file', '', renamefile('other.txt', 'ro.txt')
call expect 'removefile of a read-only file', 1, removefile('ro.txt')
call expect 'movefile of a read-only file', 1, movefile('ro.txt', 'moved.txt')
call expect 'a read-only file keeps its content', 'keep'lf, get('ro.txt')
call expect 'a read-only file is not moved', 0, exists('moved.txt')
call expect 'the other file stays', 'other', get('other.txt')

/* newfile and removefile; removefile never reaches a file along $PATH */
call put 'full.txt', 'content'
call expect 'newfile empties a file', 0, newfile('full.txt')
call expect 'newfile left it empty', '', get('full.txt')
call newfile 'new.txt'
call expect 'newfile creates a missing file', 1, exists('new.txt')
call expect 'a new file gets 0666 less the umask', umaskmode(), mode('new.txt')
call md 'bin'
call put 'bin/tool', 'tool'
savedpath = value('PATH', , 'ENVIRONMENT')
call value 'PATH', base'/bin:'savedpath, 'ENVIRONMENT'
call expect 'removefile of a name found only along $PATH', 1, removefile('tool')
call expect 'the file along $PATH stays', 'tool', get('bin/tool')
call expect 'getfilesize reads along $PATH', 4, getfilesize('tool')
call expect 'getshortname reads along $PATH', base'/bin/tool', getshortname('tool')
call value 'PATH', savedpath, 'ENVIRONMENT'
call expect 'removefile of a file', 0, removefile('new.txt')
call expect 'the file is gone', 0, exists('new.txt')
call expect 'removefile of a missing file', 1, removefile('new.txt')
call md 'adir'
call expect 'removefile of a directory', 1, removefile('adir')

/* copyfile and the destination rule */
call md 'src'
call put 'src/a.txt', 'alpha'lf
call chmod 640, 'src/a.txt'
call expect 'copyfile to a bare name', 0, copyfile('src/a.txt', 'b.txt')
call expect 'a bare name goes into the source''s directory', 'alpha'lf, get('src/b.txt')
call expect 'not into the current directory', 0, exists('b.txt')
call expect 'the copy takes the source''s mode', 640, mode('src/b.txt')
call expect 'copyfile to a path', 0, copyfile('src/a.txt', 'adir/c.txt')
call expect 'the copy at the path', 'alpha'lf, get('adir/c.txt')
call put 'adir/c.txt', 'older and longer'
call expect 'copyfile over an existing file', 0, copyfile('src/a.txt', 'adir/c.txt')
call expect 'the old content is replaced', 'alpha'lf, get('adir/c.txt')
call expect 'copyfile into a missing directory', 1, copyfile('src/a.txt', 'nodir/c.txt')
call expect 'no missing directory is made', 0, exists('nodir')
call expect 'copyfile of a missing source', 1, copyfile('src/none.txt', 'adir/d.txt')
call expect 'a missing source leaves no destination', 0, exists('adir/d.txt')
call expect 'copyfile onto itself', 1, copyfile('src/a.txt', 'a.txt')
call expect 'copyfile onto itself by its path', 1, copyfile('src/a.txt', 'src/./a.txt')
call expect 'a file copied onto itself is untouched', 'alpha'lf, get('src/a.txt')

/* appendfile */
call put 'one.txt', 'one'lf
call put 'two.txt', 'two'lf
call expect 'appendfile to a path', 0, appendfile('two.txt', base'/one.txt')
call expect 'appended after the content', 'one'lf'two'lf, get('one.txt')
call expect 'appendfile to a bare name', 0, appendfile('one.txt', 'b.txt')
call expect 'a bare name is in the source''s directory', 'one'lf'two'lf, get('b.txt')
call expect 'appendfile to a missing file', 0, appendfile('two.txt', 'adir/new.txt')
call expect 'the missing file is created', 'two'lf, get('adir/new.txt')
call expect 'appendfile into a missing directory', 1, appendfile('two.txt', 'nodir/x')
address system 'ln one.txt hard.txt'
call expect 'appendfile of a file to itself', 0, appendfile('one.txt', 'one.txt')
call appendfile 'one.txt', './hard.txt'
call expect 'a file appended to itself is untouched', 'one'lf'two'lf, get('one.txt')

/* copycontentsfile rewrites the destination, keeping its identity */
call put 'dest.txt', 'a much longer old content'
inode = inode('dest.txt')
call expect 'copycontentsfile', 0, copycontentsfile('two.txt', 'dest.txt')
call expect 'the destination holds the source', 'two'lf, get('dest.txt')
call expect 'the destination keeps its identity', inode, inode('dest.txt')
call expect 'copycontentsfile to a missing file', 1, copycontentsfile('two.txt', 'none.txt')
call expect 'a missing destination is not made', 0, exists('none.txt')
call expect 'copycontentsfile of a missing source', 1, copycontentsfile('none.txt', 'dest.txt')
call expect 'copycontentsfile onto itself', 1, copycontentsfile('dest.txt', 'dest.txt')
call expect 'a file is not emptied into itself', 'two'lf, get('dest.txt')

/* Output goes to regular files only: a FIFO or a device swallows it. */
address system 'mkfifo out.fifo'
outs = './out.fifo /dev/null'
do i = 1 to words(outs)
  call expect 'appendfile into' word(outs, i), 1, appendfile('two.txt', word(outs, i))
  call expect 'copycontentsfile into' word(outs, i), 1, copycontentsfile('two.txt', word(outs, i))
end

/* movefile */
call put 'src/m.txt', 'move me'
call expect 'movefile to a bare name', 0, movefile('src/m.txt', 'n.txt')
call expect 'the file is in the source''s directory', 'move me', get('src/n.txt')
call expect 'the source is gone', 0, exists('src/m.txt')
call expect 'movefile onto itself', 1, movefile('src/n.txt', 'n.txt')
call expect 'a file moved onto itself stays', 'move me', get('src/n.txt')
call expect 'movefile into a missing directory', 1, movefile('src/n.txt', 'nodir/n.txt')
call expect 'a failed move keeps the source', 'move me', get('src/n.txt')
call expect 'movefile of a missing file', 1, movefile('src/gone.txt', 'adir/g.txt')

/* renamefile renames, never replacing, and keeps the case of names */
call put 'Old.TXT', 'old'
call put 'taken.txt', 'taken'
call expect 'renamefile onto an existing name', '', renamefile('Old.TXT', 'taken.txt')
call expect 'both files stay (old)', 'old', get('Old.TXT')
call expect 'both files stay (taken)', 'taken', get('taken.txt')
call expect 'renamefile', base'/New.Txt', renamefile('Old.TXT', 'New.Txt')
call expect 'the file bears the new name', 'old', get('New.Txt')
call expect 'the old name is gone', 0, exists('Old.TXT')
call expect 'renamefile of a missing file', '', renamefile('Old.TXT', 'x.txt')
call expect 'renamefile of a directory', '', renamefile('adir', 'bdir')
call expect 'renamefile in the file''s own directory', base'/src/r.txt', renamefile('src/n.txt', 'r.txt')

/* reversefile */
cases = 'a|b|c| c;b;a; |b|c| c;b;; a|b|c c;b;a; a\|b\| b;a; a||| ;;a; | ; x x; a\b| a\rb;'
do i = 1 to words(cases) by 2
  text = translate(word(cases, i), lf'0d'x, '|\')
  want = changestr(';', word(cases, i + 1), crlf)
  want = changestr('\r', want, '0d'x)
  call put 'rev.txt', text
  call reversefile 'rev.txt'
  call expect 'reversefile of "'word(cases, i)'"', c2x(want), c2x(get('rev.txt'))
end
call put 'rev.txt', ''
call expect 'reversefile of an empty file', 0, reversefile('rev.txt')
call expect 'an empty file stays empty', '', get('rev.txt')
call put 'rev.txt', '1'lf'2'lf
call chmod 604, 'rev.txt'
call reversefile 'rev.txt'
call expect 'a reversed file keeps its mode', 604, mode('rev.txt')
address system 'mkfifo pipe'
call expect 'reversefile of a FIFO', 0, reversefile('pipe')
call expect 'setfilesize of a FIFO', 0, setfilesize('pipe', 5)
address system 'test -p pipe'
call expect 'a FIFO stays a FIFO', 0, rc
call expect 'reversefile of a missing file', 0, reversefile('nothere.txt')
call expect 'nothing is created', 0, exists('nothere.txt')

/* getfilesize and setfilesize */
call put 'size.txt', '12345'
call expect 'getfilesize', 5, getfilesize('size.txt')
call expect 'getfilesize of a missing file', -1, getfilesize('nothere.txt')
call expect 'getfilesize of a directory', -1, getfilesize('adir')
call expect 'setfilesize larger', 0, setfilesize('size.txt', 8)
call expect 'the file is extended with zeros', '3132333435000000', c2x(get('size.txt'))
call setfilesize 'size.txt', 2
call expect 'setfilesize smaller cuts it', '12', get('size.txt')
sizes = '-1 4294967297 99999999999'
do i = 1 to words(sizes)
  call expect 'setfilesize' word(sizes, i), 0, setfilesize('size.txt', word(sizes, i))
  call expect 'setfilesize' word(sizes, i) 'leaves the file', 2, getfilesize('size.txt')
end
address system 'truncate -s 5G big.bin'
call expect 'getfilesize saturates at 32 bits', 2147483647, getfilesize('big.bin')
call sysfiledelete 'big.bin'
call expect 'setfilesize of a missing file', 0, setfilesize('nothere.txt', 3)
call expect 'setfilesize creates nothing', 0, exists('nothere.txt')

/* names: full names and their parts */
call expect 'getshortname', base'/src/a.txt', getshortname('src/a.txt')
call expect 'getshortname of a missing file', '', getshortname('nothere.txt')
call expect 'getfullpathname', base'/y', getfullpathname('x/../y')
call expect 'getfullpathname of an absolute name', '/a/b', getfullpathname('/a/./b')
call expect 'getfullpathname of an empty name', '', getfullpathname('')
call expect 'getfullpathname longer than 255', '', getfullpathname(copies('n', 256))
parts = 'src/a.txt a.txt' base'/src/ src/ src' base'/ / - / nothere.txt - -'
do i = 1 to words(parts) by 3
  name = word(parts, i)
  file = word(parts, i + 1)
  dir = word(parts, i + 2)
  if file = '-' then file = ''
  if dir = '-' then dir = ''
  call expect 'getfilepart('name')', file, getfilepart(name)
  call expect 'getdirpart('name')', dir, getdirpart(name)
end
finds = 'src/a.txt' base'/src/a.txt src' base'/src/ src/' base'/src/ / / nothere -'
do i = 1 to words(finds) by 2
  want = word(finds, i + 1)
  if want = '-' then want = ''
  call expect 'findfile('word(finds, i)')', want, findfile(word(finds, i))
end

/* existfile: the name as given when it is a file */
call put 'Mixed.Txt', 'x'
call put 'star*', 'x'
/* Links that lead nowhere, or to themselves, name no file. */
address system 'ln -s nothere dangling && ln -s looping looping && ln -s Mixed.Txt tomixed'
existcases = 'Mixed.Txt Mixed.Txt' base'/Mixed.Txt' base'/Mixed.Txt mixed.txt - adir - / - star* -',
  'nothere - dangling - looping - tomixed tomixed'
do i = 1 to words(existcases) by 2
  want = word(existcases, i + 1)
  if want = '-' then want = ''
  call expect 'existfile('word(existcases, i)')', want, existfile(word(existcases, i))
end

/* temporary files */
tmp = base'/tmp'
call md tmp
savedtmp = value('TMPDIR', , 'ENVIRONMENT')
call value 'TMPDIR', tmp, 'ENVIRONMENT'
t1 = newtempfile()
t2 = newtempfile()
call expect 'newtempfile in the temporary directory', tmp'/TMP', left(t1, length(tmp) + 4)
call expect 'newtempfile twice gives two names', 1, t1 \== t2
call expect 'both temporary files exist empty', '1 1 0 0',,
  exists(t1) exists(t2) getfilesize(t1) getfilesize(t2)
call put 'MixedName.txt', 'copy me'
call chmod 640, 'MixedName.txt'
c = copytempfile('MixedName.txt')
call expect 'copytempfile keeps the case of the prefix', tmp'/Mix', left(c, length(tmp) + 4)
call expect 'copytempfile copies the content', 'copy me', get(c)
call expect 'the temporary copy takes the source''s mode', 640, mode(c)
c = copytempfile('MixedName.txt', 'newtmp')
call expect 'copytempfile into a directory it makes', 'newtmp/Mix', left(c, 10)
call expect 'the copy in that directory', 'copy me', get(c)
call expect 'copytempfile of a missing file', '', copytempfile('nothere.txt')
call expect 'copytempfile of a name beyond 255 characters', '',,
  copytempfile(copies('y', 300))
call value 'TMPDIR', savedtmp, 'ENVIRONMENT'

/* inusefile */
call put 'use.txt', 'x'
call expect 'inusefile of a file nobody has open', 0, inusefile('use.txt')
call expect 'inusefile of a missing file', '', inusefile('nothere.txt')
call expect 'inusefile of a directory', '', inusefile('adir')
do i = 1 to 2
  link = word('dangling looping', i)
  call expect 'inusefile and getfilesize of a' link 'link', '| -1',,
    inusefile(link)'|' getfilesize(link)
end
call expect 'inusefile of a read-only file', 0, inusefile('ro.txt')
/* The holder writes its process id once it has the file open. */
address system 'sh -c ''exec 3<use.txt; echo $$ > holder.pid; exec sleep 30'' >/dev/null 2>&1 &',
  'while [ ! -s holder.pid ]; do sleep 0.05; done'
call expect 'inusefile of a file another program has open', 1, inusefile('use.txt')
address system 'kill $(cat holder.pid)'

exit testdone()

sysfiledelete: procedure
  parse arg file
  address system 'rm -f "'file'"'
  return

put: procedure
  parse arg file, text
  call sysfiledelete file
  call charout file, text
  call stream file, 'c', 'close'
  return

get: procedure
  parse arg file
  text = charin(file, 1, 100000)
  call stream file, 'c', 'close'
  return text

exists: procedure
  parse arg file
  return stream(file, 'c', 'query exists') <> ''

chmod: procedure
  parse arg mode, file
  address system 'chmod' mode '"'file'"'
  return

mode: procedure
  parse arg file
  address system 'stat -c %a "'file'"' with output stem out.
  return out.1

inode: procedure
  parse arg file
  address system 'stat -c %i "'file'"' with output stem out.
  return out.1

/* The mode of a new file: 666 less the umask. */
umaskmode: procedure
  address system 'umask' with output stem out.
  mask = right(out.1, 3)
  mode = ''
  do i = 1 to 3
    mode = mode || c2d(bitand(d2c(6), d2c(7 - substr(mask, i, 1))))
  end
  return mode
