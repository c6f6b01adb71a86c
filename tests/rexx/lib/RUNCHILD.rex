/* runchild(program text [, library directory]): runs the text as a REXX
   program in a new process with the test's environment (the package found in
   the directory when one is given) and answers what it printed, lines joined
   by blanks. */
parse arg text, libdir
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
n = value('KORVAN_TEST_CHILDREN', , 'ENVIRONMENT')
if n = '' then n = 0
n = n + 1
call value 'KORVAN_TEST_CHILDREN', n, 'ENVIRONMENT'
file = dir'/child'n'.rex'
call lineout file, text
call lineout file
out = ''
command = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') file
if libdir <> '' then command = 'LD_LIBRARY_PATH="'libdir'"' command
address system command with output stem lines.
do i = 1 to lines.0
  out = strip(out lines.i)
end
return out
