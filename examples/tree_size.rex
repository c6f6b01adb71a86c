/* The size of a tree by file extension, from one recursive listing.
   usage: regina tree_size.rex [directory]
   Without an argument it measures a sample tree that it makes itself. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

parse arg tree
sample = tree = ''
if sample then do
  tree = gettempdir() || 'tree_size'
  call makesample tree
end

call dirstem tree'/*.* /s', 'f'
exts = ''  /* the extensions met, in a blank-free form, in first-met order */
do i = 1 to f.0
  /* No variable of this program is named like a tail of the listing
     (NAME, SIZE...), or f.name.i would name another variable. */
  base = filespec('name', f.name.i)
  ext = '(none)'
  if lastpos('.', base) > 1 then ext = translate(substr(base, lastpos('.', base) + 1))
  /* Sizes come as two 32-bit halves, the low one written signed. */
  low = f.size.i
  if low < 0 then low = low + 4294967296
  filebytes = f.sizehigh.i * 4294967296 + low
  k = c2x(ext)  /* a tail that any extension can be */
  if wordpos(k, exts) = 0 then do
    exts = exts k; bytes.k = 0; files.k = 0
  end
  bytes.k = bytes.k + filebytes
  files.k = files.k + 1
end

/* Largest first; the listing's own order is the directories' order. */
exts = sortbybytes(exts)
say left('extension', 12) right('files', 6) right('bytes', 12)
total = 0
do w = 1 to words(exts)
  k = word(exts, w)
  say left(x2c(k), 12) right(files.k, 6) right(bytes.k, 12)
  total = total + bytes.k
end
say left('all', 12) right(f.0, 6) right(total, 12)
if sample then call syscommand 'rm -rf' tree
exit 0

sortbybytes: procedure expose bytes.
  parse arg list
  sorted = ''
  do while list <> ''
    best = 1
    do w = 2 to words(list)
      a = word(list, w); b = word(list, best)
      if bytes.a > bytes.b | (bytes.a = bytes.b & x2c(a) << x2c(b)) then best = w
    end
    sorted = sorted word(list, best)
    list = delword(list, best, 1)
  end
  return sorted

makesample: procedure
  parse arg tree
  call md tree
  call md tree'/src'
  call md tree'/src/lib'
  call put tree'/README', 100
  call put tree'/src/main.c', 1200
  call put tree'/src/lib/util.c', 800
  call put tree'/src/lib/util.h', 150
  call put tree'/notes.TXT', 40
  call put tree'/src/todo.txt', 60
  return

put: procedure
  parse arg file, length
  call newfile file
  call charout file, copies('x', length)
  call charout file
  return
