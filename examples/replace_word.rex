/* Replace a word in every file of a tree, keeping an archive of the
   originals so that the change can be undone.
   usage: regina replace_word.rex [directory word replacement]
   Without arguments it works on a sample tree that it makes itself, and
   undoes the change at the end to show the archive at work. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

parse arg tree word replacement
sample = tree = ''
if sample then do
  tree = gettempdir() || 'replace_word'
  call makesample tree
  word = 'colour'; replacement = 'color'
end

/* Every match in the tree, file by file in listing order. */
call findstringtostem word, tree '/s', 'hit'
if hit.0 = 0 then do
  say 'No file under' tree 'holds' word
  exit 0
end

/* The originals first, in one archive beside the tree: nothing is changed
   before they are all safe. */
files.0 = 0
do i = 1 to hit.0
  file = filenamefrominfo(hit.i)
  n = files.0
  if n = 0 | files.n <> file then do
    n = n + 1; files.n = file; files.0 = n
  end
end
archive = tree'.originals'
call importfilestofile archive, 'files'

/* Each change shifts the later matches of its file; the offset variable
   carries that shift, and starts again at 0 for each file. */
changed = 0
previous = ''
do i = 1 to hit.0
  file = filenamefrominfo(hit.i)
  if file <> previous then shift = 0
  previous = file
  if changestring(hit.i, word, replacement, 'shift') = 0 then changed = changed + 1
end
say 'Replaced' changed 'of' hit.0 'matches in' files.0 'files; originals in' filespec('name', archive)
do n = 1 to files.0
  say '  ' substr(files.n, length(tree) + 2)':' getline(files.n, 1)
end

if sample then do
  /* Undo: the archive writes every original back under its own name. */
  call exportfilesfromfile archive
  say 'Undone:'
  do n = 1 to files.0
    say '  ' substr(files.n, length(tree) + 2)':' getline(files.n, 1)
  end
  call syscommand 'rm -rf' tree archive
end
exit 0

makesample: procedure
  parse arg tree
  call md tree
  call md tree'/guide'
  call put tree'/intro.txt', 'Pick a colour; the colour of the text is yours.'
  call put tree'/guide/themes.txt', 'Each theme names a colour for links.'
  call put tree'/guide/plain.txt', 'Nothing to change here.'
  return

put: procedure
  parse arg file, text
  call newfile file
  call lineout file, text
  call lineout file
  return
