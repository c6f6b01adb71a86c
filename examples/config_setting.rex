/* Change one setting of a configuration file in place: find the line that
   sets the key, replace that line, keep every other byte as it was.
   usage: regina config_setting.rex [file key value]
   Without arguments it edits a sample file that it makes itself. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

parse arg file key value
if file = '' then do
  file = gettempdir() || 'config_setting.conf'
  call makesample file
  key = 'timeout'; value = '60'
end

/* The setting's own line, not a comment that mentions it. */
found = 0
do n = 1 to getnolines(file) while found = 0
  line = getline(file, n)
  parse var line name '='
  if left(strip(line), 1) <> '#' & translate(strip(name)) == translate(key) then found = n
end
if found = 0 then do
  say 'No line sets' key 'in' file
  exit 1
end

/* One change of the line's bytes: changestring rewrites the file crash-safely,
   so a crash leaves either the old file or the new one, never half of it. */
start = getlinepos(file, found)
line = getline(file, found)
info = '"'file'"' right(start, 10, '0')':' right(start + length(line) - 1, 10, '0')':' line
new = strip(name) '=' value
if changestring(info, '', new) <> 0 then do
  say 'The file could not be changed.'
  exit 1
end
say 'line' found 'was: ' line
say 'line' found 'is:  ' getline(file, found)
say 'The whole file now:'
do n = 1 to getnolines(file)
  say '  ' getline(file, n)
end
if arg(1) = '' then call removefile file
exit 0

makesample: procedure
  parse arg file
  call newfile file
  call lineout file, '# reporter settings'
  call lineout file, 'name = reporter'
  call lineout file, '# timeout = 5 was too short'
  call lineout file, 'timeout = 30'
  call lineout file, 'retries = 3'
  call lineout file
  return
