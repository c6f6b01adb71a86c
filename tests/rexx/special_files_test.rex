/* Devices and FIFOs as the files a function reads, and writes that cannot
   finish. A source that is not a regular file answers as one that cannot be
   opened, at once, and changes nothing; a write stopped by a full disk
   leaves no new file behind. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
lf = '0a'x

/* The sources are links here rather than /dev/zero itself, so that a bare
   destination (in the source's directory) never lands in /dev. The FIFO
   never gets a writer. Every run is guarded by a file size limit, so a copy
   that never ends fails the test instead of filling the disk. */
address system 'ln -s /dev/zero zero && ln -s /dev/urandom random && mkfifo fifo'
sources = 'zero random fifo'

/* call # its answer # what dst.txt holds afterwards # a name that must not
   exist afterwards ("-" for none) */
cases = ,
  "appendfile(S, 'dst.txt')#0#keep#-",
  "appendfile(S, './dst.txt')#0#keep#-",
  "appendfile(S, 'made.txt')#0#keep#made.txt",
  "copycontentsfile(S, 'dst.txt')#1#keep#-",
  "copyfile(S, './dst.txt')#1#keep#-",
  "copyfile(S, './made.txt')#1#keep#made.txt",
  "movefile(S, './dst.txt')#1#keep#-",
  "copytempfile(S, 'tmpdir')##keep#tmpdir",
  "insertfile('dst.txt', 0, S)#0#keep#-",
  "newfilefromposition(S, 0, 0, 'part.txt')#1#keep#part.txt",
  "getnolines(S)#0#keep#-",
  "getline(S, 1)##keep#-",
  "getkeyfromcsvfilecol(S, 1)#1#keep#-",
  "readfiletovariable(S, 'V') || V#0#keep#-",
  "readfiletostem(S, 'T') || T.0#00#keep#-",
  "stemvarfromfile(S, 'K') || symbol('K.0')#0LIT#keep#-",
  "restorelocalstems('', S)#1#keep#-",
  "importfilestofile('arc', 'I') || charin('arc', 1, 5)#0#keep#-",
  "reversefile(S)#0#keep#-"
do while cases <> ''
  parse var cases case '#' answer '#' kept '#' absent cases
  cases = strip(cases)
  program = "options noext_commands_as_funcs;",
    "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
    "parse arg S; i.0 = 1; i.1 = S; drop V T. K.;",
    "say '['||" case "||']'"
  do s = 1 to words(sources)
    source = word(sources, s)
    call put 'dst.txt', 'keep'
    call expect case 'of' source, '['answer']', guarded(program, source)
    call expect case 'of' source 'leaves dst.txt', kept, contents('dst.txt')
    if absent <> '-' then call expect case 'of' source 'makes no' absent, 0, exists(absent)
    address system 'rm -f made.txt part.txt arc'
  end
end
address system 'test -p fifo && test -c zero'
call expect 'the special files stay what they are', 0, rc

/* A saved-stems file beyond its bound (1 GiB; this one is sparse) is not
   read at all. */
address system 'truncate -s 1073741825 huge.stems'
call expect 'restorelocalstems of a file beyond the bound', 1, restorelocalstems('', 'huge.stems')
call sysfiledelete 'huge.stems'

/* A full disk, made with a file size limit in a child process: the write
   fails at its limit (SIGXFSZ ignored) as it would on a full file system. */
call put 'big.txt', copies('0123456789', 100000)
call put 'old.txt', 'old content'
program = "options noext_commands_as_funcs;",
  "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
  "say newfilefromposition('big.txt', 0, 999999, './part.txt')",
  "newfilefromposition('big.txt', 0, 999999, 'old.txt')",
  "savelocalstems('', 'saved.stems')",
  "stemvartofile('stems.txt', 'BIG')",
  "stemvartofile('stems.txt+', 'BIG')",
  "importfilestofile('big.arc', 'F')",
  "copyfile('big.txt', './copy.txt')"
bigstem = "big.1 = copies('x', 100000); f.0 = 1; f.1 = 'big.txt';"
call expect 'writes at a full disk fail', '1 1 0 1 1 0 1',,
  guarded(insert(bigstem, program, pos('say', program) - 1), '', 8)
call expect 'a failed newfilefromposition leaves no part.txt', 0, exists('part.txt')
call expect 'a failed newfilefromposition keeps the old file', 'old content', contents('old.txt')
call expect 'a failed savelocalstems leaves no file', 0, exists('saved.stems')
call expect 'a failed stemvartofile leaves no file', 0, exists('stems.txt')
call expect 'a failed importfilestofile leaves no archive', 0, exists('big.arc')
call expect 'a failed copyfile leaves no copy', 0, exists('copy.txt')
address system 'ls -A | grep -c korvan || true' with output stem left.
call expect 'no scratch copy is left', 0, left.1

/* copytempfile: lengths are checked before anything is made. */
address system 'pwd' with output stem pwd.
call put 'a.txt', 'a'
long = pwd.1'/'copies('x', 300)
call expect 'copytempfile into a directory beyond 255 characters', '', copytempfile('a.txt', long)
call expect 'no directory under the cut name', 0, exists(left(long, 255))
edge = pwd.1'/'copies('y', 250 - length(pwd.1))
call expect 'copytempfile whose copy''s name would pass 255', '', copytempfile('a.txt', edge)
call expect 'no directory made for it', 0, exists(edge)

/* A name beyond the argument limit is never cut into another name that a
   call makes: the cut lands inside the last component, under a chain of
   directories that exists. */
chain = ''
do while length(pwd.1'/'chain) < 960
  chain = chain'q/'
end
address system 'mkdir -p "'chain'"'
long = pwd.1'/'chain'file'copies('z', 100)
calls = "newfile(long)|copyfile('a.txt', long)|appendfile('a.txt', long)|",
  "newfilefromposition('a.txt', 0, 0, long)|renamefile('a.txt', substr(long, length(pwd.1) + 2))"
do while calls <> ''
  parse var calls call '|' calls
  interpret 'answer =' call
  call expect strip(call) 'makes nothing under the cut name', 0, exists(left(long, 1023))
  call expect strip(call) 'keeps a.txt', 'a', contents('a.txt')
  call sysfiledelete left(long, 1023)
  call put 'a.txt', 'a'
end

exit testdone()

/* Runs the program text in a child process under a file size limit of
   `blocks` (default 2048) blocks and answers what it printed. */
guarded: procedure
  parse arg text, argument, blocks
  if blocks = '' then blocks = 2048
  file = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')'/guarded.rex'
  call sysfiledelete file
  call lineout file, text
  call lineout file
  regina = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT')
  address system 'trap "" XFSZ; ulimit -f' blocks';' regina file argument with output stem out.
  answer = ''
  do i = 1 to out.0
    answer = strip(answer out.i)
  end
  return answer

sysfiledelete: procedure
  parse arg file
  address system 'rm -f "'file'"'
  return

/* Links to nothing and directories count too. */
exists: procedure
  parse arg file
  address system 'if test -e "'file'" || test -L "'file'"; then echo 1; else echo 0; fi',
    with output stem out.
  return out.1
