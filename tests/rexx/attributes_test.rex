/* File attributes as words: what a plain file, a directory, a read-only file
   and a dot-file report, every setting and clearing word read back, the
   NORMAL rule, missing names, a file system without user extended
   attributes, and wrong argument counts. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
all = 'NotArchive NotCompressed NotDirectory NotHidden Normal NotReadOnly NotSystem'

/* Reading. */
call put 'plain.txt', 'x'
call expect 'plain file', all, getfiledirattributes('plain.txt')
call expect 'names keep their case', '', getfiledirattributes('PLAIN.TXT')
address system 'mkdir sub'
call expect 'directory',,
  'NotArchive NotCompressed Directory NotHidden NotNormal NotReadOnly NotSystem',,
  getfiledirattributes('sub')
call put 'ro.txt', 'x'
address system 'chmod 444 ro.txt'
call expect 'read-only file', 'NotNormal ReadOnly',,
  getfiledirattributes('ro.txt', 'normal readonly')
call expect 'archive on a read-only file', 0, setfiledirattributes('ro.txt', 'ARCHIVE')
call expect 'read-only file with archive',,
  'Archive NotCompressed NotDirectory NotHidden NotNormal ReadOnly NotSystem',,
  getfiledirattributes('ro.txt')
call put '.dot', 'x'
call expect 'dot-file', 'Hidden NotNormal', getfiledirattributes('.dot', 'Normal Hidden')
call expect 'list in table order', 'NotHidden ReadOnly',,
  getfiledirattributes('ro.txt', 'readonly hidden')
call expect 'NOTHIDDEN selects nothing', '', getfiledirattributes('ro.txt', 'NOTHIDDEN')

/* Each word set and cleared, read back alone and as a whole. */
call put 'each.txt', 'x'
words = 'ARCHIVE Archive NotArchive|HIDDEN Hidden NotHidden|READONLY ReadOnly NotReadOnly|',
  || 'SYSTEM System NotSystem'
do while words <> ''
  parse var words word set clear '|' words
  lowered = translate(word, xrange('a', 'z'), xrange('A', 'Z'))
  call expect 'set' lowered, 0, setfiledirattributes('each.txt', lowered)
  call expect 'read back' word, set, getfiledirattributes('each.txt', word)
  call expect word 'is not normal', 'NotNormal', getfiledirattributes('each.txt', 'NORMAL')
  call expect 'clear' word, 0, setfiledirattributes('each.txt', 'NOT'word)
  call expect 'read back NOT'word, clear, getfiledirattributes('each.txt', word)
  call expect 'NOT'word 'leaves a normal file', all, getfiledirattributes('each.txt')
end
address system 'test -w each.txt || stat -c %A each.txt'
call expect 'NOTREADONLY gives back the write bit', 0, rc
call expect 'TEMPORARY', 0, setfiledirattributes('each.txt', 'TEMPORARY')
call expect 'TEMPORARY is not reported but is not normal',,
  'NotArchive NotCompressed NotDirectory NotHidden NotNormal NotReadOnly NotSystem',,
  getfiledirattributes('each.txt')
call expect 'a directory keeps its bit', 0, setfiledirattributes('sub', 'hidden')
call expect 'hidden directory', 'Directory Hidden',,
  getfiledirattributes('sub', 'DIRECTORY HIDDEN')

/* NORMAL alone replaces everything; with other words it is ignored. */
call put 'n.txt', 'x'
call expect 'set three', 0, setfiledirattributes('n.txt', 'system readonly archive')
call expect 'NOTREADONLY HIDDEN', 0, setfiledirattributes('n.txt', 'NOTREADONLY HIDDEN')
call expect 'NOTREADONLY HIDDEN keeps the rest',,
  'Archive NotCompressed NotDirectory Hidden NotNormal NotReadOnly System',,
  getfiledirattributes('n.txt')
call expect 'ARCHIVE NOTARCHIVE sets', 0,,
  setfiledirattributes('n.txt', 'NOTARCHIVE ARCHIVE readonly')
call expect 'NORMAL HIDDEN is not NORMAL', 0, setfiledirattributes('n.txt', 'NORMAL HIDDEN')
call expect 'NORMAL HIDDEN keeps the rest',,
  'Archive NotCompressed NotDirectory Hidden NotNormal ReadOnly System',,
  getfiledirattributes('n.txt')
call expect 'normal', 0, setfiledirattributes('n.txt', 'Normal')
call expect 'normal clears all', all, getfiledirattributes('n.txt')
address system 'test -w n.txt'
call expect 'normal gives back the write bit', 0, rc

/* A name beginning with "." stays hidden. */
call expect 'NOTHIDDEN on a dot-name', 1, setfiledirattributes('.dot', 'NOTHIDDEN')
call expect 'dot-name still hidden', 'Hidden', getfiledirattributes('.dot', 'HIDDEN')

/* Missing names. */
call expect 'get of a missing file', '', getfiledirattributes('missing.txt')
call expect 'get of a missing file with a list', '', getfiledirattributes('missing.txt', 'HIDDEN')
call expect 'set of a missing file', 1, setfiledirattributes('missing.txt', 'HIDDEN')
call expect 'set of a missing file: still missing', '<missing>', contents('missing.txt')
call expect 'get of an empty name', '', getfiledirattributes('')

/* ramfs keeps no user extended attributes: only the mode bits can change. */
address system 'mkdir ram && mount -t ramfs korvan-attributes ram'
call expect 'ramfs mounted (needs root)', 0, rc
if rc = 0 then do
  call put 'ram/f.txt', 'x'
  call expect 'ramfs: read', all, getfiledirattributes('ram/f.txt')
  call expect 'ramfs: HIDDEN', 1, setfiledirattributes('ram/f.txt', 'HIDDEN')
  call expect 'ramfs: ARCHIVE READONLY', 1, setfiledirattributes('ram/f.txt', 'ARCHIVE READONLY')
  call expect 'ramfs: read-only still set', 'NotArchive NotHidden ReadOnly',,
    getfiledirattributes('ram/f.txt', 'ARCHIVE HIDDEN READONLY')
  call expect 'ramfs: NOTREADONLY', 0, setfiledirattributes('ram/f.txt', 'NOTREADONLY')
  call expect 'ramfs: normal', 0, setfiledirattributes('ram/f.txt', 'NORMAL')
  call expect 'ramfs: read back', all, getfiledirattributes('ram/f.txt')
  call put 'ram/.dot', 'x'
  call expect 'ramfs: dot-file hidden', 'Hidden', getfiledirattributes('ram/.dot', 'hidden')
  address system 'umount ram'
  call expect 'ramfs unmounted', 0, rc
end

/* Argument counts. */
call expect 'get without arguments', 40, errorin('call getfiledirattributes')
call expect 'get with three', 40, errorin("call getfiledirattributes 'plain.txt', 'HIDDEN', 'x'")
call expect 'set with one', 40, errorin("call setfiledirattributes 'plain.txt'")
call expect 'set with three', 40, errorin("call setfiledirattributes 'plain.txt', 'HIDDEN', 'x'")
exit testdone()
