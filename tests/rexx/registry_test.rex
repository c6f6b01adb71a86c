/* Registry functions: dirregistry, getkeyvalues, setkeyvalue, deletekey,
   deletekeyvalue, and getshellfolders, over a private registry file. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
base = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
call value 'HOME', base, 'ENVIRONMENT'
call value 'XDG_CONFIG_HOME', base'/config', 'ENVIRONMENT'
address system 'mkdir -p "'base'/config" "'base'/Music"'
call put base'/config/user-dirs.dirs', 'XDG_DESKTOP_DIR="$HOME/Desk"' || '0a'x ||,
  'XDG_DOCUMENTS_DIR="$HOME/Docs"' || '0a'x || 'XDG_MUSIC_DIR="$HOME/Music"' || '0a'x ||,
  'XDG_VIDEOS_DIR="$HOME/Gone"' || '0a'x
db = base'/reg/registry.db'
call value 'KORVAN_REGISTRY', db, 'ENVIRONMENT'

call argcounts 'dirregistry 2 2|getkeyvalues 2 2|setkeyvalue 4 4|deletekey 1 1|' ||,
  'deletekeyvalue 2 2|getshellfolders 1 1', "'NOROOT'"

cu = 'HKEY_CURRENT_USER'
t = cu'\Software\Korvan Test'
call expect 'setkeyvalue answers 0', 0, setkeyvalue(cu, 'Software\Korvan Test', 'Name', 'Data')
call setkeyvalue t, 'Sub B', 'x', '1'
call setkeyvalue t, 'sub a', 'x', '1'
call setkeyvalue t, 'K', '', ''
call setkeyvalue t, '', 'Second', 'two'

/* Listing keys: root alone, trailing backslash, case of the root, "\." and "\.." */
cases = cu'>Software' || ,
  '|'cu'\>Software' || ,
  '|'t'>K sub~a Sub~B' || ,
  '|'t'\>K sub~a Sub~B' || ,
  '|'translate(t, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')'>-' || ,
  '|hkey_current_user>-' || ,
  '|'cu'\software\korvan test>K sub~a Sub~B' || ,
  '|'t'\Sub B\..>K sub~a Sub~B' || ,
  '|'t'\Sub B\..\..>Korvan~Test Microsoft' || ,
  '|'t'\Sub B\..\..\..\..>Software' || ,
  '|'t'\.>K sub~a Sub~B' || ,
  '|'cu'\.>Software' || ,
  '|'cu'\..>Software' || ,
  '|'t'\K\.>-' || ,
  '|'t'\K\..>K sub~a Sub~B' || ,
  '|'cu'\\Software>-' || ,
  '|'cu'\Software\\Korvan Test>K sub~a Sub~B' || ,
  '|'cu'X\Software>-' || ,
  '|'cu'Software>-' || ,
  '|'cu'XSoftware>-' || ,
  '|Software\Korvan Test>-' || ,
  '|HKEY_LOCAL_MACHINE>-' || ,
  '|'t'\Missing>-'
do while cases <> ''
  parse var cases path '>' want '|' cases
  if want = '-' then want = ''
  s.1 = 'untouched'
  call dirregistry path, 's'
  call expect 'dirregistry('path')', translate(want, ' ', '~'), list('s')
  if s.0 = 0 then call expect 'dirregistry('path') sets no item', 'untouched', s.1
end

/* String values only, the default value with an empty name, data as stored */
call setkeyvalue t, '', 'Number', '5'
call setkeyvalue t, '', 'Expand', '%HOME%/x'
call setkeyvalue t, '', 'Raw', 'bytes'
call sql "UPDATE key_values SET type = 4 WHERE name = 'Number';",
  "UPDATE key_values SET type = 2 WHERE name = 'Expand';",
  "UPDATE key_values SET type = 3 WHERE name = 'Raw'"
call expect 'getkeyvalues answers 0', 0, getkeyvalues(t, 'v')
call expect 'getkeyvalues lists the string values in creation order',,
  'Name=Data Second=two Expand=%HOME%/x', values('v')
call setkeyvalue t, '', '', 'default'
call setkeyvalue t, '', 'name', 'Replaced'
call getkeyvalues t'\', 'v'
call expect 'a value keeps its name and place; the default value has an empty name',,
  'Name=Replaced Second=two Expand=%HOME%/x =default', values('v')
call getkeyvalues t'\K', 'v'
call expect 'an empty value name in a new subkey is its default value', '=', values('v')
call setkeyvalue 'HKEY_USERS', 'U', 'v', 'd'
call getkeyvalues 'HKEY_USERS\U\.', 'v'
call expect '"\." after a one-letter key names that key', 'v=d', values('v')

/* Writing: nothing on a root alone, nothing without a root */
call setkeyvalue cu, '', 'Lost', 'x'
call getkeyvalues cu, 'v'
call expect 'setkeyvalue on a root alone with no subkey writes nothing', 0, v.0
call setkeyvalue cu'\\Software', 'Bad', 'v', 'x'
call setkeyvalue cu'XSoftware', 'Bad', 'v', 'x'
call setkeyvalue 'Software', 'Bad', 'v', 'x'
call dirregistry cu'\Software', 's'
call expect 'paths without a root or with a doubled backslash write nothing',,
  'Korvan Test Microsoft', list('s')

/* A subkey named "." or "..", anywhere in the subkey argument, could never
   be named again (at the end of a path they name the key and its parent):
   it is refused with "1", and nothing is written. */
d = cu'\Software\Korvan Dots'
call setkeyvalue cu'\Software', 'Korvan Dots', 'made', 'x'
dots = '.|..|Sub\..|..\Sub|Sub\.\x|Sub\..\|x\\.|.\'
do while dots <> ''
  parse var dots sub '|' dots
  call expect 'setkeyvalue refuses the subkey' sub, 1, setkeyvalue(d, sub, 'v', 'x')
  call expect 'setkeyvalue on a root refuses the subkey' sub, 1, setkeyvalue(cu, sub, 'v', 'x')
end
call dirregistry d, 's'
call getkeyvalues d, 'v'
call expect 'nothing written for them', '0 made=x', s.0 values('v')
call dirregistry cu, 's'
call expect 'nothing written under the root', 'Software', list('s')
call expect 'dots within a name are a name', 0, setkeyvalue(d, '...', 'v', 'x')
call dirregistry d, 's'
call expect 'the key ...', '...', list('s')
call deletekey d'\...'
call deletekey d

/* Names and data of any content, at the argument limit */
long = copies('n', 1022)'N'
longdata = copies('d', 1023)
tricky = "x'); DROP TABLE keys; --"
call setkeyvalue t, '', long, longdata
call setkeyvalue t, '', tricky, 'a"b''c; DELETE FROM key_values'
call setkeyvalue cu, long || 'cut', '', ''
call getkeyvalues t, 'v'
call expect 'a 1023-character name and data come back whole', long longdata,,
  v.name.5 v.data.5
call expect 'quotes and SQL in names and data come back exactly',,
  tricky'|a"b''c; DELETE FROM key_values', v.name.6'|'v.data.6
call dirregistry cu, 's'
call expect 'a 1023-character key name', 1, s.0 = 2 & s.1 == long
call dirregistry t, 's'
call expect 'the other keys are untouched', 'K sub a Sub B', list('s')

/* deletekeyvalue and deletekey: never a root, a key with subkeys stays */
call expect 'deletekeyvalue answers 0', 0, deletekeyvalue(t, 'SECOND')
call deletekeyvalue t, tricky
call deletekeyvalue cu, 'Software'
call getkeyvalues t, 'v'
call expect 'deletekeyvalue deletes the value whatever its case', 4, v.0
call expect 'deletekey answers 0', 0, deletekey(cu)
call deletekey cu'\'
call deletekey cu'\.'
call deletekey cu'\Software\..'
call deletekey cu'\Software\Korvan Test'
call dirregistry cu'\Software', 's'
call expect 'deletekey of a root, a path naming a root, or a key with subkeys',,
  'Korvan Test Microsoft', list('s')
call deletekey cu'XSoftware\Korvan Test\K'
call deletekey 'Software\Korvan Test\K'
call dirregistry t, 's'
call expect 'deletekey of a path without a root', 'K sub a Sub B', list('s')
call deletekey t'\K\'
call deletekey t'\SUB A'
call dirregistry t, 's'
call expect 'deletekey deletes a key without subkeys', 'Sub B', list('s')

/* getshellfolders: made from the XDG directories, "/" added */
call expect 'getshellfolders answers 0', 0, getshellfolders('f')
call expect 'getshellfolders lists the shell folders',,
  'Desktop='base'/Desk/ Personal='base'/Docs/ My~Music='base'/Music/', folders('f')
call setkeyvalue cu'\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders', '',,
  'Slash', '/srv/'
call setkeyvalue cu'\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders', '',,
  'Long', 'x'
call setkeyvalue cu'\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders', '',,
  'Last', '/last'
call sql "UPDATE key_values SET data = zeroblob(2000) WHERE name = 'Long'"
f.FOLDER.5 = 'unset'
call getshellfolders 'f'
call expect 'stem.0 counts a value that could not be read', 6, f.0
call expect 'no item for it, the others read', 'unset /srv/ /last/',,
  f.FOLDER.5 f.DIR.4 f.DIR.6

/* A file that is not a database, and a read-only registry */
call value 'KORVAN_REGISTRY', put(base'/not.db', 'plain text, not a database'), 'ENVIRONMENT'
s.0 = 'old'
call expect 'dirregistry on a file that is not a database', '0 0', dirregistry(cu, 's') s.0
call expect 'setkeyvalue on it answers 0', 0, setkeyvalue(cu, 'X', 'v', 'd')
call expect 'the file is untouched', 'plain text, not a database', contents(base'/not.db')
call getshellfolders 'f'
call expect 'getshellfolders on it', 0, f.0
call value 'KORVAN_REGISTRY', db, 'ENVIRONMENT'
address system 'chmod 444 "'db'"'
call setkeyvalue t, 'New', 'v', 'd'
call deletekey t'\Sub B'
call dirregistry t, 's'
call expect 'a read-only registry is read and never written', 'Sub B', list('s')
address system 'chmod 644 "'db'"'

/* A registry made in another process is seen at once */
out = runchild("options noext_commands_as_funcs;",
  "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
  "call setkeyvalue '"t"', 'From Child', 'v', 'd'")
call dirregistry t, 's'
call expect 'a key written by another process', 'From Child Sub B', list('s')

exit testdone()

/* The items of a stem as words, or "" */
list: procedure expose s.
  out = ''
  do i = 1 to s.0
    out = out s.i
  end
  return strip(out)

values: procedure expose v.
  out = ''
  do i = 1 to v.0
    out = out v.name.i'='v.data.i
  end
  return strip(out)

folders: procedure expose f.
  out = ''
  do i = 1 to f.0
    out = out translate(f.folder.i, '~', ' ')'='f.dir.i
  end
  return strip(out)

sql: procedure expose db
  parse arg statements
  address system 'sqlite3 "'db'" "'statements'"'
  return
