/* The line functions' argument counts, their answers for a missing file,
   and which names they resolve: reading functions also look along $PATH,
   editing functions only in the current directory. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

/* Every function with a missing file, and that none of them makes it. */
calls = "getnolines('m')=0|getnolines('m','CSVFILE')=0|getlinepos('m',1)=0|getline('m',1)=" ||,
  "|getlineatpos('m',0)=|getstring('m',0,5)=|insertstring('m',0,'x')=0" ||,
  "|insertstringcrlf('m',0,'x')=0|deletestring('m',0,1)=0|insertline('m',1,'x')=0" ||,
  "|deleteline('m',1)=0|insertfile('m',0,'m')=0|newfilefromposition('m',0,0,'n')=1" ||,
  "|getcharatpos('m',0)=|getwordatpos('m',0)=|gethexchar('m',0)=1"
do while calls <> ''
  parse var calls call '=' expected '|' calls
  interpret 'answer =' call
  call expect call 'with a missing file', expected, answer
end
call expect 'no function made the missing file', '', stream('m', 'c', 'query exists')
call expect 'nor the new file of a failed copy', '', stream('n', 'c', 'query exists')

/* A directory answers as a file that cannot be opened. */
address system 'mkdir adir'
call expect 'getnolines of a directory', 0, getnolines('adir')
call expect 'getline of a directory', '', getline('adir', 1)
call expect 'gethexchar of a directory', 1, gethexchar('adir', 0)

/* Argument counts: one below the least and one above the most are 40. */
counts = 'getnolines 1 2|getlinepos 2 3|getline 2 3|getlineatpos 2 3|getstring 3 3' ||,
  '|insertstring 3 3|insertstringcrlf 3 3|deletestring 3 3|insertline 3 4|deleteline 2 3' ||,
  '|insertfile 3 3|newfilefromposition 4 4|getcharatpos 2 2|getwordatpos 2 2|gethexchar 2 2'
call argcounts counts, "'m' 0 1 'x'"

/* A name found only along $PATH: read, never edited. */
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
address system 'mkdir onpath && printf "first\r\nsecond\r\n" > onpath/pathfile.txt'
call value 'PATH', dir'/onpath:'value('PATH', , 'ENVIRONMENT'), 'ENVIRONMENT'
call expect 'getline finds a name along $PATH', 'second', getline('pathfile.txt', 2)
call expect 'getnolines finds it too', 2, getnolines('pathfile.txt')
call expect 'getstring finds it too', 'first{CR}', getstring('pathfile.txt', 0, 6)
call insertstring 'pathfile.txt', 0, 'x'
call insertstringcrlf 'pathfile.txt', 0, 'x'
call deletestring 'pathfile.txt', 0, 3
call insertline 'pathfile.txt', 1, 'x'
call deleteline 'pathfile.txt', 1
call insertfile 'pathfile.txt', 0, 'pathfile.txt'
call expect 'edits never reach a file along $PATH', 'first' || '0d0a'x || 'second' || '0d0a'x,,
  charin('onpath/pathfile.txt', 1, 100)
call stream 'onpath/pathfile.txt', 'c', 'close'
call expect 'nor make one here', '', stream('pathfile.txt', 'c', 'query exists')
call charout 'copy.txt', 'AB'
call charout 'copy.txt'
call insertfile 'copy.txt', 1, 'pathfile.txt'
call expect 'insertfile reads its source along $PATH', 'Afirst' || '0d0a'x || 'second' || '0d0a'x || 'B',,
  charin('copy.txt', 1, 100)

exit testdone()
