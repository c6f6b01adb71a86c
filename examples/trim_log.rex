/* Trim a log to its last lines while another program keeps appending.
   The appender here is a second REXX program that this one starts; it adds
   its lines with insertline, an edit of the package, so each trim and each
   append wait for one another on the file's edit lock and no line is lost.
   (A writer outside the package, such as a shell's >>, is not held back:
   lines it writes during a trim can be lost.)
   usage: regina trim_log.rex */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

keep = 50
dir = gettempdir() || 'trim_log'
call md dir
log = dir'/app.log'
done = dir'/appender.done'
call newfile log
call removefile done
call writeappender dir'/appender.rex', log, 300, done
call syscommand 'regina' dir'/appender.rex', 'no wait'

trims = 0
do while existfile(done) == ''
  call pause 20
  call trim log, keep
  trims = trims + 1
end
call trim log, keep

/* Every line the appender wrote last is there, whole and in order. */
total = getnolines(log)
ordered = 1
do n = 1 to total
  if getline(log, n) <> 'line' (300 - total + n) then ordered = 0
end
say 'Trimmed while the appender ran:' (trims > 0)
say 'Lines kept:' total
say 'First:' getline(log, 1)
say 'Last: ' getline(log, -1)
say 'Every kept line whole and in order:' ordered
call removetree dir
exit 0

/* Everything before the last `keep` lines goes in one edit. Lines appended
   after getlinepos looked are behind the cut and stay. */
trim: procedure
  parse arg log, keep
  if getnolines(log) <= keep then return
  call deletestring log, 0, getlinepos(log, -keep)
  return

writeappender: procedure
  parse arg file, log, count, done
  call newfile file
  call lineout file, "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan"
  call lineout file, 'do i = 1 to' count
  call lineout file, "  call insertline '"log"', 2147483647, 'line' i"
  call lineout file, '  if i // 10 = 0 then call pause 5'
  call lineout file, 'end'
  call lineout file, "call newfile '"done"'"
  call lineout file
  return

removetree: procedure
  parse arg dir
  call syscommand 'rm -rf' dir
  return
